// The control-call records and the entry point, and control calls the file system must turn
// down, as Windows answers them.
#include "platform/fsctl.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/files.h"
#include "platform/modules.h"
#include "tests/platform/support.h"

namespace kestrel {
namespace {

// Checks the control-call records by size and field offset, then sends control calls that must be
// refused. The layout rows need no file, and the two IO_STATUS_BLOCK rows are given in pointer
// sizes so that they hold for 32-bit and 64-bit builds. For the refusals, a fixture looks up the
// native entry point by name, opens a test file and passes each call to that file's handle. The
// tests then judge the returned status, either by its exact value or by its severity alone.
TEST(ControlRecords, HaveThePublishedLayout) {
  struct Case {
    const char* what;
    size_t got, want;
  } cases[] = {
      {"NTFS_VOLUME_DATA_BUFFER", sizeof(os::NtfsVolumeData), 96},
      {"NTFS_VOLUME_DATA_BUFFER.BytesPerSector", offsetof(os::NtfsVolumeData, BytesPerSector), 40},
      {"NTFS_VOLUME_DATA_BUFFER.MftValidDataLength",
       offsetof(os::NtfsVolumeData, MftValidDataLength), 56},
      {"NTFS_VOLUME_DATA_BUFFER.MftZoneEnd", offsetof(os::NtfsVolumeData, MftZoneEnd), 88},
      {"RETRIEVAL_POINTERS_BUFFER.StartingVcn", offsetof(os::RetrievalPointersBuffer, StartingVcn),
       8},
      {"RETRIEVAL_POINTERS_BUFFER.Extents", offsetof(os::RetrievalPointersBuffer, Extents), 16},
      {"RETRIEVAL_POINTERS_BUFFER extent", sizeof(os::RetrievalExtent), 16},
      {"VOLUME_BITMAP_BUFFER.BitmapSize", offsetof(os::VolumeBitmapBuffer, BitmapSize), 8},
      {"VOLUME_BITMAP_BUFFER.Buffer", offsetof(os::VolumeBitmapBuffer, Buffer), 16},
      {"MOVE_FILE_DATA", sizeof(os::MoveFileData), 32},
      {"MOVE_FILE_DATA.StartingLcn", offsetof(os::MoveFileData, StartingLcn), 16},
      {"MOVE_FILE_DATA.ClusterCount", offsetof(os::MoveFileData, ClusterCount), 24},
      {"IO_STATUS_BLOCK", sizeof(os::IoStatusBlock), 2 * sizeof(void*)},
      {"IO_STATUS_BLOCK.Information", offsetof(os::IoStatusBlock, Information), sizeof(void*)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

class RefusedControlCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    control = reinterpret_cast<os::NtFsControlFileFn>(
        os::GetProcAddress(os::GetModuleHandleA("ntdll.dll"), "NtFsControlFile"));
    // A failed ASSERT in SetUp skips the test body, so no test calls through a null pointer.
    ASSERT_NE(control, nullptr);
    // 64 KB is too much to be kept inside a file record, so the file has clusters on disk.
    path = test_support::CreateTestFile("control.dat", 64 * 1024);
    file = os::CreateFileA(path.c_str(), 0, os::kFileShareAll, os::kOpenExisting, 0);
    ASSERT_TRUE(os::IsValid(file));
  }
  void TearDown() override {
    if (os::IsValid(file)) os::CloseHandle(file);
  }
  os::NtStatus Call(uint32_t code, void* input, uint32_t inputLength, void* output,
                    uint32_t outputLength) {
    // The handle was opened without the overlapped flag, so the call finishes before it returns
    // and the status block can live on the stack.
    os::IoStatusBlock io{};
    return control(file, nullptr, nullptr, nullptr, &io, code, input, inputLength, output,
                   outputLength);
  }
  // Refusals are errors: not success, not pending, not a warning with partial output.
  static bool IsError(os::NtStatus status) { return (static_cast<uint32_t>(status) >> 30) == 3; }

  os::NtFsControlFileFn control = nullptr;
  std::string path;
  os::Handle file = nullptr;
};

TEST_F(RefusedControlCalls, AnExtentQueryNeedsRoomForOneExtent) {
  os::StartingVcnInput from{0};
  // A reply with one extent takes 32 bytes, 16 before the extents and 16 for the extent itself, so
  // 8 are too few.
  uint8_t small[8];
  EXPECT_EQ(Call(os::kFsctlGetRetrievalPointers, &from, sizeof from, small, sizeof small),
            os::kStatusBufferTooSmall);
}

TEST_F(RefusedControlCalls, VolumeCallsOnAFileHandleFail) {
  os::StartingLcnInput from{0};
  uint8_t bitmap[64];
  // Any error status passes: 0xC0000023 shifted right by 30 gives 3, while a warning such as
  // 0x80000005 gives 2.
  EXPECT_TRUE(IsError(Call(os::kFsctlGetVolumeBitmap, &from, sizeof from, bitmap, sizeof bitmap)));
  // The record asks for one cluster to go to cluster 100, but the call itself goes to a file's
  // handle instead of a volume's.
  os::MoveFileData move{file, 0, 100, 1};
  EXPECT_TRUE(IsError(Call(os::kFsctlMoveFile, &move, sizeof move, nullptr, 0)));
  EXPECT_TRUE(IsError(Call(0x90000, nullptr, 0, nullptr, 0)));  // a code nobody answers
}

}  // namespace
}  // namespace kestrel
