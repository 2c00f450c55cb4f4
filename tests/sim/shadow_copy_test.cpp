// The snapshot provider: a block of 16 KB (four clusters of 4 KB) in use when the latest
// snapshot was taken is copied into the shadow storage the first time it is written.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/sim/volume_fixture.h"

namespace kestrel::sim {
namespace {

class ShadowCopyTest : public VolumeTest {};

TEST_F(ShadowCopyTest, ABlockInUseAtTheSnapshotIsCopiedAtItsFirstWriteOnly) {
  // Clusters 0-15 are reserved; "old" takes 16-21 (blocks 4 and 5, half of 5).
  volume.WriteFile("old", 6);
  EXPECT_EQ(volume.shadowStorage().bytes, 0u);  // no snapshot, nothing kept
  volume.TakeSnapshot();
  EXPECT_EQ(volume.SnapshotCount(), 1);

  volume.DeleteFile("old");
  volume.WriteFile("new", 6);  // the same clusters, written again: blocks 4 and 5
  EXPECT_EQ(volume.shadowStorage().bytes, 2u * 16384);
  volume.DeleteFile("new");
  volume.WriteFile("again", 6);  // already copied: free of charge
  EXPECT_EQ(volume.shadowStorage().bytes, 2u * 16384);
  volume.WriteFile("beyond", 8);  // 22-29: the rest of block 5 (copied), 6 and 7 (were free)
  EXPECT_EQ(volume.shadowStorage().bytes, 2u * 16384);
  EXPECT_EQ(volume.shadowStorage().bytesForMoves, 0u);

  // A move into clusters whose block was in use at the snapshot: copied, and counted as
  // the move's cost; a move into blocks that were free costs nothing.
  volume.WriteFile("moved", 4);  // 30-33
  volume.TakeSnapshot();         // blocks 4 to 8 are kept now
  const os::Handle device = OpenDevice();
  const os::Handle file = OpenFile("C:\\moved");
  ASSERT_EQ(Move(device, file, 0, 40, 4), os::kStatusSuccess);  // block 10: free
  EXPECT_EQ(volume.shadowStorage().bytesForMoves, 0u);
  ASSERT_EQ(Move(device, file, 0, 30, 4), os::kStatusSuccess);  // blocks 7 and 8: kept
  EXPECT_EQ(volume.shadowStorage().bytesForMoves, 2u * 16384);
  EXPECT_EQ(volume.shadowStorage().bytes, 4u * 16384);
  EXPECT_EQ(volume.shadowStorage().bytesMoved, 2u * 4 * 4096);
  os::CloseHandle(file);
  os::CloseHandle(device);
}

}  // namespace
}  // namespace kestrel::sim
