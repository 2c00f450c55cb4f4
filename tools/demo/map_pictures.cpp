/*
 * Draws a volume's clusters into a PNG file and keeps a report line about each picture until the
 * caller wants them printed. Write maps the volume, saves the picture and stores its figures; a
 * runtime_error on the way is stored as a line too and sets a flag that nothing clears. Print puts
 * out the stored lines and answers from that flag, so it belongs after the last Write.
 */
#include "tools/demo/map_pictures.h"

#include <cstdio>
#include <stdexcept>

#include "platform/format.h"
#include "platform/sim/storage/filesystem.h"
#include "tools/cluster_map/cluster_map.h"
#include "tools/cluster_map/moved_clusters.h"

namespace kestrel::demo {

using cluster_map::ClusterKind;

MapPictures::MapPictures(std::string folder, std::string prefix, std::string occasion,
                         std::function<std::string()> clock)
    : folder_(std::move(folder)),
      prefix_(std::move(prefix)),
      occasion_(std::move(occasion)),
      clock_(std::move(clock)) {}

void MapPictures::Write(const sim::SimVolume& volume, const cluster_map::MovedClusters* moved,
                        const std::string& moment, const std::string& when) {
  const std::string path = Format("%s/%s-%c-%s.png", folder_, prefix_, volume.letter(), moment);
  std::string title = when.empty()
                          ? Format("%c: at the %s of %s", volume.letter(), moment, occasion_)
                          : Format("%c: %s", volume.letter(), when);
  if (clock_) title += ", " + clock_();
  try {
    // The report line is stored only after both calls have succeeded, so a picture is listed
    // either with its figures or as NOT WRITTEN, and the demonstration goes on in both cases.
    const cluster_map::ClusterMap map = cluster_map::MapVolume(volume, moved);
    cluster_map::WritePicture(map, title, path);
    std::string line = Format("  %s  %s: %I64d of %I64d clusters in use", path, title, map.InUse(),
                              map.totalClusters);
    line += Format(", %I64d of %I64d files fragmented", map.fragmentedFiles, map.files);
    if (moved) line += Format(", %I64d clusters hold moved data", map.Count(ClusterKind::Moved));
    lines_.push_back(line);
  } catch (const std::runtime_error& error) {
    lines_.push_back(Format("  NOT WRITTEN: %s", error.what()));
    failed_ = true;
  }
}

bool MapPictures::Print() const {
  std::printf("\nCluster maps (each with its title and legend):\n");
  for (const std::string& line : lines_) std::printf("%s\n", line.c_str());
  return !failed_;
}

}  // namespace kestrel::demo
