// The control calls of the simulated volumes: answers, partial answers, moves, refusals and
// injected faults.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/sim/kernel/kernel.h"
#include "tests/sim/volume_fixture.h"

namespace kestrel::sim {
namespace {

using Extents = std::vector<Extent>;

// The volume device is opened before each test and serves as the handle for the control calls.
// Call, Move and QueryExtents leave their completion in the fixture's shared io block, so a test
// has to check io before it makes the next call.
class ControlCalls : public VolumeTest {
 protected:
  void SetUp() override {
    device = OpenDevice();
    ASSERT_TRUE(os::IsValid(device));
  }
  bool Signalled(os::Handle handle) { return machine.kernel().Lookup(handle)->IsSignaled(); }

  os::Handle device = nullptr;
};

TEST_F(ControlCalls, NtfsVolumeDataDescribesTheVolume) {
  volume.WriteFile("a", 30);
  os::NtfsVolumeData data{};
  ASSERT_EQ(Call(device, os::kFsctlGetNtfsVolumeData, nullptr, 0, &data, sizeof data),
            os::kStatusSuccess);
  EXPECT_EQ(io.Status, os::kStatusSuccess);
  EXPECT_EQ(io.Information, sizeof data);
  EXPECT_EQ(data.TotalClusters, 1000);
  EXPECT_EQ(data.FreeClusters, volume.FreeClusterCount());
  EXPECT_EQ(data.MftZoneStart, 100);
  EXPECT_EQ(data.MftZoneEnd, 199);
  EXPECT_EQ(data.BytesPerCluster, 4096u);

  // One byte less than the 96 of the structure: this call gives no partial answer, unlike the
  // bitmap and extent queries, which fill what fits and report an overflow.
  EXPECT_EQ(Call(device, os::kFsctlGetNtfsVolumeData, nullptr, 0, &data, 95),
            os::kStatusBufferTooSmall);
  EXPECT_EQ(io.Status, os::kStatusBufferTooSmall);
  os::Handle file = OpenFile("C:\\a");
  EXPECT_EQ(Call(file, os::kFsctlGetNtfsVolumeData, nullptr, 0, &data, sizeof data),
            os::kStatusInvalidParameter);
}

TEST_F(ControlCalls, AFatVolumeHasNoNtfsDataButABitmap) {
  machine.fileSystem().AddVolume({.letter = 'E', .totalClusters = 100, .ntfs = false});
  os::Handle fat = OpenDevice("\\\\.\\E:");
  ASSERT_TRUE(os::IsValid(fat));
  os::NtfsVolumeData data{};
  EXPECT_EQ(Call(fat, os::kFsctlGetNtfsVolumeData, nullptr, 0, &data, sizeof data),
            os::kStatusInvalidDeviceRequest);
  // A 16-byte header and 13 bytes for 100 bits make 29 bytes, so the answer fits and the status is
  // plain success, not overflow.
  uint8_t bitmap[64] = {};
  os::StartingLcnInput from{0};
  EXPECT_EQ(Call(fat, os::kFsctlGetVolumeBitmap, &from, sizeof from, bitmap, sizeof bitmap),
            os::kStatusSuccess);
  EXPECT_EQ(reinterpret_cast<os::VolumeBitmapBuffer*>(bitmap)->BitmapSize, 100);
}

// The start is rounded down to a multiple of eight so that the map begins on a whole byte: 13
// becomes 8, leaving 1000 - 8 = 992 bits, or 124 bytes behind the 16-byte header.
TEST_F(ControlCalls, TheBitmapStartsAtTheRoundedDownLcnAndReportsTheWholeRest) {
  volume.CreateFileWithExtents("a", {{0, 3, 21}, {3, 5, 40}});
  volume.AllocateClusters(997, 3);
  std::vector<uint8_t> out(16 + 200, 0xAB);
  os::StartingLcnInput from{13};
  ASSERT_EQ(Call(device, os::kFsctlGetVolumeBitmap, &from, sizeof from, out.data(), 16 + 124),
            os::kStatusSuccess);
  auto* bitmap = reinterpret_cast<os::VolumeBitmapBuffer*>(out.data());
  EXPECT_EQ(bitmap->StartingLcn, 8);
  EXPECT_EQ(bitmap->BitmapSize, 992);
  EXPECT_EQ(io.Information, 16u + 124u);
  for (int64_t lcn = 8; lcn < 1000; ++lcn) {
    // Bits count from the lowest of each byte, relative to the rounded start: LCN 21 is bit 13,
    // which is bit 5 of byte 1.
    int64_t bit = lcn - 8;
    ASSERT_EQ((bitmap->Buffer[bit / 8] >> (bit % 8)) & 1, volume.IsInUse(lcn) ? 1 : 0) << lcn;
  }

  // What does not fit is left out, and the answer says so.
  std::fill(out.begin(), out.end(), 0xAB);
  ASSERT_EQ(Call(device, os::kFsctlGetVolumeBitmap, &from, sizeof from, out.data(), 16 + 10),
            os::kStatusBufferOverflow);
  // The size still counts all 992 bits although only 80 were delivered; a caller learns from it
  // how much is left and could ask again from LCN 88.
  EXPECT_EQ(bitmap->BitmapSize, 992);
  EXPECT_EQ(io.Status, os::kStatusBufferOverflow);
  EXPECT_EQ(io.Information, 26u);
  EXPECT_EQ(bitmap->Buffer[0], 0xFF);  // 8-15 reserved
  EXPECT_EQ(bitmap->Buffer[10], 0xAB);
}

TEST_F(ControlCalls, BadBitmapRequestsAreRefused) {
  uint8_t out[64];
  // Each row breaks one rule and keeps the others: 1000 is the first LCN past the volume, 4 bytes
  // are half the start LCN, and 15 bytes are one short of the answer's header.
  struct Case {
    int64_t start;
    uint32_t inputLength, outputLength;
    os::NtStatus want;
  } cases[] = {
      {1000, 8, 64, os::kStatusInvalidParameter},
      {-1, 8, 64, os::kStatusInvalidParameter},
      {0, 4, 64, os::kStatusInvalidParameter},
      {0, 8, 15, os::kStatusBufferTooSmall},
  };
  for (const Case& c : cases) {
    os::StartingLcnInput from{c.start};
    EXPECT_EQ(Call(device, os::kFsctlGetVolumeBitmap, &from, c.inputLength, out, c.outputLength),
              c.want)
        << c.start << " " << c.inputLength << " " << c.outputLength;
    EXPECT_EQ(io.Status, c.want);
  }
}

TEST_F(ControlCalls, ExtentAnswersBeginWithTheExtentHoldingTheVcn) {
  volume.CreateFileWithExtents("f", {{0, 5, 300}, {5, 5, 400}, {10, 5, 500}, {15, 5, 600}});
  os::Handle file = OpenFile("C:\\f");

  // VCN 7 lies inside the extent of VCNs 5 to 9, so the answer starts at 5 and gives that extent
  // whole, not clipped at 7.
  ExtentAnswer middle = QueryExtents(file, 7);
  EXPECT_EQ(middle.status, os::kStatusSuccess);
  EXPECT_EQ(middle.startingVcn, 5);
  EXPECT_EQ(middle.extents, (Extents{{5, 5, 400}, {10, 5, 500}, {15, 5, 600}}));
  EXPECT_EQ(io.Information, 16u + 3 * 16u);

  // The eight spare bytes are half an extent entry; only whole entries are returned, and the
  // overflow status tells the caller to ask again from the VCN after the last one, here 5 + 5 =
  // 10.
  ExtentAnswer first = QueryExtents(file, 0, 16 + 2 * 16 + 8);  // room for two
  EXPECT_EQ(first.status, os::kStatusBufferOverflow);
  EXPECT_EQ(first.extents, (Extents{{0, 5, 300}, {5, 5, 400}}));
  ExtentAnswer rest = QueryExtents(file, 10, 16 + 2 * 16);
  EXPECT_EQ(rest.status, os::kStatusSuccess);
  EXPECT_EQ(rest.extents, (Extents{{10, 5, 500}, {15, 5, 600}}));

  EXPECT_EQ(QueryExtents(file, 19).extents, (Extents{{15, 5, 600}}));
  EXPECT_EQ(QueryExtents(file, 20).status, os::kStatusEndOfFile);
  EXPECT_EQ(QueryExtents(file, -1).status, os::kStatusInvalidParameter);
  // The smallest usable buffer is the 16-byte header plus one entry of 16 bytes; 31 is one byte
  // short of it.
  EXPECT_EQ(QueryExtents(file, 0, 31).status, os::kStatusBufferTooSmall);
}

TEST_F(ControlCalls, ResidentFilesHaveNoExtentsAndVirtualRunsShowAsMinusOne) {
  volume.CreateResidentFile("small");
  // Each 16-cluster unit is a stored part followed by a virtual run with LCN -1: 9 + 7 and 3 + 13.
  // LCN 309 directly follows the first run on disk, but the virtual run between them in VCN order
  // keeps the extents apart.
  volume.CreateFileWithExtents("packed", {{0, 9, 300}, {9, 7, -1}, {16, 3, 309}, {19, 13, -1}},
                               FileKind::Compressed);
  EXPECT_EQ(QueryExtents(OpenFile("C:\\small"), 0).status, os::kStatusEndOfFile);
  EXPECT_EQ(io.Status, os::kStatusEndOfFile);
  ExtentAnswer packed = QueryExtents(OpenFile("C:\\packed"), 0);
  EXPECT_EQ(packed.status, os::kStatusSuccess);
  EXPECT_EQ(packed.extents, volume.Extents("packed"));
}

TEST_F(ControlCalls, LongExtentListsComeInSeveralAnswers) {
  Machine& m = Machine::Reset(5);
  SimVolume& big = m.fileSystem().AddVolume({.letter = 'D', .totalClusters = 1 << 16});
  Extents scattered;
  // Single clusters at every second LCN, from 16 to 20014, so that no two neighbours can be joined
  // into one extent.
  for (int64_t i = 0; i < 10000; ++i) scattered.push_back({i, 1, 16 + 2 * i});
  big.CreateFileWithExtents("many", scattered);
  os::Handle file = OpenFile("D:\\many");

  ExtentAnswer first = QueryExtents(file, 0);
  EXPECT_EQ(first.status, os::kStatusBufferOverflow);
  ASSERT_EQ(first.extents.size(), 8192u);
  // Each extent is one cluster long, so the next VCN is the last one plus 1: 8191 + 1 = 8192. The
  // second answer brings the remaining 1808.
  ExtentAnswer second = QueryExtents(file, first.extents.back().vcn + 1);
  EXPECT_EQ(second.status, os::kStatusSuccess);
  EXPECT_EQ(second.startingVcn, 8192);
  Extents all = first.extents;
  all.insert(all.end(), second.extents.begin(), second.extents.end());
  EXPECT_EQ(all, scattered);
}

TEST_F(ControlCalls, AMoveRelocatesTheDataAndFreesTheOldClusters) {
  volume.CreateFileWithExtents("f", {{0, 10, 300}, {10, 10, 500}});
  FileContent content = volume.Content("f");
  os::Handle file = OpenFile("C:\\f");

  // Both extents go to one free range of 20 clusters, so they become a single extent; the checks
  // below look at the first old cluster, 300, and the last, 509.
  ASSERT_EQ(Move(device, file, 0, 600, 20), os::kStatusSuccess);
  EXPECT_EQ(io.Status, os::kStatusSuccess);
  EXPECT_EQ(io.Information, 0u);
  EXPECT_EQ(volume.Extents("f"), (Extents{{0, 20, 600}}));
  EXPECT_EQ(volume.Content("f"), content);
  EXPECT_FALSE(volume.IsInUse(300));
  EXPECT_FALSE(volume.IsInUse(509));
  EXPECT_EQ(volume.CheckConsistency(), "");

  // A range from the middle splits the extent; moving it back joins it again.
  ASSERT_EQ(Move(device, file, 5, 700, 10), os::kStatusSuccess);
  EXPECT_EQ(volume.Extents("f"), (Extents{{0, 5, 600}, {5, 10, 700}, {15, 5, 615}}));
  EXPECT_EQ(volume.Content("f"), content);
  ASSERT_EQ(Move(device, file, 5, 605, 10), os::kStatusSuccess);
  EXPECT_EQ(volume.Extents("f"), (Extents{{0, 20, 600}}));
  EXPECT_EQ(volume.Content("f"), content);
  EXPECT_EQ(volume.CheckConsistency(), "");
}

TEST_F(ControlCalls, ARefusedMoveChangesNothing) {
  volume.CreateFileWithExtents("f", {{0, 10, 300}, {10, 10, 500}});
  volume.CreateFileWithExtents("g", {{0, 5, 700}});
  volume.AllocateClusters(800, 2);
  os::Handle file = OpenFile("C:\\f");
  FileContent content = volume.Content("f");
  int64_t free = volume.FreeClusterCount();

  // The status tells two kinds of refusal apart: a target in use, even by one cluster, is already
  // committed; a range outside the file or the volume, or an empty one, is an invalid parameter.
  // The third row covers 295 to 314, so a move may not overlap the clusters it would itself free.
  struct Case {
    int64_t vcn, lcn;
    uint32_t count;
    os::NtStatus want;
  } cases[] = {
      {0, 690, 20, os::kStatusAlreadyCommitted},  // another file's clusters
      {0, 790, 20, os::kStatusAlreadyCommitted},  // another program's
      {0, 295, 20, os::kStatusAlreadyCommitted},  // its own
      {0, 0, 20, os::kStatusAlreadyCommitted},    // the reserved start
      {0, 600, 0, os::kStatusInvalidParameter},
      {10, 600, 11, os::kStatusInvalidParameter},  // past the end of the file
      {20, 600, 1, os::kStatusInvalidParameter},
      {-1, 600, 5, os::kStatusInvalidParameter},
      {0, 990, 20, os::kStatusInvalidParameter},  // past the end of the volume
      {0, 1000, 1, os::kStatusInvalidParameter},
      {0, -1, 1, os::kStatusInvalidParameter},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Move(device, file, c.vcn, c.lcn, c.count), c.want)
        << c.vcn << " " << c.lcn << " " << c.count;
    EXPECT_EQ(io.Status, c.want);
    EXPECT_EQ(volume.Extents("f"), (Extents{{0, 10, 300}, {10, 10, 500}}));
    EXPECT_EQ(volume.Content("f"), content);
    EXPECT_EQ(volume.FreeClusterCount(), free);
  }
  EXPECT_EQ(volume.CheckConsistency(), "");
}

TEST_F(ControlCalls, AMoveNeedsAFileOfThisVolumeAndTheVolumeHandle) {
  volume.CreateFileWithExtents("f", {{0, 4, 300}});
  volume.CreateDirectory("dir");
  SimVolume& other = machine.fileSystem().AddVolume({.letter = 'D', .totalClusters = 1000});
  other.CreateFileWithExtents("f", {{0, 4, 300}});
  os::Handle file = OpenFile("C:\\f");
  os::Handle elsewhere = OpenFile("D:\\f");
  os::Handle dir = os::CreateFileA("C:\\dir", 0, os::kFileShareAll, os::kOpenExisting,
                                   os::kFileFlagBackupSemantics);
  os::Handle bogus = reinterpret_cast<os::Handle>(uintptr_t{0x7FF0});

  for (os::Handle named : {elsewhere, dir, device, bogus, os::InvalidHandle()})
    EXPECT_EQ(Move(device, named, 0, 600, 4), os::kStatusInvalidParameter);
  EXPECT_EQ(Move(file, file, 0, 600, 4), os::kStatusInvalidParameter);
  EXPECT_EQ(volume.Extents("f"), (Extents{{0, 4, 300}}));
  EXPECT_EQ(other.Extents("f"), (Extents{{0, 4, 300}}));
}

TEST_F(ControlCalls, CompressedFilesMoveInWholeUnitsLaidContiguously) {
  // 37 clusters: a unit of 9 on disk, a full unit, and a 5-cluster tail unit.
  Extents packed = {{0, 9, 300}, {9, 7, -1}, {16, 16, 320}, {32, 5, 340}};
  volume.CreateFileWithExtents("z", packed, FileKind::Compressed);
  FileContent content = volume.Content("z");
  os::Handle file = OpenFile("C:\\z");

  // Units are 16 clusters and the 37 VCNs round up to 48. The rows start inside a unit at 8, end
  // inside one at 20, run past 48 twice (0 + 49 and 16 + 33), and start before the file.
  struct Case {
    int64_t vcn;
    uint32_t count;
  } refused[] = {{8, 16}, {0, 20}, {0, 49}, {16, 33}, {-16, 16}};
  for (const Case& c : refused)
    EXPECT_EQ(Move(device, file, c.vcn, 600, c.count), os::kStatusInvalidParameter)
        << c.vcn << " " << c.count;
  EXPECT_EQ(volume.Extents("z"), packed);

  // The whole file as whole units: 48 VCNs, 30 clusters.
  volume.AllocateClusters(630, 10);
  ASSERT_EQ(Move(device, file, 0, 600, 48), os::kStatusSuccess);
  EXPECT_EQ(volume.Extents("z"), (Extents{{0, 9, 600}, {9, 7, -1}, {16, 21, 609}}));
  EXPECT_EQ(volume.Content("z"), content);

  // A range may end at the end of the file, or inside its last unit.
  ASSERT_EQ(Move(device, file, 16, 700, 21), os::kStatusSuccess);
  // The range 32 to 47 passes the file's end at 37 but stays within its last unit, so it is
  // accepted and only five clusters move, to 750 to 754.
  ASSERT_EQ(Move(device, file, 32, 750, 16), os::kStatusSuccess);
  EXPECT_EQ(volume.Extents("z"), (Extents{{0, 9, 600}, {9, 7, -1}, {16, 16, 700}, {32, 5, 750}}));
  EXPECT_EQ(volume.Content("z"), content);
  EXPECT_EQ(volume.CheckConsistency(), "");
}

TEST_F(ControlCalls, SparseFilesMoveInUnitsAndKeepTheirHoles) {
  volume.CreateFileWithExtents("s", {{0, 16, -1}, {16, 16, 400}}, FileKind::Sparse);
  FileContent content = volume.Content("s");
  os::Handle file = OpenFile("C:\\s");
  EXPECT_EQ(Move(device, file, 4, 600, 16), os::kStatusInvalidParameter);
  ASSERT_EQ(Move(device, file, 0, 600, 32), os::kStatusSuccess);
  EXPECT_EQ(volume.Extents("s"), (Extents{{0, 16, -1}, {16, 16, 600}}));
  EXPECT_EQ(volume.Content("s"), content);
  // A range of holes only moves nothing and succeeds.
  ASSERT_EQ(Move(device, file, 0, 900, 16), os::kStatusSuccess);
  EXPECT_EQ(volume.Extents("s"), (Extents{{0, 16, -1}, {16, 16, 600}}));
}

TEST_F(ControlCalls, MoveListenersHearTheClustersThatReceivedData) {
  std::vector<std::pair<int64_t, int64_t>> heard;
  volume.AddMoveListener([&heard](int64_t lcn, int64_t count) { heard.push_back({lcn, count}); });
  volume.CreateFileWithExtents("f", {{0, 10, 300}, {10, 10, 500}});
  volume.CreateFileWithExtents("s", {{0, 16, -1}, {16, 16, 400}}, FileKind::Sparse);
  os::Handle plain = OpenFile("C:\\f");
  os::Handle sparse = OpenFile("C:\\s");

  ASSERT_EQ(Move(device, plain, 5, 600, 10), os::kStatusSuccess);   // one range from two extents
  ASSERT_EQ(Move(device, sparse, 0, 700, 32), os::kStatusSuccess);  // the holes take no clusters
  ASSERT_EQ(Move(device, sparse, 0, 900, 16), os::kStatusSuccess);  // holes only: nothing moved
  // Cluster 700 now holds the sparse file's data, so this move is refused and must not be heard.
  EXPECT_EQ(Move(device, plain, 0, 700, 4), os::kStatusAlreadyCommitted);
  volume.InjectStatus(os::kFsctlMoveFile, os::kStatusSuccess);
  EXPECT_EQ(Move(device, plain, 0, 800, 4), os::kStatusSuccess);  // answered without acting
  EXPECT_EQ(heard, (std::vector<std::pair<int64_t, int64_t>>{{600, 10}, {700, 16}}));
}

TEST_F(ControlCalls, AnInjectedStatusAnswersWithoutActing) {
  volume.CreateFileWithExtents("f", {{0, 4, 300}});
  os::Handle file = OpenFile("C:\\f");
  // The injected answer serves the next two move calls; the third is carried out. Calls answered
  // this way still count, hence three moves below.
  volume.InjectStatus(os::kFsctlMoveFile, os::kStatusAlreadyCommitted, 2);
  EXPECT_EQ(Move(device, file, 0, 600, 4), os::kStatusAlreadyCommitted);
  EXPECT_EQ(io.Status, os::kStatusAlreadyCommitted);
  EXPECT_EQ(Move(device, file, 0, 600, 4), os::kStatusAlreadyCommitted);
  EXPECT_EQ(volume.Extents("f"), (Extents{{0, 4, 300}}));
  EXPECT_EQ(QueryExtents(file, 0).status, os::kStatusSuccess);  // other codes are not affected
  EXPECT_EQ(Move(device, file, 0, 600, 4), os::kStatusSuccess);
  EXPECT_EQ(volume.Extents("f"), (Extents{{0, 4, 600}}));
  EXPECT_EQ(volume.controlCallCounts[os::kFsctlMoveFile], 3);
  EXPECT_EQ(volume.controlCallCounts[os::kFsctlGetRetrievalPointers], 1);
}

TEST_F(ControlCalls, AnInjectedPendingAnswerCompletesThroughTheStatusBlock) {
  volume.CreateFileWithExtents("f", {{0, 4, 300}});
  os::Handle file = OpenFile("C:\\f");
  // The move is carried out, but the call returns pending: the result has to be read from
  // io.Status, not from the return value.
  volume.InjectPending(os::kFsctlMoveFile);
  EXPECT_EQ(Move(device, file, 0, 600, 4), os::kStatusPending);
  EXPECT_EQ(io.Status, os::kStatusSuccess);
  EXPECT_TRUE(Signalled(file));
  EXPECT_TRUE(Signalled(device));
  EXPECT_EQ(volume.Extents("f"), (Extents{{0, 4, 600}}));

  // Both injections combine: the return value is still pending, and the injected status arrives in
  // the status block as the final result.
  volume.InjectPending(os::kFsctlGetRetrievalPointers);
  volume.InjectStatus(os::kFsctlGetRetrievalPointers, os::kStatusInvalidParameter);
  EXPECT_EQ(QueryExtents(file, 0).status, os::kStatusPending);
  EXPECT_EQ(io.Status, os::kStatusInvalidParameter);
  EXPECT_TRUE(Signalled(file));
}

TEST_F(ControlCalls, APendingCallThatNeverCompletesDoesNothing) {
  volume.CreateFileWithExtents("f", {{0, 4, 300}});
  os::Handle file = OpenFile("C:\\f");
  // A completed move first leaves the device signalled, so that the unsignalled state checked
  // below can only come from the pending call.
  ASSERT_EQ(Move(device, file, 0, 500, 4), os::kStatusSuccess);
  EXPECT_TRUE(Signalled(device));
  volume.InjectPending(os::kFsctlMoveFile, false);
  EXPECT_EQ(Move(device, file, 0, 600, 4), os::kStatusPending);
  // The marker is still in the status block, which shows that the call never wrote a result; a
  // completed move would leave 0 here.
  EXPECT_EQ(io.Information, 0xDEADu);
  EXPECT_FALSE(Signalled(device));
  EXPECT_EQ(volume.Extents("f"), (Extents{{0, 4, 500}}));
}

TEST_F(ControlCalls, AnotherProgramMayTakeTheTargetJustBeforeTheMove) {
  volume.CreateFileWithExtents("f", {{0, 4, 300}});
  os::Handle file = OpenFile("C:\\f");
  // The hook runs before the call is handled and takes only the last of the four target clusters,
  // 603; one cluster is enough for a refusal. It ignores other codes, whose input is not a
  // MoveFileData.
  volume.beforeControlCall = [&](uint32_t code, const void* input) {
    if (code != os::kFsctlMoveFile) return;
    auto* move = static_cast<const os::MoveFileData*>(input);
    volume.AllocateClusters(move->StartingLcn + 3, 1);
  };
  EXPECT_EQ(Move(device, file, 0, 600, 4), os::kStatusAlreadyCommitted);
  EXPECT_EQ(volume.Extents("f"), (Extents{{0, 4, 300}}));
  EXPECT_EQ(volume.CheckConsistency(), "");
}

TEST_F(ControlCalls, CallsOnTheWrongKindOfHandleFail) {
  volume.CreateFileWithExtents("f", {{0, 4, 300}});
  os::Handle file = OpenFile("C:\\f");
  os::Handle root = os::CreateFileA("C:\\", os::kFileListDirectory, os::kFileShareAll,
                                    os::kOpenExisting, os::kFileFlagBackupSemantics);
  uint8_t out[64];
  os::StartingLcnInput from{0};
  EXPECT_EQ(Call(device, 0x90000, nullptr, 0, out, sizeof out), os::kStatusInvalidDeviceRequest);
  EXPECT_EQ(QueryExtents(device, 0).status, os::kStatusInvalidParameter);
  EXPECT_EQ(QueryExtents(root, 0).status, os::kStatusInvalidParameter);
  EXPECT_EQ(Call(file, os::kFsctlGetVolumeBitmap, &from, sizeof from, out, sizeof out),
            os::kStatusInvalidParameter);
  os::NtStatus bogus = Call(reinterpret_cast<os::Handle>(uintptr_t{0x7FF0}),
                            os::kFsctlGetVolumeBitmap, &from, sizeof from, out, sizeof out);
  // Only failure is required, as failing statuses are negative; which one is left open, but the
  // status block must agree with the return value.
  EXPECT_LT(bogus, 0);
  EXPECT_EQ(io.Status, bogus);
}

TEST_F(ControlCalls, HandlesToARemovedDriveFailUntilClosed) {
  volume.CreateFileWithExtents("f", {{0, 4, 300}});
  os::Handle file = OpenFile("C:\\f");
  // The drive goes while two handles to it are open. They stay counted on the letter and the calls
  // made on them fail, but each still has to be closed before the count drops to 0.
  machine.fileSystem().RemoveDrive('c');
  uint8_t out[64];
  os::StartingLcnInput from{0};
  EXPECT_LT(Call(device, os::kFsctlGetVolumeBitmap, &from, sizeof from, out, sizeof out), 0);
  EXPECT_LT(QueryExtents(file, 0).status, 0);
  EXPECT_EQ(machine.kernel().OpenHandlesOnVolume('C'), 2u);
  EXPECT_TRUE(os::CloseHandle(file));
  EXPECT_TRUE(os::CloseHandle(device));
  EXPECT_EQ(machine.kernel().OpenHandlesOnVolume('C'), 0u);
}

}  // namespace
}  // namespace kestrel::sim
