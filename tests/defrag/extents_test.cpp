// Extent queries: fragment counts, lengths, allocated clusters, run lists and FileInfo.
#include "defrag/extents.h"

#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "engine_fixture.h"
#include "platform/files.h"

namespace kestrel {
namespace {

using sim::Extent;
using sim::FileKind;

struct Fragment {
  int64_t startVcn, allocatedLength, vcnSpan, startLcn;
  bool operator==(const Fragment&) const = default;
};

std::vector<Fragment> Plain(const RunList& runs) {
  std::vector<Fragment> plain;
  for (const ClusterRun& r : runs)
    plain.push_back({r.startVcn, r.allocatedLength, r.vcnSpan, r.startLcn});
  return plain;
}

void PrintTo(const Fragment& r, std::ostream* os) {
  *os << "{" << r.startVcn << "," << r.allocatedLength << "," << r.vcnSpan << "," << r.startLcn
      << "}";
}

class ExtentsTest : public EngineTest {
 protected:
  struct Layout {
    const char* name;
    std::vector<Extent> extents;
    FileKind kind;
    int32_t fragments, length, allocated;
    bool virtualRuns;
    int64_t firstLcn;
    std::vector<Fragment> runs;
  };

  void Check(const Layout& c) {
    SCOPED_TRACE(c.name);
    MakeVolume();
    disk().CreateFileWithExtents("f", c.extents, c.kind);
    Volume volume("C:\\");
    EXPECT_EQ(volume.GetFragmentCount("C:\\f"), c.fragments);
    bool virtualRuns = !c.virtualRuns;
    int64_t firstLcn = -7;
    EXPECT_EQ(volume.GetClusterLength("C:\\f", virtualRuns, firstLcn), c.length);
    EXPECT_EQ(virtualRuns, c.virtualRuns);
    EXPECT_EQ(firstLcn, c.firstLcn);
    virtualRuns = !c.virtualRuns;
    firstLcn = -7;
    EXPECT_EQ(volume.GetAllocatedClusters("C:\\f", virtualRuns, firstLcn), c.allocated);
    EXPECT_EQ(virtualRuns, c.virtualRuns);
    EXPECT_EQ(firstLcn, c.firstLcn);
    const RunList runs = volume.GetRuns(std::string("C:\\f"));
    EXPECT_EQ(Plain(runs), c.runs);
    EXPECT_EQ(static_cast<int32_t>(runs.size()), c.fragments);

    FileInfo info;
    EXPECT_TRUE(RefreshFileInfo(&volume, "C:\\f", info));
    EXPECT_EQ(info.path, "C:\\f");
    EXPECT_EQ(info.fragmentCount, c.fragments);
    EXPECT_EQ(info.clusterLength, c.length);
    EXPECT_EQ(info.allocatedClusters, c.allocated);
    EXPECT_EQ(info.hasVirtualRuns, c.virtualRuns);
    EXPECT_EQ(info.firstLcn, c.firstLcn);
    EXPECT_EQ(out(), "");
  }
};

TEST_F(ExtentsTest, LayoutsAreSummarisedAndListed) {
  const Layout layouts[] = {
      {"contiguous",
       {{0, 100, 1000}},
       FileKind::Plain,
       1,
       100,
       100,
       false,
       1000,
       {{0, 100, 100, 1000}}},
      {"extents that continue each other on disk",
       {{0, 10, 1000}, {10, 5, 1010}, {15, 5, 2000}, {20, 7, 2005}},
       FileKind::Plain,
       2,
       27,
       27,
       false,
       1000,
       {{0, 15, 15, 1000}, {15, 12, 12, 2000}}},
      {"fragment lower on disk than the first",
       {{0, 8, 3000}, {8, 8, 500}},
       FileKind::Plain,
       2,
       16,
       16,
       false,
       3000,
       {{0, 8, 8, 3000}, {8, 8, 8, 500}}},
      // Compression units back to back on disk, each with its virtual tail.
      {"compressed, units adjacent",
       {{0, 10, 3000}, {10, 6, -1}, {16, 12, 3010}, {28, 4, -1}, {32, 5, 3022}},
       FileKind::Compressed,
       1,
       37,
       27,
       true,
       3000,
       {{0, 27, 37, 3000}}},
      {"compressed, two fragments",
       {{0, 10, 3000}, {10, 6, -1}, {16, 12, 5000}, {28, 4, -1}},
       FileKind::Compressed,
       2,
       32,
       22,
       true,
       3000,
       {{0, 10, 16, 3000}, {16, 12, 16, 5000}}},
      // A leading hole belongs to the first fragment's span: data that is contiguous is
      // one fragment, however the file begins.
      {"sparse, hole first",
       {{0, 32, -1}, {32, 16, 4000}, {48, 16, -1}, {64, 16, 4016}},
       FileKind::Sparse,
       1,
       80,
       32,
       true,
       4000,
       {{0, 32, 80, 4000}}},
      {"sparse, hole first, data in two places",
       {{0, 16, -1}, {16, 16, 4000}, {32, 16, 6000}},
       FileKind::Sparse,
       2,
       48,
       32,
       true,
       4000,
       {{0, 16, 32, 4000}, {32, 16, 16, 6000}}},
      {"sparse, holes only", {{0, 32, -1}}, FileKind::Sparse, 1, 32, 0, true, 0, {{0, 0, 32, -1}}},
  };
  for (const Layout& layout : layouts) Check(layout);
}

TEST_F(ExtentsTest, FileWithMoreExtentsThanOneAnswerHolds) {
  // 12000 one-cluster extents, contiguous in groups of 100: the seam between the answers
  // (after extent 8192) lies inside a group and must not count as a fragment.
  std::vector<Extent> extents;
  std::vector<Fragment> runs;
  for (int64_t i = 0; i < 12000; ++i) {
    const int64_t lcn = 1000 + i + i / 100;
    extents.push_back({i, 1, lcn});
    if (i % 100 == 0) runs.push_back({i, 100, 100, lcn});
  }
  Check({"12000 extents", extents, FileKind::Plain, 120, 12000, 12000, false, 1000, runs});
  // Each query takes two answers.
  EXPECT_EQ(calls(os::kFsctlGetRetrievalPointers), 2 * 4 + 2 * 3);
}

TEST_F(ExtentsTest, SeamBetweenAnswersIsAFragmentWhenTheClustersJump) {
  std::vector<Extent> extents;
  for (int64_t i = 0; i < 8192; ++i) extents.push_back({i, 1, 1000 + i});
  extents.push_back({8192, 1, 20000});
  disk().CreateFileWithExtents("f", extents);
  Volume volume("C:\\");
  EXPECT_EQ(volume.GetFragmentCount("C:\\f"), 2);
  EXPECT_EQ(Plain(volume.GetRuns(std::string("C:\\f"))),
            (std::vector<Fragment>{{0, 8192, 8192, 1000}, {8192, 1, 1, 20000}}));
}

TEST_F(ExtentsTest, FilesWithoutClustersHaveNothingToWorkOn) {
  disk().CreateResidentFile("resident");
  disk().WriteFile("empty", 0);
  Volume volume("C:\\");
  for (const char* path : {"C:\\resident", "C:\\empty"}) {
    SCOPED_TRACE(path);
    FileInfo info;
    EXPECT_FALSE(RefreshFileInfo(&volume, path, info));
    EXPECT_EQ(info.fragmentCount, 1);
    EXPECT_EQ(info.clusterLength, 0);
    EXPECT_EQ(info.allocatedClusters, 0);
    EXPECT_EQ(info.firstLcn, 0);
    EXPECT_TRUE(volume.GetRuns(std::string(path)).empty());
  }
  FileInfo info;
  EXPECT_FALSE(RefreshFileInfo(&volume, "C:\\missing", info));
  EXPECT_EQ(info.fragmentCount, kFileUnusable);
  EXPECT_EQ(info.allocatedClusters, kFileUnusable);
}

TEST_F(ExtentsTest, OutParametersAreResetByEachCall) {
  disk().CreateFileWithExtents("sparse", {{0, 16, -1}, {16, 16, 2000}}, FileKind::Sparse);
  Volume volume("C:\\");
  bool virtualRuns = false;
  int64_t firstLcn = 0;
  EXPECT_EQ(volume.GetClusterLength("C:\\sparse", virtualRuns, firstLcn), 32);
  EXPECT_TRUE(virtualRuns);
  EXPECT_EQ(firstLcn, 2000);
  EXPECT_EQ(volume.GetAllocatedClusters("C:\\missing", virtualRuns, firstLcn), kFileUnusable);
  EXPECT_FALSE(virtualRuns);
  EXPECT_EQ(firstLcn, 0);
}

TEST_F(ExtentsTest, GetFragmentCountFollowsTheFilesDriveAndMarksTheBitmapStale) {
  sim::VolumeConfig other;
  other.letter = 'D';
  machine().fileSystem().AddVolume(other).WriteFile("f", 5);
  Volume volume("C:\\");
  ASSERT_TRUE(volume.ReadBitmap());
  ASSERT_FALSE(volume.bitmapStale);
  EXPECT_EQ(volume.GetFragmentCount("d:\\f"), 1);
  EXPECT_EQ(volume.driveIndex, 3);
  EXPECT_EQ(volume.driveLetter, "d");
  EXPECT_STREQ(volume.devicePath, "\\\\.\\D:");
  EXPECT_TRUE(volume.bitmapStale);
  EXPECT_EQ(machine().kernel().OpenHandlesOnVolume('C'), 0u);
  EXPECT_EQ(machine().kernel().OpenHandlesOnVolume('D'), 1u);
  EXPECT_THROW(volume.GetFragmentCount("?:\\f"), IllegalDriveError);
}

TEST_F(ExtentsTest, PendingQueriesAreWaitedFor) {
  MakeFile("f", {{1000, 10}, {2000, 10}, {3000, 10}});
  Volume volume("C:\\");
  disk().InjectPending(os::kFsctlGetRetrievalPointers, true, 4);
  EXPECT_EQ(volume.GetFragmentCount("C:\\f"), 3);
  bool virtualRuns;
  int64_t firstLcn;
  EXPECT_EQ(volume.GetClusterLength("C:\\f", virtualRuns, firstLcn), 30);
  EXPECT_EQ(volume.GetAllocatedClusters("C:\\f", virtualRuns, firstLcn), 30);
  // A complete answer after a wait still closes the last fragment.
  EXPECT_EQ(Plain(volume.GetRuns(std::string("C:\\f"))),
            (std::vector<Fragment>{{0, 10, 10, 1000}, {10, 10, 10, 2000}, {20, 10, 10, 3000}}));
  EXPECT_EQ(out(), "");
}

TEST_F(ExtentsTest, PendingQueryThatFailsIsReported) {
  std::vector<Extent> extents;
  for (int64_t i = 0; i < 9000; ++i) extents.push_back({i, 1, 1000 + 2 * i});
  disk().CreateFileWithExtents("f", extents);
  Volume volume("C:\\");
  disk().InjectPending(os::kFsctlGetRetrievalPointers);
  disk().InjectStatus(os::kFsctlGetRetrievalPointers, os::kStatusInvalidDeviceRequest);
  ClearChannels();
  EXPECT_EQ(volume.GetFragmentCount("C:\\f"), kFileUnusable);
  EXPECT_EQ(out(), "Enumerate file clusters: ");
  EXPECT_EQ(debug(), "STATUS_INVALID_DEVICE_REQUEST\n");

  // The run list keeps the fragments completed before the failure: the first answer
  // (8192 fragments) arrives, the second fails after its wait.
  bool virtualRuns;
  int64_t firstLcn;
  ASSERT_EQ(volume.GetClusterLength("C:\\f", virtualRuns, firstLcn), 9000);
  os::Handle file = volume.OpenFileForQuery("C:\\f");
  disk().beforeControlCall = [&, n = 0](uint32_t code, const void*) mutable {
    if (code == os::kFsctlGetRetrievalPointers && ++n == 2) {
      disk().InjectPending(os::kFsctlGetRetrievalPointers);
      disk().InjectStatus(os::kFsctlGetRetrievalPointers, os::kStatusBufferTooSmall);
    }
  };
  ClearChannels();
  EXPECT_EQ(volume.GetRuns(file).size(), 8191u);  // the 8192nd was still open
  EXPECT_EQ(out(), "Enumerate file clusters: ");
  EXPECT_EQ(debug(), "STATUS_BUFFER_TOO_SMALL\n");
  os::CloseHandle(file);
}

// The numbers in an answer come from the file system: absurd ones wrap round in the
// cluster arithmetic rather than overflow it (found by fuzzing the extent answers).
TEST_F(EngineTest, AnswerWithAbsurdNumbersWrapsRound) {
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  disk().CreateFileWithExtents("f", {{0, 4, 100}});
  disk().answerControlCall =
      [](uint32_t code, const void*, uint32_t, void* output, uint32_t,
         uintptr_t& information) -> std::optional<sim::SimVolume::MadeUpAnswer> {
    if (code != os::kFsctlGetRetrievalPointers) return std::nullopt;
    // The second extent begins where the first one's wrapped end lies: one fragment.
    const uint32_t count = 2;
    const int64_t startingVcn = 0;
    const os::RetrievalExtent extents[2] = {{kMost, kMost}, {kMost, -2}};
    auto* bytes = static_cast<uint8_t*>(output);
    std::memset(bytes, 0, os::kRetrievalHeaderSize);
    std::memcpy(bytes, &count, sizeof count);
    std::memcpy(bytes + 8, &startingVcn, sizeof startingVcn);
    std::memcpy(bytes + os::kRetrievalHeaderSize, extents, sizeof extents);
    information = os::kRetrievalHeaderSize + sizeof extents;
    return sim::SimVolume::MadeUpAnswer{os::kStatusSuccess};
  };
  Volume volume("C:\\");
  EXPECT_EQ(volume.GetFragmentCount("C:\\f"), 1);
  bool virtualRuns = true;
  int64_t firstLcn = 0;
  EXPECT_EQ(volume.GetAllocatedClusters("C:\\f", virtualRuns, firstLcn), -1);  // low 32 bits
  EXPECT_EQ(firstLcn, kMost);
  const RunList runs = volume.GetRuns(std::string("C:\\f"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].allocatedLength, kMost);
  EXPECT_EQ(runs[0].vcnSpan, kMost);
}

}  // namespace
}  // namespace kestrel
