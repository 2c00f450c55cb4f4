// Defragmenting files and folders now: what moves, what is said, and that nothing is lost.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/fsctl.h"
#include "tests/cli/cli_fixture.h"

namespace kestrel::testing {
namespace {

// The folder holds one file for each outcome: three that can be joined, one already whole and one
// that cannot be opened. The tests rely on the piece counts, 3, 2, 1, 2 and 2 in the order made,
// for their totals.
class Defragment : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    MakeFile("work\\a.dat", {{2000, 10}, {2100, 10}, {2200, 10}});
    MakeFile("work\\b.dat", {{2300, 8}, {2400, 8}});
    MakeFile("work\\whole.dat", {{2500, 16}});
    MakeFile("work\\busy.dat", {{2600, 4}, {2700, 4}});
    // The piece at LCN -1 is a hole of 4 clusters, so only two pieces lie on the disk.
    MakeFile("work\\pack.cmp", {{2800, 12}, {-1, 4}, {2900, 16}}, sim::FileKind::Compressed);
    d().SetOpenWithoutSharing("work\\busy.dat", true);
  }
};

TEST_F(Defragment, FragmentedFilesEndInOnePieceWithTheirContents) {
  // Contents holds what the files contain, not where they lie, so it must compare equal after a
  // move.
  const auto before = Contents();
  const CliRun run = Run("defragment /json D:\\work");
  EXPECT_EQ(run.exitCode, 1u) << run.report;  // busy.dat could not be read
  const nlohmann::json report = run.Json();

  std::map<std::string, nlohmann::json> files;
  // Keyed by path, so the checks do not depend on the order of files in the report.
  for (const auto& file : report["files"]) files[file["path"]] = file;
  EXPECT_EQ(files["D:\\work\\a.dat"]["outcome"], "defragmented");
  EXPECT_EQ(files["D:\\work\\a.dat"]["before"]["fragments"], 3);
  EXPECT_EQ(files["D:\\work\\a.dat"]["after"]["fragments"], 1);
  EXPECT_EQ(files["D:\\work\\b.dat"]["outcome"], "defragmented");
  EXPECT_EQ(files["D:\\work\\pack.cmp"]["outcome"], "defragmented");
  EXPECT_EQ(files["D:\\work\\whole.dat"]["outcome"], "already in one piece");
  EXPECT_EQ(files["D:\\work\\busy.dat"]["outcome"], "unreadable");
  EXPECT_EQ(files["D:\\work\\busy.dat"]["before"]["state"], "in use");
  // 3 for a.dat, 2 for b.dat, 1 for whole.dat and 2 for pack.cmp, whose hole adds none; afterwards
  // each of the four has 1.
  EXPECT_EQ(report["before"]["fragments"], 8);  // of the four files it could read
  EXPECT_EQ(report["after"]["fragments"], 4);

  // In the order VCN, length, LCN: the file still starts at 2500, so a whole file was not moved
  // for nothing.
  EXPECT_EQ(d().Extents("work\\whole.dat"), (std::vector<sim::Extent>{{0, 16, 2500}}));
  EXPECT_EQ(d().Extents("work\\busy.dat").size(), 2u);
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(d().CheckConsistency(), "");
}

TEST_F(Defragment, TheTextSaysWhatHappenedToEachFileAndTheAverageBeforeAndAfter) {
  // With busy.dat readable again nothing fails, hence exit code 0. The pattern leaves out
  // pack.cmp, so the totals cover four files: 3 + 2 + 1 + 2 = 8 fragments, 8 / 4 = 2.00 before and
  // 4 / 4 = 1.00 after. whole.dat is counted but gets no line of its own.
  d().SetOpenWithoutSharing("work\\busy.dat", false);
  const CliRun run = Run("defragment D:\\work\\*.dat");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.report,
            "D:\\work\\a.dat: 3 fragments -> 1\n"
            "D:\\work\\b.dat: 2 fragments -> 1\n"
            "D:\\work\\busy.dat: 2 fragments -> 1\n"
            "Before: 4 files, 3 fragmented, 8 fragments; average fragmentation 2.00 frags/file\n"
            "After: 4 files, 0 fragmented, 4 fragments; average fragmentation 1.00 frags/file\n"
            "Average fragmentation before: 2.00 frags/file, after: 1.00 frags/file\n");
}

TEST_F(Defragment, AFullDriveLeavesTheFileAsItWasAndSaysWhy) {
  // The free runs hold 6 clusters together, against the 30 of a.dat.
  LeaveFree({{3000, 3}, {3100, 3}});  // nothing could take a.dat in fewer pieces than 3
  const auto before = Contents();
  const CliRun run = Run("defragment D:\\work\\a.dat");
  EXPECT_EQ(run.exitCode, 1u);
  // Only the first line is compared, so the summary after it can change without breaking this
  // test.
  EXPECT_EQ(run.report.substr(0, run.report.find('\n')),
            "D:\\work\\a.dat: 3 fragments, not improved: no free space where it would fit in "
            "fewer pieces");
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(d().CheckConsistency(), "");
}

TEST_F(Defragment, FilesTheSystemKeepsOpenAreLeftAlone) {
  MakeFile("pagefile.sys", {{3200, 4}, {3300, 4}});
  const CliRun run = Run("defragment /json D:\\pagefile.sys");
  EXPECT_EQ(run.Json()["files"][0]["outcome"], "excluded by the system");
  EXPECT_EQ(run.exitCode, 0u);
  // No move was even tried, and being excluded does not count as a failure in the exit code.
  EXPECT_EQ(d().controlCallCounts[os::kFsctlMoveFile], 0);
}

}  // namespace
}  // namespace kestrel::testing
