// A picture of a simulated volume's clusters: one square per block of clusters, in rows of
// fixed width from LCN 0, coloured by what the block holds, with a strip of the colours'
// swatches underneath.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cluster_map/rgb_image.h"

namespace kestrel::sim {
class SimVolume;
}

namespace kestrel::cluster_map {

class MovedClusters;

// What a cluster holds, lowest priority first. A block takes the highest kind among its
// clusters, so that a single moved or used cluster stays visible however many clusters a
// square stands for: moved data over files, files over the MFT zone, the zone over free
// space.
enum class ClusterKind : uint8_t {
  Free,      // free, outside the MFT zone
  ZoneFree,  // free, inside the MFT zone
  ZoneUsed,  // in use inside the MFT zone
  Used,      // in use: files that no move touched, the boot sector, other programs
  Moved,     // holds data a move put there
};
constexpr int kKindCount = 5;

Rgb KindColour(ClusterKind kind);
// What a swatch stands for, with its colour in words: "free (light grey)", ...
const char* KindDescription(ClusterKind kind);

struct MapLayout {
  int64_t clustersPerBlock = 1;
  int columns = 256;  // blocks in a row
  int rows = 0;
  int blockPixels = 4;  // side of a block's square, its one-pixel gap included
};

// 256 blocks a row at 4 pixels each (1024 pixels wide); a block holds as many clusters as
// keep the map to 192 rows, rounded up to a power of two.
MapLayout ChooseLayout(int64_t totalClusters);

// The kind of every block of `clustersPerBlock` clusters (the last may be shorter).
// `moved` may be null: nothing counts as moved.
std::vector<ClusterKind> ClassifyBlocks(const sim::SimVolume& volume, const MovedClusters* moved,
                                        int64_t clustersPerBlock);

struct ClusterMap {
  MapLayout layout;
  std::vector<ClusterKind> blocks;
  // Clusters of each kind (each cluster by itself, not by its block).
  std::array<int64_t, kKindCount> clusters{};
};

ClusterMap MapVolume(const sim::SimVolume& volume, const MovedClusters* moved);
RgbImage DrawMap(const ClusterMap& map);
// Maps the volume and writes the picture (see WritePng); returns the map.
ClusterMap WriteClusterMap(const sim::SimVolume& volume, const MovedClusters* moved,
                           const std::string& path);

}  // namespace kestrel::cluster_map
