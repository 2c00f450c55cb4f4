// A picture of a simulated volume's clusters: a title (drive, moment, clusters in use), one
// square per block of clusters in rows of fixed width from LCN 0, coloured by what the
// block holds, and a legend that names each colour with its count of clusters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::sim {
class SimVolume;
}

namespace kestrel::cluster_map {

class MovedClusters;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// What a cluster holds, lowest priority first. A block takes the highest kind among its
// clusters, so that a single cluster of a fragmented file or of moved data stays visible
// however many clusters a square stands for.
enum class ClusterKind : uint8_t {
  Free,        // free, outside the MFT zone
  ZoneFree,    // free, inside the MFT zone
  ZoneUsed,    // in use inside the MFT zone
  Used,        // in use: files in one piece that no move touched, the boot sector, others
  Moved,       // holds data a move put there
  Fragmented,  // belongs to a file in more than one piece
};
constexpr int kKindCount = 6;

Rgb KindColour(ClusterKind kind);
// What a colour stands for, as the legend says it: "free", "fragmented files", ...
const char* KindLabel(ClusterKind kind);

struct MapLayout {
  int64_t clustersPerBlock = 1;
  int columns = 256;  // blocks in a row
  int rows = 0;
  int blockPixels = 4;  // side of a block's square, its one-pixel gap included
};

// 256 blocks a row at 4 pixels each (1024 pixels wide); a block holds as many clusters as
// keep the map to 192 rows, rounded up to a power of two.
MapLayout ChooseLayout(int64_t totalClusters);

struct ClusterMap {
  MapLayout layout;
  std::vector<ClusterKind> blocks;
  // Clusters of each kind (each cluster by itself, not by its block).
  std::array<int64_t, kKindCount> clusters{};
  int64_t totalClusters = 0;
  int64_t files = 0;            // files with clusters
  int64_t fragmentedFiles = 0;  // of them, those in more than one piece

  int64_t Count(ClusterKind kind) const { return clusters[static_cast<size_t>(kind)]; }
  int64_t InUse() const;
};

// The kind of every block of `clustersPerBlock` clusters (the last may be shorter).
// `moved` may be null: nothing counts as moved.
std::vector<ClusterKind> ClassifyBlocks(const sim::SimVolume& volume, const MovedClusters* moved,
                                        int64_t clustersPerBlock);
ClusterMap MapVolume(const sim::SimVolume& volume, const MovedClusters* moved);

// Where the parts of a map's picture lie, in pixels from its top left corner.
struct PicturePlaces {
  int width = 0, height = 0;
  int mapLeft = 0, mapTop = 0;  // the first block's square
  int titleBottom = 0;          // the title and the summary line lie above it
  // The legend's swatches, in the legend's order, each kSwatchPixels square.
  std::array<std::array<int, 2>, kKindCount> swatches{};
  std::array<ClusterKind, kKindCount> legendOrder{};
};
constexpr int kSwatchPixels = 14;
PicturePlaces PlacePicture(const MapLayout& layout);

// Draws the map under its title ("C: at the end of the day, 17:00") and writes it as a PNG
// file; throws std::runtime_error when it cannot.
void WritePicture(const ClusterMap& map, const std::string& title, const std::string& path);
// Maps the volume and writes its picture; returns the map.
ClusterMap WriteClusterMap(const sim::SimVolume& volume, const MovedClusters* moved,
                           const std::string& path, const std::string& title);

}  // namespace kestrel::cluster_map
