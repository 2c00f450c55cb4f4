// Compacting a fragmented file run by run into the free space there is.
#include <cstring>
#include <limits>
#include <optional>

#include "defrag/relocation.h"
#include "engine_fixture.h"

namespace kestrel {
namespace {

class CompactionTest : public EngineTest {
 protected:
  // Lays out a volume whose free space is `free` and whose file `name` has the given
  // fragments, and builds the volume object and the file's record.
  FileInfo PrepareExtents(const std::string& name, const std::vector<sim::Extent>& extents,
                          std::vector<std::pair<int64_t, int64_t>> free,
                          sim::FileKind kind = sim::FileKind::Plain) {
    for (const sim::Extent& e : extents)
      if (e.lcn >= 0) free.push_back({e.lcn, e.length});
    LeaveFree(free);
    disk().CreateFileWithExtents(name, extents, kind);
    content_ = disk().Content(name);
    volume_.emplace("C:\\");
    FileInfo info;
    RefreshFileInfo(&*volume_, "C:\\" + name, info);
    ClearChannels();
    return info;
  }
  // A plain file of consecutive fragments {lcn, length}.
  FileInfo Prepare(const std::string& name, const std::vector<std::pair<int64_t, int64_t>>& pieces,
                   const std::vector<std::pair<int64_t, int64_t>>& free) {
    std::vector<sim::Extent> extents;
    int64_t vcn = 0;
    for (const auto& [lcn, length] : pieces) {
      extents.push_back({vcn, length, lcn});
      vcn += length;
    }
    return PrepareExtents(name, extents, free);
  }
  // A new machine; the volume object of the old one goes first.
  void Fresh() {
    volume_.reset();
    MakeVolume();
  }
  int32_t Compact(const FileInfo& info) {
    return CompactNonCompressedFragmentedFile(&*volume_, info).Process();
  }
  void ExpectIntact(const std::string& name) {
    EXPECT_EQ(disk().Content(name), content_);
    EXPECT_EQ(disk().CheckConsistency(), "");
  }
  Volume& volume() { return *volume_; }

 private:
  std::optional<Volume> volume_;
  sim::FileContent content_;
};

// The two strategies as the worker runs them, again and again, on a sparse file whose data
// is contiguous but begins after a hole: moved lower once, then left where it is.
TEST_F(CompactionTest, ASparseFileThatBeginsWithAHoleIsDoneOnceItsDataIsContiguous) {
  FileInfo info = PrepareExtents("s", {{0, 16, -1}, {16, 32, 5000}}, {{16, 2000}, {5048, 3000}},
                                 sim::FileKind::Sparse);
  EXPECT_EQ(info.fragmentCount, 1);
  std::vector<int64_t> places;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(RefreshFileInfo(&volume(), "C:\\s", info));
    if (MoveFileLower(&volume(), info).Process() == 0) Compact(info);
    places.push_back(disk().Extents("s")[1].lcn);
  }
  EXPECT_EQ(places, (std::vector<int64_t>{16, 16, 16}));
  ExpectIntact("s");
}

TEST_F(CompactionTest, WholeFileGoesToTheLowestRunAnywhereWhenNothingIsFreeBelowIt) {
  const FileInfo info = Prepare("g", {{20, 5}, {30, 5}, {40, 5}}, {{8000, 200}});
  EXPECT_EQ(MoveFileLower(&volume(), info).Process(), 0);
  ClearChannels();
  EXPECT_EQ(Compact(info), 1);
  EXPECT_EQ(out(),
            "C:\\g - start = 0, to 8000, length 15\n"
            "Defragmented file C:\\g\n");
  EXPECT_EQ(debug().rfind("In CompactNonCompressedFragmentedFile::Process\n", 0), 0u);
  EXPECT_EQ(calls(os::kFsctlMoveFile), 1);
  EXPECT_EQ(disk().Extents("g"), (std::vector<sim::Extent>{{0, 15, 8000}}));
  ExpectIntact("g");
}

TEST_F(CompactionTest, SmallFreeRunsTakeAsManyFragmentsAsFitInVcnOrder) {
  // No run holds the file; the largest is 12 clusters. The first fragment (10) fits alone
  // but not with the second (8), so it stays; the second and third (8 + 3) go together.
  // The next pass puts the last two (5 + 4) into the 9-cluster run.
  const FileInfo info = Prepare("h", {{1000, 10}, {1100, 8}, {1200, 3}, {1300, 5}, {1400, 4}},
                                {{3000, 12}, {4000, 9}});
  EXPECT_EQ(Compact(info), 1);
  EXPECT_EQ(out(),
            "C:\\h - start = 10, to 3000, length 11\n"
            "C:\\h - start = 21, to 4000, length 9\n"
            "Fragments now = 3  - used to have 5 fragments\n");
  EXPECT_EQ(disk().Extents("h"),
            (std::vector<sim::Extent>{{0, 10, 1000}, {10, 11, 3000}, {21, 9, 4000}}));
  ExpectIntact("h");
}

TEST_F(CompactionTest, BigLeadingFragmentsOfAManyFragmentFileStayPut) {
  // 12 fragments, 100 clusters: the first two hold 30 each, more than a tenth.
  std::vector<std::pair<int64_t, int64_t>> pieces = {{1000, 30}, {1100, 30}};
  for (int64_t i = 0; i < 10; ++i) pieces.push_back({1200 + 10 * i, 4});
  const FileInfo info = Prepare("k", pieces, {{5000, 500}});
  EXPECT_EQ(Compact(info), 1);
  EXPECT_EQ(out(),
            "C:\\k - start = 60, to 5000, length 40\n"
            "Fragments now = 3  - used to have 12 fragments\n");
  EXPECT_EQ(disk().Extents("k"),
            (std::vector<sim::Extent>{{0, 30, 1000}, {30, 30, 1100}, {60, 40, 5000}}));
  ExpectIntact("k");
}

TEST_F(CompactionTest, RefusedTargetEndsTheRunWithThreeLines) {
  const FileInfo info = Prepare("g", {{20, 5}, {30, 5}, {40, 5}}, {{8000, 200}});
  disk().beforeControlCall = [&](uint32_t code, const void*) {
    if (code == os::kFsctlMoveFile) disk().AllocateClusters(8000, 1);
  };
  EXPECT_EQ(Compact(info), 1);
  EXPECT_EQ(out(),
            "C:\\g - start = 0, to 8000, length 15\n"
            "couldn't move segment\n"
            "couldn't compact segment in C:\\g, start Vcn=0 , length 15\n"
            "Fragments = 3\n");
  EXPECT_EQ(calls(os::kFsctlMoveFile), 1);
  ExpectIntact("g");
}

TEST_F(CompactionTest, CompressedFileOfThirtySevenClustersLooksForFortyEight) {
  // A 40-cluster run would hold the 27 clusters on disk, but not three compression units.
  const FileInfo info =
      PrepareExtents("m", {{0, 10, 1000}, {10, 6, -1}, {16, 12, 2000}, {28, 4, -1}, {32, 5, 3000}},
                     {{500, 40}, {6000, 48}}, sim::FileKind::Compressed);
  ASSERT_TRUE(info.hasVirtualRuns);
  ASSERT_EQ(info.clusterLength, 37);
  EXPECT_EQ(Compact(info), 1);
  EXPECT_EQ(out(),
            "C:\\m - start = 0, to 6000, length 27\n"
            "Defragmented file C:\\m\n");
  ExpectIntact("m");
}

TEST_F(CompactionTest, CompressedSegmentMovesItsVcnSpanThenWaitsForTheClusterAfterItsData) {
  // No run of 48: the largest run holds exactly the 27 clusters on disk. The request covers
  // all 37 VCNs; the cluster after the moved data (6027) belongs to another program, so
  // the wait for it runs out. 6037, just after the span, is free.
  const FileInfo info =
      PrepareExtents("m", {{0, 10, 1000}, {10, 6, -1}, {16, 12, 2000}, {28, 4, -1}, {32, 5, 3000}},
                     {{6000, 27}, {6037, 1}}, sim::FileKind::Compressed);
  uint32_t moved = 0;
  disk().beforeControlCall = [&](uint32_t code, const void* input) {
    if (code != os::kFsctlMoveFile) return;
    os::MoveFileData data;
    std::memcpy(&data, input, sizeof data);
    moved = data.ClusterCount;
  };
  const uint64_t before = nowMs();
  EXPECT_EQ(Compact(info), 1);
  EXPECT_EQ(moved, 37u);
  EXPECT_EQ(nowMs() - before, 6000u);
  EXPECT_EQ(out(),
            "C:\\m - start = 0, to 6000, length 27\n"
            "WWWWWWWWWWWW\n"
            "Defragmented file C:\\m\n");
  ExpectIntact("m");
}

TEST_F(CompactionTest, ResultsWhenThereIsNothingToDo) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> pieces, free;
    int32_t result;
  } cases[] = {
      {"one fragment", {{1000, 10}}, {{5000, 100}}, 0},
      {"no free cluster", {{1000, 10}, {2000, 10}}, {}, 0},
      {"first fragment too big, nothing joined", {{1000, 10}, {2000, 10}}, {{5000, 5}}, 0},
      {"lone last fragment", {{1000, 4}, {2000, 3}}, {{5000, 5}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const FileInfo info = Prepare("n", c.pieces, c.free);
    EXPECT_EQ(Compact(info), c.result);
    EXPECT_EQ(calls(os::kFsctlMoveFile), 0);
    EXPECT_EQ(out(), "");
  }

  // A file without clusters, or one that is gone, counts as done.
  Fresh();
  disk().CreateResidentFile("r");
  Volume volume("C:\\");
  FileInfo info;
  info.path = "C:\\r";
  EXPECT_EQ(CompactNonCompressedFragmentedFile(&volume, info).Process(), 1);
  info.path = "C:\\gone";
  EXPECT_EQ(CompactNonCompressedFragmentedFile(&volume, info).Process(), 1);
  EXPECT_EQ(calls(os::kFsctlMoveFile), 0);
}

TEST_F(CompactionTest, BaseStrategyDoesNothing) {
  Volume volume("C:\\");
  RelocationStrategy strategy(&volume, FileInfo{});
  EXPECT_EQ(strategy.Process(), 0);
}

// Run lengths from an answer with absurd numbers wrap round when fragments are joined,
// instead of overflowing; whatever the engine then asks, the file system keeps the volume
// sound (found by fuzzing the extent answers).
TEST_F(EngineTest, AbsurdRunLengthsWrapRoundWhenJoined) {
  MakeFile("f", {{1000, 30}, {2000, 10}});
  const sim::FileContent content = disk().Content("f");
  disk().answerControlCall =
      [](uint32_t code, const void*, uint32_t, void* output, uint32_t,
         uintptr_t& information) -> std::optional<sim::SimVolume::MadeUpAnswer> {
    if (code != os::kFsctlGetRetrievalPointers) return std::nullopt;
    // The second fragment's length comes out as the largest a length can be.
    const uint32_t count = 2;
    const int64_t startingVcn = 0;
    const os::RetrievalExtent extents[2] = {{30, 1000},
                                            {std::numeric_limits<int64_t>::min() + 29, 2000}};
    auto* bytes = static_cast<uint8_t*>(output);
    std::memset(bytes, 0, os::kRetrievalHeaderSize);
    std::memcpy(bytes, &count, sizeof count);
    std::memcpy(bytes + 8, &startingVcn, sizeof startingVcn);
    std::memcpy(bytes + os::kRetrievalHeaderSize, extents, sizeof extents);
    information = os::kRetrievalHeaderSize + sizeof extents;
    return sim::SimVolume::MadeUpAnswer{os::kStatusSuccess};
  };
  Volume volume("C:\\");
  FileInfo info;
  ASSERT_TRUE(RefreshFileInfo(&volume, "C:\\f", info));
  ASSERT_EQ(volume.GetRuns(std::string("C:\\f")).size(), 2u);
  CompactNonCompressedFragmentedFile(&volume, info).Process();
  disk().answerControlCall = nullptr;
  EXPECT_EQ(disk().CheckConsistency(), "");
  EXPECT_EQ(disk().Content("f"), content);
}

}  // namespace
}  // namespace kestrel
