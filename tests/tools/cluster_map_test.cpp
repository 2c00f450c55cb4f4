// Cluster maps of a small simulated volume: what each cluster counts as, how blocks and
// rows are laid out, and the picture (title, squares, legend) as libpng reads it back.
#include "tools/cluster_map/cluster_map.h"

#include <gtest/gtest.h>
#include <png.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/sim/volume_fixture.h"
#include "tools/cluster_map/moved_clusters.h"

namespace kestrel::cluster_map {
namespace {

using Kind = ClusterKind;

// The fixture's volume (1000 clusters, 0-15 reserved, MFT zone 100-199) with:
// 300-309 a file never moved; 500-509 moved to 600-609; 800-803 moved to 850-853 and on to
// 860-863; 700-704 moved to 720-724, deleted, and a new file written there; 900-903 moved
// to 920-923, deleted, and taken by another program; 150-154 held by another program in the
// zone; 400-402 and 420-422 a file in two pieces, 450-451 and 452-453 one in two extents
// that lie end to end (one piece).
class ClusterMapTest : public sim::VolumeTest {
 protected:
  void SetUp() override {
    device = OpenDevice();
    volume.CreateFileWithExtents("still", {{0, 10, 300}});
    volume.CreateFileWithExtents("moved", {{0, 10, 500}});
    volume.CreateFileWithExtents("twice", {{0, 4, 800}});
    volume.CreateFileWithExtents("replaced", {{0, 5, 700}});
    volume.CreateFileWithExtents("taken", {{0, 4, 900}});
    volume.AllocateClusters(150, 5);
    volume.CreateFileWithExtents("pieces", {{0, 3, 400}, {3, 3, 420}});
    volume.CreateFileWithExtents("adjoining", {{0, 2, 450}, {2, 2, 452}});
    MoveWhole("moved", 600);
    MoveWhole("twice", 850);
    MoveWhole("twice", 860);
    MoveWhole("replaced", 720);
    volume.DeleteFile("replaced");
    volume.CreateFileWithExtents("new", {{0, 5, 720}});
    MoveWhole("taken", 920);
    volume.DeleteFile("taken");
    volume.AllocateClusters(920, 4);
  }
  void MoveWhole(const std::string& name, int64_t lcn) {
    os::Handle file = OpenFile(("C:\\" + name).c_str());
    const int64_t length = volume.Extents(name).back().vcn + volume.Extents(name).back().length;
    ASSERT_EQ(Move(device, file, 0, lcn, static_cast<uint32_t>(length)), os::kStatusSuccess);
    os::CloseHandle(file);
  }

  os::Handle device = nullptr;
  MovedClusters moved{volume};
};

TEST_F(ClusterMapTest, EachClusterCountsAsWhatItHoldsNow) {
  const std::vector<Kind> kinds = ClassifyBlocks(volume, &moved, 1);
  ASSERT_EQ(kinds.size(), 1000u);
  struct Case {
    int64_t lcn;
    Kind kind;
    const char* why;
  } cases[] = {
      {0, Kind::Used, "the boot sector"},
      {15, Kind::Used, "the boot sector"},
      {16, Kind::Free, "free below the zone"},
      {100, Kind::ZoneFree, "the zone's first cluster"},
      {150, Kind::ZoneUsed, "another program's, in the zone"},
      {154, Kind::ZoneUsed, "another program's, in the zone"},
      {155, Kind::ZoneFree, "free in the zone"},
      {199, Kind::ZoneFree, "the zone's last cluster"},
      {200, Kind::Free, "free above the zone"},
      {300, Kind::Used, "a file never moved"},
      {309, Kind::Used, "a file never moved"},
      {500, Kind::Free, "where a moved file was"},
      {600, Kind::Moved, "a moved file"},
      {609, Kind::Moved, "a moved file"},
      {610, Kind::Free, "next to a moved file"},
      {850, Kind::Free, "a file moved twice: its first target"},
      {860, Kind::Moved, "a file moved twice: where it is"},
      {720, Kind::Used, "a new file over a deleted moved one"},
      {724, Kind::Used, "a new file over a deleted moved one"},
      {920, Kind::Used, "another program over a deleted moved file"},
      {400, Kind::Fragmented, "a file in two pieces: the first"},
      {422, Kind::Fragmented, "a file in two pieces: the second"},
      {403, Kind::Free, "between the pieces"},
      {450, Kind::Used, "two extents end to end: one piece"},
      {453, Kind::Used, "two extents end to end: one piece"},
      {999, Kind::Free, "the last cluster"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kinds[static_cast<size_t>(c.lcn)], c.kind) << c.lcn << ": " << c.why;
  EXPECT_EQ(moved.ReceivedCount(), 10 + 4 + 4 + 5 + 4);

  // Without a record of moves nothing counts as moved.
  EXPECT_EQ(ClassifyBlocks(volume, nullptr, 1)[600], Kind::Used);
}

TEST_F(ClusterMapTest, ABlockTakesTheHighestKindAmongItsClusters) {
  const std::vector<Kind> blocks = ClassifyBlocks(volume, &moved, 50);
  ASSERT_EQ(blocks.size(), 20u);
  EXPECT_EQ(blocks[0], Kind::Used);      // 0-49: the boot sector, free space
  EXPECT_EQ(blocks[1], Kind::Free);      // 50-99
  EXPECT_EQ(blocks[2], Kind::ZoneFree);  // 100-149
  EXPECT_EQ(blocks[3], Kind::ZoneUsed);  // 150-199: used and free zone
  EXPECT_EQ(blocks[6], Kind::Used);      // 300-349: a file and free space
  EXPECT_EQ(blocks[12], Kind::Moved);    // 600-649: moved data and free space
  EXPECT_EQ(blocks[14], Kind::Used);     // 700-749: the new file
  EXPECT_EQ(blocks[17], Kind::Moved);    // 850-899: free and moved
  EXPECT_EQ(blocks[18], Kind::Used);     // 900-949: another program's

  // A last block shorter than the others.
  const std::vector<Kind> thirds = ClassifyBlocks(volume, &moved, 300);
  ASSERT_EQ(thirds.size(), 4u);
  EXPECT_EQ(thirds[2], Kind::Moved);  // 600-899
  EXPECT_EQ(thirds[3], Kind::Used);   // 900-999: another program's
}

TEST(ClusterMapLayout, RowsOf256SquaresAndAtMost192Rows) {
  struct Case {
    int64_t clusters;
    int64_t perBlock;
    int rows;
  } cases[] = {
      {1, 1, 1},      {1000, 1, 4},     {49152, 1, 192},
      {49153, 2, 97}, {300000, 8, 147}, {int64_t{1} << 32, 1 << 17, 128},
  };
  for (const Case& c : cases) {
    const MapLayout layout = ChooseLayout(c.clusters);
    EXPECT_EQ(layout.clustersPerBlock, c.perBlock) << c.clusters;
    EXPECT_EQ(layout.rows, c.rows) << c.clusters;
    EXPECT_EQ(layout.columns * layout.blockPixels, 1024) << c.clusters;
  }
}

// The picture as libpng reads it, as 8-bit RGB.
struct ReadBack {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
  Rgb At(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return {bytes[at], bytes[at + 1], bytes[at + 2]};
  }
};

ReadBack ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) throw std::runtime_error(png.message);
  png.format = PNG_FORMAT_RGB;
  ReadBack image{static_cast<int>(png.width), static_cast<int>(png.height),
                 std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, image.bytes.data(), 0, nullptr))
    throw std::runtime_error(png.message);
  return image;
}

TEST_F(ClusterMapTest, ThePictureHasItsTitleSquaresAndLegend) {
  const std::string path = ::testing::TempDir() + "cluster_map_test.png";
  const ClusterMap map = WriteClusterMap(volume, &moved, path, "C: at the end of the test");
  EXPECT_EQ(map.Count(Kind::Moved), 10 + 4);
  EXPECT_EQ(map.Count(Kind::ZoneUsed), 5);
  EXPECT_EQ(map.Count(Kind::Fragmented), 6);
  EXPECT_EQ(map.files, 6);  // still, moved, twice, new, pieces, adjoining
  EXPECT_EQ(map.fragmentedFiles, 1);

  const ReadBack image = ReadPng(path);
  const PicturePlaces at = PlacePicture(map.layout);
  ASSERT_EQ(image.width, at.width);
  ASSERT_EQ(image.height, at.height);
  EXPECT_GE(at.width, 1024);
  const Rgb white{255, 255, 255};
  // The square of cluster lcn: 256 a row, 4 pixels apart, 3 pixels wide.
  auto square = [&](int64_t lcn, int dx = 1, int dy = 1) {
    return image.At(at.mapLeft + static_cast<int>(lcn % 256) * 4 + dx,
                    at.mapTop + static_cast<int>(lcn / 256) * 4 + dy);
  };
  struct Case {
    int64_t lcn;
    Kind kind;
  } cases[] = {{0, Kind::Used},       {16, Kind::Free},   {120, Kind::ZoneFree},
               {152, Kind::ZoneUsed}, {305, Kind::Used},  {401, Kind::Fragmented},
               {605, Kind::Moved},    {862, Kind::Moved}, {999, Kind::Free}};
  for (const Case& c : cases) {
    EXPECT_EQ(square(c.lcn), KindColour(c.kind)) << c.lcn;
    EXPECT_EQ(square(c.lcn, 0, 2), KindColour(c.kind)) << c.lcn;
    EXPECT_EQ(square(c.lcn, 3, 1), white) << c.lcn << ": the gap after the square";
  }
  EXPECT_EQ(square(1000), white);  // past the volume's end
  EXPECT_EQ(square(1023, 2, 2), white);
  // Each kind has its swatch in the legend, every colour once.
  std::set<Kind> shown;
  for (size_t k = 0; k < at.legendOrder.size(); ++k) {
    const auto [x, y] = at.swatches[k];
    EXPECT_EQ(image.At(x + kSwatchPixels / 2, y + kSwatchPixels / 2), KindColour(at.legendOrder[k]))
        << k;
    shown.insert(at.legendOrder[k]);
  }
  EXPECT_EQ(shown.size(), static_cast<size_t>(kKindCount));
  // Words: dark text in the title's band and beside each swatch, none in the map's margin.
  auto darkPixels = [&](int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const Rgb p = image.At(x, y);
        n += p.r + p.g + p.b < 3 * 100;
      }
    return n;
  };
  EXPECT_GT(darkPixels(0, 0, at.width, at.titleBottom), 200) << "the title";
  for (size_t k = 0; k < at.legendOrder.size(); ++k) {
    const auto [x, y] = at.swatches[k];
    EXPECT_GT(darkPixels(x + kSwatchPixels + 2, y, x + 200, y + kSwatchPixels + 4), 20)
        << "the label of swatch " << k;
  }
  EXPECT_EQ(darkPixels(0, at.mapTop, at.mapLeft - 1, at.mapTop + 16), 0);

  EXPECT_THROW(WriteClusterMap(volume, &moved, ::testing::TempDir() + "no such folder/map.png",
                               "no picture"),
               std::runtime_error);
}

}  // namespace
}  // namespace kestrel::cluster_map
