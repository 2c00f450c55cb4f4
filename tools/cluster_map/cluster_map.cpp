/*
 * Draws a picture of a simulated volume in which small squares show what its clusters hold. A
 * layout is chosen first, since it fixes how many clusters share a square; then every cluster is
 * given a kind, and the kinds are counted and merged into blocks. PlacePicture works out the
 * coordinates from the layout, and WritePicture paints the title, map and legend with cairo and
 * saves a PNG. The classification can also be had alone, with a block size of the caller's choice.
 */
#include "tools/cluster_map/cluster_map.h"

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/format.h"
#include "platform/sim/storage/filesystem.h"
#include "tools/cluster_map/moved_clusters.h"

namespace kestrel::cluster_map {
namespace {

// Limits the height of the map: ChooseLayout puts more clusters into a square rather than go
// beyond this many rows.
constexpr int kMaxRows = 192;
constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kInk{0x20, 0x20, 0x20};
constexpr Rgb kGreyInk{0x60, 0x60, 0x60};
constexpr int kMargin = 16, kTitleSize = 18, kTextSize = 13;
constexpr int kLegendColumns = 3, kLegendRow = kSwatchPixels + 8;

// The clusters, as sorted runs {lcn, length}, of every file in more than one piece; counts
// the files on the way.
std::vector<std::pair<int64_t, int64_t>> FragmentedRuns(const sim::SimVolume& volume,
                                                        ClusterMap& map) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  volume.ForEachFile([&](const std::string&, const std::vector<sim::Extent>& extents) {
    int pieces = 0;
    // No extent that gets past the test below can start at -1, so the first one always opens a
    // piece.
    int64_t next = -1;  // the cluster that would continue the last piece
    for (const sim::Extent& e : extents) {
      if (e.lcn < 0 || e.length <= 0) continue;  // a hole breaks no piece
      if (e.lcn != next) ++pieces;
      next = e.lcn + e.length;
    }
    if (pieces == 0) return;
    ++map.files;
    if (pieces == 1) return;
    ++map.fragmentedFiles;
    for (const sim::Extent& e : extents)
      if (e.lcn >= 0 && e.length > 0) runs.emplace_back(e.lcn, e.length);
  });
  std::sort(runs.begin(), runs.end());
  return runs;
}

// Walks the volume once from cluster 0, with one cursor in the held clusters and one in the
// fragmented runs. The cursors only move forward, so both lists must be in ascending order. The
// block size in map.layout must be set before the call.
void Classify(const sim::SimVolume& volume, const MovedClusters* moved, ClusterMap& map) {
  const int64_t total = volume.totalClusters();
  const sim::VolumeConfig& config = volume.config();
  const int64_t perBlock = std::max<int64_t>(map.layout.clustersPerBlock, 1);
  map.totalClusters = total;
  // Rounds up so that a partial last block gets a square: 10 clusters at 4 a block give 13 / 4 = 3
  // blocks.
  map.blocks.assign(static_cast<size_t>((total + perBlock - 1) / perBlock), ClusterKind::Free);
  const std::vector<int64_t> held = moved ? moved->StillHeld(volume) : std::vector<int64_t>{};
  const std::vector<std::pair<int64_t, int64_t>> fragmented = FragmentedRuns(volume, map);
  auto nextHeld = held.begin();
  auto nextRun = fragmented.begin();
  for (int64_t lcn = 0; lcn < total; ++lcn) {
    const bool inZone = lcn >= config.mftZoneStart && lcn <= config.mftZoneEnd;
    while (nextHeld != held.end() && *nextHeld < lcn) ++nextHeld;
    while (nextRun != fragmented.end() && nextRun->first + nextRun->second <= lcn) ++nextRun;
    ClusterKind kind;
    // The order of the tests decides between kinds: a moved cluster that belongs to a fragmented
    // file counts as fragmented, and the zone matters only for clusters that are neither.
    if (nextRun != fragmented.end() && nextRun->first <= lcn && volume.IsInUse(lcn)) {
      kind = ClusterKind::Fragmented;
    } else if (nextHeld != held.end() && *nextHeld == lcn) {
      kind = ClusterKind::Moved;
    } else if (volume.IsInUse(lcn)) {
      kind = inZone ? ClusterKind::ZoneUsed : ClusterKind::Used;
    } else {
      kind = inZone ? ClusterKind::ZoneFree : ClusterKind::Free;
    }
    ClusterKind& block = map.blocks[static_cast<size_t>(lcn / perBlock)];
    // A block takes the highest kind among its clusters, so the numeric order of ClusterKind is
    // its priority. The caption under the picture relies on it matching the legend's order.
    block = std::max(block, kind);
    // Counts clusters rather than blocks, so the legend's numbers are exact even when a square
    // stands for many clusters.
    ++map.clusters[static_cast<size_t>(kind)];
  }
}

// 1234567 -> "1,234,567".
std::string Grouped(int64_t n) {
  std::string digits = Format("%I64d", n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Borrows the drawing context, which WritePicture owns and releases.
struct Painter {
  cairo_t* cr;
  void Colour(Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }
  void Box(double x, double y, double w, double h, Rgb c) {
    Colour(c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  }
  // Text with its baseline at y.
  void Text(double x, double y, const std::string& text, double size, bool bold, Rgb c) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    Colour(c);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
  }
};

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
    case ClusterKind::Fragmented:
      return {0xD0, 0x20, 0x30};
  }
  return kBackground;
}

const char* KindLabel(ClusterKind kind) {
  switch (kind) {
    case ClusterKind::Free:
      return "free";
    case ClusterKind::ZoneFree:
      return "MFT zone, free";
    case ClusterKind::ZoneUsed:
      return "MFT zone, in use";
    case ClusterKind::Used:
      return "files in one piece, not moved";
    case ClusterKind::Moved:
      return "moved here by Kestrel";
    case ClusterKind::Fragmented:
      return "fragmented files";
  }
  return "";
}

int64_t ClusterMap::InUse() const {
  return Count(ClusterKind::ZoneUsed) + Count(ClusterKind::Used) + Count(ClusterKind::Moved) +
         Count(ClusterKind::Fragmented);
}

// Doubles the clusters per block until the volume fits in kMaxRows rows. For example, with 256
// columns a full map has 49,152 blocks; starting from 1, a volume of 100,000 clusters needs 4 a
// block, which gives 25,000 blocks in 98 rows. An empty volume still gets one row.
MapLayout ChooseLayout(int64_t totalClusters) {
  MapLayout layout;
  const int64_t perFullMap = int64_t{layout.columns} * kMaxRows;
  while (layout.clustersPerBlock * perFullMap < totalClusters) layout.clustersPerBlock *= 2;
  const int64_t blocks = (totalClusters + layout.clustersPerBlock - 1) / layout.clustersPerBlock;
  layout.rows =
      static_cast<int>(std::max<int64_t>(1, (blocks + layout.columns - 1) / layout.columns));
  return layout;
}

ClusterMap MapVolume(const sim::SimVolume& volume, const MovedClusters* moved) {
  ClusterMap map;
  // Must come before Classify, which reads the block size from the layout.
  map.layout = ChooseLayout(volume.totalClusters());
  Classify(volume, moved, map);
  return map;
}

// Uses the given block size as it is, without the limit on rows, and treats a value below 1 as 1.
std::vector<ClusterKind> ClassifyBlocks(const sim::SimVolume& volume, const MovedClusters* moved,
                                        int64_t clustersPerBlock) {
  ClusterMap map;
  map.layout.clustersPerBlock = clustersPerBlock;
  Classify(volume, moved, map);
  return map.blocks;
}

PicturePlaces PlacePicture(const MapLayout& layout) {
  PicturePlaces at;
  // The legend, from what draws the eye first: fragmented files, moved data, the rest.
  at.legendOrder = {ClusterKind::Fragmented, ClusterKind::Moved,    ClusterKind::Used,
                    ClusterKind::ZoneUsed,   ClusterKind::ZoneFree, ClusterKind::Free};
  const int mapWidth = layout.columns * layout.blockPixels;
  at.mapLeft = kMargin;
  // Leaves room for the margin, the title and the summary line: 16 + 18 + 8 + 13 + 6 = 61, so the
  // map starts at 69.
  at.titleBottom = kMargin + kTitleSize + 8 + kTextSize + 6;
  at.mapTop = at.titleBottom + 8;
  const int legendTop = at.mapTop + layout.rows * layout.blockPixels + 14;
  const int cell = mapWidth / kLegendColumns;
  // Fills the legend row by row: with three columns, entry 4 lands in the second column of the
  // second row.
  for (int k = 0; k < kKindCount; ++k)
    at.swatches[static_cast<size_t>(k)] = {at.mapLeft + (k % kLegendColumns) * cell,
                                           legendTop + (k / kLegendColumns) * kLegendRow};
  const int legendRows = (kKindCount + kLegendColumns - 1) / kLegendColumns;
  at.width = mapWidth + 2 * kMargin;
  at.height = legendTop + legendRows * kLegendRow + kTextSize + 4 + kMargin;
  return at;
}

void WritePicture(const ClusterMap& map, const std::string& title, const std::string& path) {
  const MapLayout& layout = map.layout;
  const PicturePlaces at = PlacePicture(layout);
  const int width = at.width, height = at.height;

  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), &cairo_surface_destroy);
  // Declared after the surface, so it is destroyed before the surface it draws on.
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()),
                                                             &cairo_destroy);
  Painter paint{context.get()};
  paint.Box(0, 0, width, height, kBackground);

  paint.Text(at.mapLeft, kMargin + kTitleSize, title, kTitleSize, true, kInk);
  const int64_t inUse = map.InUse();
  // Whole tenths of a percent, rounded down: 1234 of 5000 clusters give 246, shown as 24.6 %. A
  // volume without clusters gives 0 instead of a division by zero.
  const int64_t permille = map.totalClusters ? inUse * 1000 / map.totalClusters : 0;
  const std::string summary =
      Format("%s of %s clusters in use (%I64d.%I64d %%); %s files, %s of them fragmented",
             Grouped(inUse), Grouped(map.totalClusters), permille / 10, permille % 10,
             Grouped(map.files), Grouped(map.fragmentedFiles));
  paint.Text(at.mapLeft, kMargin + kTitleSize + 8 + kTextSize, summary, kTextSize, false, kInk);

  // One pixel less than the spacing, so the background shows as a thin line between the squares.
  const int square = layout.blockPixels - 1;
  for (size_t i = 0; i < map.blocks.size(); ++i) {
    const auto column = static_cast<int>(i % static_cast<size_t>(layout.columns));
    const auto row = static_cast<int>(i / static_cast<size_t>(layout.columns));
    paint.Box(at.mapLeft + column * layout.blockPixels, at.mapTop + row * layout.blockPixels,
              square, square, KindColour(map.blocks[i]));
  }

  for (size_t k = 0; k < at.legendOrder.size(); ++k) {
    const auto [x, y] = at.swatches[k];
    const ClusterKind kind = at.legendOrder[k];
    // A grey square with a smaller coloured one on top leaves an outline one pixel wide, which
    // keeps pale colours visible on white.
    paint.Box(x, y, kSwatchPixels, kSwatchPixels, kGreyInk);
    paint.Box(x + 1, y + 1, kSwatchPixels - 2, kSwatchPixels - 2, KindColour(kind));
    paint.Text(x + kSwatchPixels + 6, y + kSwatchPixels - 2,
               Format("%s: %s cluster%s", KindLabel(kind), Grouped(map.Count(kind)),
                      map.Count(kind) == 1 ? "" : "s"),
               kTextSize, false, kInk);
  }
  const int64_t perBlock = layout.clustersPerBlock;
  paint.Text(at.mapLeft, at.height - kMargin,
             perBlock == 1
                 ? Format("Clusters from LCN 0, left to right, %d squares a row; a square is "
                          "one cluster.",
                          layout.columns)
                 : Format("Clusters from LCN 0, left to right, %d squares a row; a square is %s "
                          "clusters and takes the colour of the first kind above among them.",
                          layout.columns, Grouped(perBlock)),
             kTextSize - 2, false, kGreyInk);

  cairo_surface_flush(surface.get());
  // A file that cannot be written surfaces here as an exception that carries the path and cairo's
  // own text.
  const cairo_status_t status = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(path + ": " + cairo_status_to_string(status));
}

}  // namespace kestrel::cluster_map

namespace kestrel::cluster_map {

// Hands the map back so that a caller can use the counts behind the picture. If writing fails, the
// exception leaves the caller without the map too.
ClusterMap WriteClusterMap(const sim::SimVolume& volume, const MovedClusters* moved,
                           const std::string& path, const std::string& title) {
  ClusterMap map = MapVolume(volume, moved);
  WritePicture(map, title, path);
  return map;
}

}  // namespace kestrel::cluster_map
