// How the simulated file system lays out, changes and checks files.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "platform/dirchanges.h"
#include "platform/sim/storage/volume_impl.h"
#include "tests/sim/volume_fixture.h"

namespace kestrel::sim {
namespace {

using Extents = std::vector<Extent>;
// Drives a small volume through its own methods, without control calls, and compares the resulting
// extents, content words, free count and change reports with values worked out by hand. Many tests
// finish with CheckConsistency, where an empty string means that the cluster bitmap and the owners
// agree. The expected LCNs depend on first-fit placement from cluster 16 upwards, so reordering
// the writes in a test changes them.
constexpr uint32_t kSizeChange = os::kFileNotifyChangeSize | os::kFileNotifyChangeLastWrite;

class VolumeLayout : public VolumeTest {};

TEST_F(VolumeLayout, WritesTakeTheFirstRunThatFitsOutsideTheReservedStartAndTheMftZone) {
  volume.WriteFile("a", 50);  // free outside the zone: 16-99 and 200-999
  volume.WriteFile("b", 40);  // 66-99 is too short
  // Goes back to 66-95, as the search starts from the lowest cluster again and not behind the last
  // write.
  volume.WriteFile("c", 30);
  EXPECT_EQ(volume.Extents("a"), (Extents{{0, 50, 16}}));
  EXPECT_EQ(volume.Extents("b"), (Extents{{0, 40, 200}}));
  EXPECT_EQ(volume.Extents("c"), (Extents{{0, 30, 66}}));
  // Free clusters in the MFT zone count as free here, although writes kept out of them.
  EXPECT_EQ(volume.FreeClusterCount(), 1000 - 16 - 120);
  EXPECT_EQ(volume.CheckConsistency(), "");
}

TEST_F(VolumeLayout, WithoutAFittingRunTheLowestRunsAreFilledInTurn) {
  volume.AllocateClusters(26, 60);    // leaves 16-25 and 86-99 below the zone
  volume.AllocateClusters(210, 790);  // leaves 200-209 above it
  // The free runs outside the zone are 10, 14 and 10 long, so none holds 30; lowest first gives 10
  // + 14 + 6. The 100 free zone clusters in between would hold it whole but must stay untouched.
  volume.WriteFile("big", 30);
  EXPECT_EQ(volume.Extents("big"), (Extents{{0, 10, 16}, {10, 14, 86}, {24, 6, 200}}));
  for (int64_t lcn = 100; lcn < 200; ++lcn) ASSERT_FALSE(volume.IsInUse(lcn)) << lcn;
  EXPECT_EQ(volume.CheckConsistency(), "");
}

TEST_F(VolumeLayout, RunningOutOfSpaceThrowsAndChangesNothing) {
  volume.AllocateClusters(200, 800);
  volume.WriteFile("old", 40);  // 16-55; 44 clusters stay free outside the zone
  FileContent content = volume.Content("old");
  // This is 144, not 44, because it includes the zone's 100 clusters; a write of 45 must fail all
  // the same.
  int64_t free = volume.FreeClusterCount();

  EXPECT_THROW(volume.WriteFile("new", 45), std::runtime_error);
  EXPECT_FALSE(volume.Exists("new"));
  EXPECT_THROW(volume.WriteFile("old", 85), std::runtime_error);  // its own 40 + 44 < 85
  EXPECT_THROW(volume.ExtendFile("old", 45), std::runtime_error);
  EXPECT_EQ(volume.Extents("old"), (Extents{{0, 40, 16}}));
  EXPECT_EQ(volume.Content("old"), content);
  EXPECT_EQ(volume.FreeClusterCount(), free);
  EXPECT_EQ(volume.CheckConsistency(), "");

  // 84 is exactly the file's 40 plus the 44 free ones, so it fits only if its old clusters count
  // as available.
  volume.WriteFile("old", 84);  // replacing may reuse its own clusters
  EXPECT_EQ(volume.FreeClusterCount(), free - 44);
}

TEST_F(VolumeLayout, ExtendingAppendsJoiningAContiguousTail) {
  volume.WriteFile("a", 10);  // 16-25
  volume.ExtendFile("a", 5);  // first fit is 26, right behind it
  EXPECT_EQ(volume.Extents("a"), (Extents{{0, 15, 16}}));
  volume.WriteFile("b", 5);  // 31-35
  // With b on 31-35 the first fit is 36-40, which does not touch a's end at 30 and so becomes a
  // second extent at VCN 15.
  volume.ExtendFile("a", 5);
  EXPECT_EQ(volume.Extents("a"), (Extents{{0, 15, 16}, {15, 5, 36}}));
}

TEST_F(VolumeLayout, TruncatingFreesTheTail) {
  volume.CreateFileWithExtents("f", {{0, 10, 300}, {10, 10, 500}});
  FileContent content = volume.Content("f");
  // VCN 14 lies four clusters into the second extent, which is cut to 500-503; 504 is the first
  // cluster given back.
  volume.TruncateFile("f", 14);
  EXPECT_EQ(volume.Extents("f"), (Extents{{0, 10, 300}, {10, 4, 500}}));
  EXPECT_EQ(volume.Content("f"), FileContent(content.begin(), content.begin() + 14));
  EXPECT_FALSE(volume.IsInUse(504));
  volume.TruncateFile("f", 0);
  EXPECT_TRUE(volume.Extents("f").empty());
  EXPECT_EQ(volume.FreeClusterCount(), 1000 - 16);
  // The file still exists with length 0, and truncating cannot make it longer.
  EXPECT_THROW(volume.TruncateFile("f", 1), std::invalid_argument);
}

TEST_F(VolumeLayout, EveryChangeAProgramMakesIsReported) {
  std::vector<FileChange> seen;
  volume.AddChangeListener([&](const FileChange& c) { seen.push_back(c); });
  volume.CreateFileWithExtents("laid\\out",
                               {{0, 4, 300}});  // a test's layout, not a program's write
  volume.WriteFile("Dir\\a.txt", 3);
  volume.WriteFile("DIR\\A.TXT", 5);  // replaces it
  volume.ExtendFile("dir\\a.txt", 2);
  volume.TruncateFile("dir\\a.txt", 1);
  volume.RenameFile("dir\\a.txt", "dir\\b.txt");
  volume.DeleteFile("dir\\b.txt");

  struct Want {
    std::string path;
    uint32_t action, kinds;
  };
  // Six calls give eight reports: the first write also adds the folder, and the rename reports the
  // old and the new name. The paths keep the spelling Dir from the first write, whatever case
  // later calls use.
  std::vector<Want> want = {
      {"Dir", os::kFileActionAdded, os::kFileNotifyChangeDirName},
      {"Dir\\a.txt", os::kFileActionAdded, os::kFileNotifyChangeFileName | kSizeChange},
      {"Dir\\a.txt", os::kFileActionModified, kSizeChange},
      {"Dir\\a.txt", os::kFileActionModified, kSizeChange},
      {"Dir\\a.txt", os::kFileActionModified, kSizeChange},
      {"Dir\\a.txt", os::kFileActionRenamedOldName, os::kFileNotifyChangeFileName},
      {"Dir\\b.txt", os::kFileActionRenamedNewName, os::kFileNotifyChangeFileName},
      {"Dir\\b.txt", os::kFileActionRemoved, os::kFileNotifyChangeFileName},
  };
  // Has to stop the test on a mismatch, because the loop indexes seen by want's size.
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].relativePath, want[i].path) << i;
    EXPECT_EQ(seen[i].action, want[i].action) << i;
    EXPECT_EQ(seen[i].kinds, want[i].kinds) << i;
  }
  // Only files are listed, so the folder Dir does not appear.
  EXPECT_EQ(volume.Files(), std::vector<std::string>{"laid\\out"});
  EXPECT_EQ(volume.CheckConsistency(), "");
}

TEST_F(VolumeLayout, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  volume.WriteFile("Docs\\Report.TXT", 2);
  // Finds the existing folder Docs regardless of case, so the file is listed under that spelling.
  volume.WriteFile("docs\\other", 1);
  EXPECT_TRUE(volume.Exists("DOCS\\report.txt"));
  EXPECT_TRUE(volume.Exists("C:\\docs"));
  // Byte order would put 'R' before 'o'; the expected order ignores case, and it is not the order
  // of creation either.
  EXPECT_EQ(volume.Files(), (std::vector<std::string>{"Docs\\other", "Docs\\Report.TXT"}));
}

TEST_F(VolumeLayout, EveryFileIsVisitedAndMatchesOnlyItsOwnContent) {
  volume.WriteFile("b", 3);
  volume.CreateFileWithExtents("A", {{0, 16, -1}, {16, 4, 400}}, FileKind::Sparse);
  std::vector<std::string> visited;
  volume.ForEachFile([&](const std::string& path, const std::vector<Extent>& extents) {
    visited.push_back(path);
    EXPECT_EQ(extents, volume.Extents(path)) << path;
    EXPECT_TRUE(volume.Holds(extents, volume.Content(path))) << path;
  });
  // Sorted first, so the test does not depend on the order of the visits.
  std::sort(visited.begin(), visited.end());
  EXPECT_EQ(visited, (std::vector<std::string>{"A", "b"}));

  // An LCN of -1 marks a hole: VCNs 0-15 have no clusters, and words 16-19 are the data on
  // 400-403.
  const std::vector<Extent> sparse = volume.Extents("A");
  const FileContent words = volume.Content("A");
  auto changed = [&](size_t at, uint64_t word) {
    FileContent other = words;
    other[at] = word;
    return other;
  };
  EXPECT_FALSE(volume.Holds(sparse, changed(19, words[19] + 1)));  // a data word
  EXPECT_FALSE(volume.Holds(sparse, changed(3, 1)));               // a hole reads as 0
  EXPECT_FALSE(volume.Holds(sparse, FileContent(words.begin(), words.end() - 1)));
  // The added word is 0, just what a hole reads as, so only the length of 21 against 20 can give
  // it away.
  FileContent longer = words;
  longer.push_back(0);
  EXPECT_FALSE(volume.Holds(sparse, longer));
}

TEST_F(VolumeLayout, EveryNewClusterGetsItsOwnContentWord) {
  volume.WriteFile("a", 20);
  volume.CreateFileWithExtents("s", {{0, 16, -1}, {16, 4, 400}}, FileKind::Sparse);
  volume.WriteFile("a", 20);  // rewritten data is new data
  FileContent a = volume.Content("a"), s = volume.Content("s");
  ASSERT_EQ(s.size(), 20u);
  EXPECT_EQ(FileContent(s.begin(), s.begin() + 16), FileContent(16, 0));  // the hole
  std::set<uint64_t> words(a.begin(), a.end());
  words.insert(s.begin() + 16, s.end());
  // Dropped so that a data word of 0 would show up as a missing one in the count.
  words.erase(0);
  // 20 words of a and 4 of s; the set merges equal words, so a lower count means that two clusters
  // share one.
  EXPECT_EQ(words.size(), 24u);
}

TEST_F(VolumeLayout, BadLayoutsAreRefusedWholesale) {
  volume.AllocateClusters(500, 10);
  struct Case {
    const char* why;
    Extents extents;
  } cases[] = {
      {"gap in the VCNs", {{0, 4, 300}, {5, 4, 310}}},
      {"not starting at VCN 0", {{1, 4, 300}}},
      {"empty extent", {{0, 0, 300}}},
      {"beyond the volume", {{0, 4, 998}}},
      {"negative LCN", {{0, 4, -5}}},
      {"on foreign clusters", {{0, 4, 300}, {4, 4, 505}}},
      {"on the reserved start", {{0, 4, 10}}},
      {"overlapping itself", {{0, 4, 300}, {4, 4, 302}}},
  };
  // The same name is used throughout, so a refused layout must leave neither a file nor claimed
  // clusters behind. In the foreign-clusters case 300-303 is fine and only the second extent hits
  // 500-509, yet the first must not stay taken.
  for (const Case& c : cases) {
    EXPECT_THROW(volume.CreateFileWithExtents("f", c.extents), std::invalid_argument) << c.why;
    EXPECT_FALSE(volume.Exists("f")) << c.why;
    EXPECT_EQ(volume.FreeClusterCount(), 1000 - 16 - 10) << c.why;
    EXPECT_EQ(volume.CheckConsistency(), "") << c.why;
  }
  volume.CreateResidentFile("f");
  // The layout itself is valid; it is refused because F and f are the same name, even though f
  // holds no clusters.
  EXPECT_THROW(volume.CreateFileWithExtents("F", {{0, 1, 300}}), std::invalid_argument);
}

TEST_F(VolumeLayout, ForeignClustersCanBeGivenBackInParts) {
  volume.AllocateClusters(300, 10);
  volume.AllocateClusters(310, 5);
  // Frees 303-312 across both allocations, 300-309 and 310-314, leaving 300-302 and 313-314 held.
  volume.FreeClusters(303, 10);
  for (int64_t lcn = 300; lcn < 315; ++lcn)
    EXPECT_EQ(volume.IsInUse(lcn), lcn < 303 || lcn >= 313) << lcn;
  EXPECT_EQ(volume.CheckConsistency(), "");
  volume.WriteFile("f", 2);
  int64_t fileLcn = volume.Extents("f")[0].lcn;
  EXPECT_THROW(volume.FreeClusters(fileLcn, 1), std::invalid_argument);  // a file's, not foreign
  EXPECT_THROW(volume.FreeClusters(302, 2), std::invalid_argument);      // 303 is free already
  EXPECT_THROW(volume.AllocateClusters(312, 2), std::invalid_argument);  // 313 is foreign
}

TEST_F(VolumeLayout, TheConsistencyCheckFindsEachKindOfDamage) {
  volume.CreateFileWithExtents("a", {{0, 10, 300}});
  volume.CreateFileWithExtents("b", {{0, 10, 400}});
  // Direct access to the bitmap and the file table, to set up states that do not agree. Each
  // damage is undone before the next, so that a message can come only from the one under test.
  SimVolume::Impl& inside = volume.impl();

  inside.bitmap.Clear(305, 1);
  EXPECT_NE(volume.CheckConsistency().find("cluster 305 of a is marked free"), std::string::npos);
  inside.bitmap.Set(305, 1);

  inside.bitmap.Set(700, 1);
  EXPECT_NE(volume.CheckConsistency().find("cluster 700 is in use but has no owner"),
            std::string::npos);
  inside.bitmap.Clear(700, 1);

  // b now claims 305-314 and shares 305-309 with a. The two bitmap changes make the marks fit the
  // new extents, which leaves double ownership as the only damage.
  inside.files["b"]->extents = {{0, 10, 305}};
  inside.bitmap.Clear(400, 10);
  inside.bitmap.Set(310, 5);
  EXPECT_NE(volume.CheckConsistency().find("belongs to both a and b"), std::string::npos);

  inside.files["b"]->extents = {{0, 10, 400}};
  // Clears only 310-314, because 305-309 still belong to a.
  inside.bitmap.Clear(310, 5);
  inside.bitmap.Set(400, 10);
  EXPECT_EQ(volume.CheckConsistency(), "");
}

TEST_F(VolumeLayout, AVeryLargeVolumeWithoutContentWorks) {
  Machine& m = Machine::Reset(3);
  SimVolume& big = m.fileSystem().AddVolume(
      {.letter = 'D', .totalClusters = int64_t{1} << 28, .storeContent = false});
  big.WriteFile("f", 1000);
  big.AllocateClusters((int64_t{1} << 28) - 64, 64);
  EXPECT_EQ(big.FreeClusterCount(), (int64_t{1} << 28) - 16 - 1000 - 64);
  // Without stored content the words read as 0, but there is still one for each of the 1000
  // clusters.
  EXPECT_EQ(big.Content("f"), FileContent(1000, 0));
  EXPECT_EQ(big.CheckConsistency(), "");
}

}  // namespace
}  // namespace kestrel::sim
