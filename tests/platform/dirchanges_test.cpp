// Directory-change reads with completion routines, through the platform interface only.
// The files are written directly in the watched folder: Wine reports no deeper changes.
#include "platform/dirchanges.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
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

struct Record {
  uint32_t offset;  // in the buffer
  uint32_t action;
  std::u16string name;
};

// The OVERLAPPED comes first, so the routine finds its reader from the pointer it gets.
// Kept for the whole run: the system may still write to it when a read ends at close.
struct Reader {
  Overlapped overlapped{};
  alignas(4) unsigned char buffer[4096];
  std::vector<uint32_t> errors;              // one per completion
  std::vector<std::vector<Record>> batches;  // one per completion
};

// Reads the records field by field: a record that is not DWORD aligned must not be read
// through a misaligned structure.
void KESTREL_WINAPI Completed(uint32_t error, uint32_t bytes, Overlapped* overlapped) {
  auto* r = reinterpret_cast<Reader*>(overlapped);
  r->errors.push_back(error);
  std::vector<Record>& batch = r->batches.emplace_back();
  constexpr uint32_t kHeader = offsetof(FileNotifyInformation, FileName);
  for (uint32_t offset = 0; bytes <= sizeof r->buffer && bytes - offset >= kHeader;) {
    FileNotifyInformation header;
    std::memcpy(&header, r->buffer + offset, kHeader);
    if (header.FileNameLength > bytes - offset - kHeader) break;
    std::u16string name(header.FileNameLength / 2, u'\0');
    std::memcpy(name.data(), r->buffer + offset + kHeader, name.size() * 2);
    batch.push_back({offset, header.Action, std::move(name)});
    if (header.NextEntryOffset == 0 || header.NextEntryOffset > bytes - offset) break;
    offset += header.NextEntryOffset;
  }
}

std::u16string Widen(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

bool Seen(const Reader& reader, const std::string& name) {
  for (const std::vector<Record>& batch : reader.batches)
    for (const Record& record : batch)
      if (record.name == Widen(name)) return true;
  return false;
}

// Names of both parities of length: behind a record whose name has an odd number of
// characters, a system that does not pad the records puts the next one off the DWORD
// boundary.
constexpr char kFirstName[] = "changed0.txt";
constexpr char kOddName[] = "changed-1.txt";
constexpr char kEvenName[] = "changed-22.txt";
static_assert((sizeof kOddName - 1) % 2 == 1 && (sizeof kEvenName - 1) % 2 == 0);

TEST(DirectoryChanges, FilesWrittenInTheFolderCompleteTheReadInAnAlertableWait) {
  static Reader reader;
  for (const char* name : {kFirstName, kOddName, kEvenName}) test_support::RemoveTestFile(name);
  std::string root = test_support::TestRoot();
  Handle dir = CreateFileA(root.c_str(), kFileListDirectory, kFileShareAll, kOpenExisting,
                           kFileFlagBackupSemantics | kFileFlagOverlapped);
  ASSERT_TRUE(IsValid(dir)) << GetLastError();
  Handle idle = CreateEventA(false, false, nullptr);
  auto issue = [&] {
    return ReadDirectoryChangesW(dir, reader.buffer, sizeof reader.buffer, false, kFilter, nullptr,
                                 &reader.overlapped, Completed);
  };
  // Waits alertably until `done` holds, issuing the next read after each completion.
  auto waitUntil = [&](auto done) {
    for (int attempt = 0; attempt < 50 && !done(); ++attempt) {
      uint32_t result = WaitForSingleObjectEx(idle, 100, true);
      if (result == kWaitTimeout) continue;
      ASSERT_EQ(result, kWaitIoCompletion);
      if (!done()) {
        ASSERT_TRUE(issue()) << GetLastError();
      }
    }
  };
  ASSERT_TRUE(issue()) << GetLastError();
  test_support::CreateTestFile(kFirstName, 100);

  // The routine never runs outside an alertable wait.
  EXPECT_EQ(WaitForSingleObject(idle, 200), kWaitTimeout);
  EXPECT_TRUE(reader.batches.empty());
  waitUntil([] { return Seen(reader, kFirstName); });
  ASSERT_TRUE(Seen(reader, kFirstName));

  // No read is outstanding now: the changes wait for the next read and come in one batch,
  // the odd-length name's records before the even-length name's.
  const size_t before = reader.batches.size();
  test_support::CreateTestFile(kOddName, 100);
  test_support::CreateTestFile(kEvenName, 100);
  Sleep(200);  // Wine's server takes the changes in from the host a moment later
  ASSERT_TRUE(issue()) << GetLastError();
  waitUntil([] { return Seen(reader, kOddName) && Seen(reader, kEvenName); });
  EXPECT_TRUE(Seen(reader, kOddName));
  EXPECT_TRUE(Seen(reader, kEvenName));

  for (uint32_t error : reader.errors) EXPECT_EQ(error, 0u);
  int behindAnOddName = 0;
  std::vector<uint32_t> misaligned;
  for (size_t b = 0; b < reader.batches.size(); ++b) {
    std::printf("batch %zu:", b + 1);
    const std::vector<Record>& batch = reader.batches[b];
    for (size_t i = 0; i < batch.size(); ++i) {
      const Record& record = batch[i];
      std::printf(" [offset %u, action %u, %zu characters \"%s\"]", record.offset, record.action,
                  record.name.size(), std::string(record.name.begin(), record.name.end()).c_str());
      EXPECT_GE(record.action, kFileActionAdded);
      EXPECT_LE(record.action, kFileActionRenamedNewName);
      if (record.offset % 4 != 0) misaligned.push_back(record.offset);
      if (b >= before && i > 0 && batch[i - 1].name.size() % 2 == 1) ++behindAnOddName;
    }
    std::printf("\n");
  }
  // The batch after the pause holds a record behind the odd-length name.
  EXPECT_GT(behindAnOddName, 0);
  // Windows pads every record to a DWORD boundary, and so does the simulation. Wine does
  // not: there the records behind an odd-length name are read at whatever offset they have.
  if (test_support::RunsUnderWine()) {
    if (!misaligned.empty())
      std::printf("known Wine gap: %zu change record(s) off a DWORD boundary\n", misaligned.size());
  } else {
    EXPECT_TRUE(misaligned.empty());
  }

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
