#include "tools/demo/map_pictures.h"

#include <cstdio>
#include <stdexcept>

#include "platform/format.h"
#include "platform/sim/storage/filesystem.h"
#include "tools/cluster_map/cluster_map.h"
#include "tools/cluster_map/moved_clusters.h"

namespace kestrel::demo {

using cluster_map::ClusterKind;

MapPictures::MapPictures(std::string folder, std::string prefix)
    : folder_(std::move(folder)), prefix_(std::move(prefix)) {}

void MapPictures::Write(const sim::SimVolume& volume, const cluster_map::MovedClusters* moved,
                        const std::string& moment) {
  const std::string path = Format("%s/%s-%c-%s.png", folder_, prefix_, volume.letter(), moment);
  try {
    const cluster_map::ClusterMap map = cluster_map::WriteClusterMap(volume, moved, path);
    auto count = [&map](ClusterKind kind) { return map.clusters[static_cast<size_t>(kind)]; };
    const int64_t perBlock = map.layout.clustersPerBlock;
    std::string line =
        Format("  %s  %c: at the %s, %I64d of %I64d clusters in use", path, volume.letter(), moment,
               count(ClusterKind::Used) + count(ClusterKind::ZoneUsed) + count(ClusterKind::Moved),
               volume.totalClusters());
    if (moved) line += Format(", %I64d of them holding moved data", count(ClusterKind::Moved));
    line += Format(" (%I64d cluster%s a square)", perBlock, perBlock == 1 ? "" : "s");
    lines_.push_back(line);
  } catch (const std::runtime_error& error) {
    lines_.push_back(Format("  NOT WRITTEN: %s", error.what()));
    failed_ = true;
  }
}

bool MapPictures::Print() const {
  std::printf("\nCluster maps, squares from LCN 0 on, 256 to a row:\n");
  for (const std::string& line : lines_) std::printf("%s\n", line.c_str());
  std::printf("under each map the swatches, left to right:\n ");
  for (int k = 0; k < cluster_map::kKindCount; ++k)
    std::printf("%s %s", k ? ";" : "", cluster_map::KindDescription(static_cast<ClusterKind>(k)));
  std::printf("\n");
  return !failed_;
}

}  // namespace kestrel::demo
