// Moving a range of a file's clusters and judging the outcome.
#include <cstring>

#include "engine_fixture.h"
#include "platform/files.h"

namespace kestrel {
namespace {

using MoveSegmentTest = EngineTest;

TEST_F(MoveSegmentTest, MovedDataKeepsItsContent) {
  MakeFile("f", {{1000, 10}, {2000, 10}});
  const sim::FileContent content = disk().Content("f");
  Volume volume("C:\\");
  EXPECT_EQ(volume.MoveSegment("C:\\f", 0, 500, 20), 1);
  EXPECT_EQ(disk().Extents("f"), (std::vector<sim::Extent>{{0, 20, 500}}));
  EXPECT_EQ(disk().Content("f"), content);
  EXPECT_TRUE(volume.bitmapStale);
  EXPECT_EQ(disk().CheckConsistency(), "");

  // A later range moves without the first-cluster check.
  EXPECT_EQ(volume.MoveSegment("C:\\f", 10, 3000, 10), 1);
  EXPECT_EQ(disk().Content("f"), content);
  EXPECT_EQ(machine().kernel().OpenHandlesOnVolume('C'), 1u);  // the file handles are closed
}

TEST_F(MoveSegmentTest, TheRequestCarriesTheRangeAndTheFileHandle) {
  MakeFile("f", {{1000, 10}, {2000, 10}});
  Volume volume("C:\\");
  os::MoveFileData seen{};
  disk().beforeControlCall = [&](uint32_t code, const void* input) {
    if (code == os::kFsctlMoveFile) std::memcpy(&seen, input, sizeof seen);
  };
  EXPECT_EQ(volume.MoveSegment("C:\\f", 10, 4000, 10), 1);
  EXPECT_EQ(seen.StartingVcn, 10);
  EXPECT_EQ(seen.StartingLcn, 4000);
  EXPECT_EQ(seen.ClusterCount, 10u);
  EXPECT_TRUE(os::IsValid(seen.FileHandle));
  EXPECT_NE(seen.FileHandle, volume.volumeHandle);
}

TEST_F(MoveSegmentTest, Results) {
  struct Case {
    const char* name;
    int64_t startVcn, target;
    uint32_t count;
    bool inject;  // answer `status` without moving anything
    os::NtStatus status;
    int32_t result;
  } cases[] = {
      {"target taken", 0, 1500, 20, false, 0, kTargetRefused},
      {"target outside the volume", 0, 1 << 20, 20, false, 0, kTargetRefused},
      {"range outside the file", 15, 500, 20, false, 0, kTargetRefused},
      {"refused as committed", 10, 500, 10, true, os::kStatusAlreadyCommitted, kTargetRefused},
      {"other failure of a later range", 10, 500, 10, true, os::kStatusInvalidDeviceRequest, 0},
      {"reported success, file elsewhere", 0, 500, 20, true, os::kStatusSuccess, 0},
      {"reported success of a later range", 10, 500, 10, true, os::kStatusSuccess, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeVolume();
    MakeFile("f", {{1000, 10}, {2000, 10}});
    disk().AllocateClusters(1500, 1);
    Volume volume("C:\\");
    if (c.inject) disk().InjectStatus(os::kFsctlMoveFile, c.status);
    EXPECT_EQ(volume.MoveSegment("C:\\f", c.startVcn, c.target, c.count), c.result);
    EXPECT_EQ(disk().CheckConsistency(), "");
  }

  MakeVolume();
  Volume volume("C:\\");
  EXPECT_EQ(volume.MoveSegment("C:\\missing", 0, 500, 20), 0);
}

TEST_F(MoveSegmentTest, RefusedTargetMarksTheCopyStaleOnlyWhenItShowsTheTargetTaken) {
  MakeFile("f", {{1000, 10}, {2000, 10}});
  disk().AllocateClusters(1510, 1);
  Volume volume("C:\\");
  // Our copy shows 1510 taken.
  EXPECT_EQ(volume.MoveSegment("C:\\f", 0, 1500, 20), kTargetRefused);
  EXPECT_TRUE(volume.bitmapStale);

  // Taken behind our back: the copy still shows the target free.
  ASSERT_TRUE(volume.ReadBitmap());
  disk().AllocateClusters(600, 1);
  EXPECT_EQ(volume.MoveSegment("C:\\f", 0, 590, 20), kTargetRefused);
  EXPECT_FALSE(volume.bitmapStale);
}

TEST_F(MoveSegmentTest, MoveReopensAClosedVolume) {
  MakeFile("f", {{1000, 10}});
  Volume volume("C:\\");
  volume.CloseVolume();
  EXPECT_EQ(volume.MoveSegment("C:\\f", 0, 500, 10), 1);
  EXPECT_TRUE(os::IsValid(volume.volumeHandle));
}

TEST_F(MoveSegmentTest, PendingMoveIsWaitedFor) {
  MakeFile("f", {{1000, 10}});
  Volume volume("C:\\");
  disk().InjectPending(os::kFsctlMoveFile);
  EXPECT_EQ(volume.MoveSegment("C:\\f", 0, 500, 10), 1);
  EXPECT_EQ(disk().Extents("f"), (std::vector<sim::Extent>{{0, 10, 500}}));
}

}  // namespace
}  // namespace kestrel
