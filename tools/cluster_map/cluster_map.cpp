#include "tools/cluster_map/cluster_map.h"

#include <algorithm>

#include "platform/sim/storage/filesystem.h"
#include "tools/cluster_map/moved_clusters.h"

namespace kestrel::cluster_map {
namespace {

constexpr int kMaxRows = 192;
constexpr Rgb kBackground{255, 255, 255};
// The swatch strip under the map.
constexpr int kLegendGap = 6, kSwatchWidth = 40, kSwatchHeight = 12, kSwatchSpacing = 12;

std::vector<ClusterKind> Classify(const sim::SimVolume& volume, const MovedClusters* moved,
                                  int64_t clustersPerBlock,
                                  std::array<int64_t, kKindCount>* counts) {
  const int64_t total = volume.totalClusters();
  const sim::VolumeConfig& config = volume.config();
  const int64_t perBlock = std::max<int64_t>(clustersPerBlock, 1);
  std::vector<ClusterKind> blocks(static_cast<size_t>((total + perBlock - 1) / perBlock),
                                  ClusterKind::Free);
  const std::vector<int64_t> held = moved ? moved->StillHeld(volume) : std::vector<int64_t>{};
  auto nextHeld = held.begin();
  for (int64_t lcn = 0; lcn < total; ++lcn) {
    const bool inZone = lcn >= config.mftZoneStart && lcn <= config.mftZoneEnd;
    while (nextHeld != held.end() && *nextHeld < lcn) ++nextHeld;
    ClusterKind kind;
    if (nextHeld != held.end() && *nextHeld == lcn) {
      kind = ClusterKind::Moved;
    } else if (volume.IsInUse(lcn)) {
      kind = inZone ? ClusterKind::ZoneUsed : ClusterKind::Used;
    } else {
      kind = inZone ? ClusterKind::ZoneFree : ClusterKind::Free;
    }
    ClusterKind& block = blocks[static_cast<size_t>(lcn / perBlock)];
    block = std::max(block, kind);
    if (counts) ++(*counts)[static_cast<size_t>(kind)];
  }
  return blocks;
}

}  // namespace

Rgb KindColour(ClusterKind kind) {
  switch (kind) {
    case ClusterKind::Free:
      return {0xE4, 0xE4, 0xE4};
    case ClusterKind::ZoneFree:
      return {0xF6, 0xE0, 0x8C};
    case ClusterKind::ZoneUsed:
      return {0xD2, 0x7A, 0x1E};
    case ClusterKind::Used:
      return {0x3C, 0x6E, 0xC8};
    case ClusterKind::Moved:
      return {0x2E, 0xA8, 0x48};
  }
  return kBackground;
}

const char* KindDescription(ClusterKind kind) {
  switch (kind) {
    case ClusterKind::Free:
      return "free (light grey)";
    case ClusterKind::ZoneFree:
      return "free MFT zone (pale yellow)";
    case ClusterKind::ZoneUsed:
      return "MFT zone in use (orange)";
    case ClusterKind::Used:
      return "in use by data not moved (blue)";
    case ClusterKind::Moved:
      return "moved data (green)";
  }
  return "";
}

MapLayout ChooseLayout(int64_t totalClusters) {
  MapLayout layout;
  const int64_t perFullMap = int64_t{layout.columns} * kMaxRows;
  while (layout.clustersPerBlock * perFullMap < totalClusters) layout.clustersPerBlock *= 2;
  const int64_t blocks = (totalClusters + layout.clustersPerBlock - 1) / layout.clustersPerBlock;
  layout.rows =
      static_cast<int>(std::max<int64_t>(1, (blocks + layout.columns - 1) / layout.columns));
  return layout;
}

std::vector<ClusterKind> ClassifyBlocks(const sim::SimVolume& volume, const MovedClusters* moved,
                                        int64_t clustersPerBlock) {
  return Classify(volume, moved, clustersPerBlock, nullptr);
}

ClusterMap MapVolume(const sim::SimVolume& volume, const MovedClusters* moved) {
  ClusterMap map;
  map.layout = ChooseLayout(volume.totalClusters());
  map.blocks = Classify(volume, moved, map.layout.clustersPerBlock, &map.clusters);
  return map;
}

RgbImage DrawMap(const ClusterMap& map) {
  const MapLayout& layout = map.layout;
  const int square = layout.blockPixels - 1;
  const int legendTop = layout.rows * layout.blockPixels + kLegendGap;
  const int width =
      std::max(layout.columns * layout.blockPixels, kKindCount * (kSwatchWidth + kSwatchSpacing));
  RgbImage image(width, legendTop + kSwatchHeight + 2, kBackground);
  for (size_t i = 0; i < map.blocks.size(); ++i) {
    const int column = static_cast<int>(i % static_cast<size_t>(layout.columns));
    const int row = static_cast<int>(i / static_cast<size_t>(layout.columns));
    image.Fill(column * layout.blockPixels, row * layout.blockPixels, square, square,
               KindColour(map.blocks[i]));
  }
  for (int k = 0; k < kKindCount; ++k)
    image.Fill(k * (kSwatchWidth + kSwatchSpacing), legendTop, kSwatchWidth, kSwatchHeight,
               KindColour(static_cast<ClusterKind>(k)));
  return image;
}

ClusterMap WriteClusterMap(const sim::SimVolume& volume, const MovedClusters* moved,
                           const std::string& path) {
  ClusterMap map = MapVolume(volume, moved);
  WritePng(DrawMap(map), path);
  return map;
}

}  // namespace kestrel::cluster_map
