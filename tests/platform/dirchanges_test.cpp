// Directory-change reads with completion routines, through the platform interface only.
// The file is written directly in the watched folder: Wine reports no deeper changes.
#include "platform/dirchanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "tests/platform/support.h"

namespace kestrel::os {
namespace {

constexpr uint32_t kFilter =
    kFileNotifyChangeFileName | kFileNotifyChangeSize | kFileNotifyChangeLastWrite;

// The OVERLAPPED comes first, so the routine finds its reader from the pointer it gets.
// Kept for the whole run: the system may still write to it when a read ends at close.
struct Reader {
  Overlapped overlapped{};
  alignas(4) unsigned char buffer[4096];
  int completions = 0;
  std::vector<uint32_t> errors;
  std::vector<std::u16string> names;
  std::vector<uint32_t> actions;
  bool misaligned = false;
};

void KESTREL_WINAPI Completed(uint32_t error, uint32_t bytes, Overlapped* overlapped) {
  auto* r = reinterpret_cast<Reader*>(overlapped);
  ++r->completions;
  r->errors.push_back(error);
  for (uint32_t offset = 0; bytes != 0 && offset + 12 <= bytes;) {
    const auto* info = reinterpret_cast<const FileNotifyInformation*>(r->buffer + offset);
    r->names.emplace_back(info->FileName, info->FileNameLength / 2);
    r->actions.push_back(info->Action);
    if (info->NextEntryOffset == 0) break;
    if (info->NextEntryOffset % 4 != 0) r->misaligned = true;
    offset += info->NextEntryOffset;
  }
}

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

TEST(DirectoryChanges, AFileWrittenInTheFolderCompletesTheReadInAnAlertableWait) {
  static Reader reader;
  std::string root = test_support::TestRoot();
  Handle dir = CreateFileA(root.c_str(), kFileListDirectory, kFileShareAll, kOpenExisting,
                           kFileFlagBackupSemantics | kFileFlagOverlapped);
  ASSERT_TRUE(IsValid(dir)) << GetLastError();
  Handle idle = CreateEventA(false, false, nullptr);
  auto issue = [&] {
    return ReadDirectoryChangesW(dir, reader.buffer, sizeof reader.buffer, false, kFilter, nullptr,
                                 &reader.overlapped, Completed);
  };
  ASSERT_TRUE(issue()) << GetLastError();

  std::string name = "notify-" + std::to_string(GetTickCount()) + ".txt";
  test_support::CreateTestFile(name, 100);

  // The routine never runs outside an alertable wait.
  EXPECT_EQ(WaitForSingleObject(idle, 200), kWaitTimeout);
  EXPECT_EQ(reader.completions, 0);

  bool seen = false;
  for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
    uint32_t result = WaitForSingleObjectEx(idle, 100, true);
    if (result == kWaitTimeout) continue;
    ASSERT_EQ(result, kWaitIoCompletion);
    for (const std::u16string& n : reader.names) seen = seen || n == Widen(name);
    if (!seen) {
      ASSERT_TRUE(issue()) << GetLastError();
    }
  }
  EXPECT_TRUE(seen);
  for (uint32_t error : reader.errors) EXPECT_EQ(error, 0u);
  for (uint32_t action : reader.actions) {
    EXPECT_GE(action, kFileActionAdded);
    EXPECT_LE(action, kFileActionRenamedNewName);
  }
  EXPECT_FALSE(reader.misaligned);

  ASSERT_TRUE(issue());
  EXPECT_TRUE(CloseHandle(dir));
  WaitForSingleObjectEx(idle, 100, true);  // whatever the close completes runs here
  CloseHandle(idle);
}

TEST(DirectoryChanges, ReadsOnWhatIsNotADirectoryFail) {
  static Reader reader;
  Handle event = CreateEventA(true, false, nullptr);
  SetLastError(0);
  EXPECT_FALSE(ReadDirectoryChangesW(event, reader.buffer, sizeof reader.buffer, false, kFilter,
                                     nullptr, &reader.overlapped, Completed));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  CloseHandle(event);
  std::string root = test_support::TestRoot();
  Handle dir = CreateFileA(root.c_str(), kFileListDirectory, kFileShareAll, kOpenExisting,
                           kFileFlagBackupSemantics | kFileFlagOverlapped);
  ASSERT_TRUE(IsValid(dir));
  EXPECT_FALSE(ReadDirectoryChangesW(dir, reader.buffer, sizeof reader.buffer, false, 0, nullptr,
                                     &reader.overlapped, Completed));
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  CloseHandle(dir);
}

}  // namespace
}  // namespace kestrel::os
