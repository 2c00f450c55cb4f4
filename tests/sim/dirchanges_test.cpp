// Directory-change reads on the simulated volumes: records, filters, the buffer kept
// between reads, overflow and close.
#include "platform/dirchanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sync.h"

namespace kestrel::sim {
namespace {

// Checks what a completion routine is handed when files change under a watched directory. A test
// opens a directory, issues a read, changes files straight on the simulated volume and then waits
// alertably; in that wait Reader::Done runs, unpacks the raw buffer into Record values and appends
// a completion for the test to compare. Changes that come while no read is outstanding are kept
// for the next one, so the order of reads, writes and waits decides which completion a change
// lands in. A Reader owns the buffer and the OVERLAPPED, so it has to outlive its reads.
struct Record {
  uint32_t action;
  std::u16string name;
  bool operator==(const Record&) const = default;
};

// One outstanding-read context; the OVERLAPPED comes first so that the completion
// routine finds the reader from the pointer it receives.
struct Reader {
  os::Overlapped overlapped{};
  // ReadDirectoryChangesW wants a DWORD-aligned buffer, and Done reads the records in place.
  alignas(4) uint8_t buffer[4096];
  // The size offered to a read. Tests lower it to force an overflow; it must not exceed the
  // buffer.
  uint32_t length = sizeof buffer;
  struct Completion {
    uint32_t error, bytes;
    std::string thread;
    std::vector<Record> records;
  };
  std::vector<Completion> completions;

  static void KESTREL_WINAPI Done(uint32_t error, uint32_t bytes, os::Overlapped* overlapped) {
    auto* self = reinterpret_cast<Reader*>(overlapped);
    Completion c{error, bytes, Machine::Current().kernel().CurrentThread().name, {}};
    // Zero bytes means there is nothing to parse, as after an overflow or a close; the buffer is
    // left unread and the completion has no records.
    for (uint32_t offset = 0; bytes != 0;) {
      const auto* info = reinterpret_cast<const os::FileNotifyInformation*>(self->buffer + offset);
      EXPECT_EQ(offset % 4, 0u);
      // FileNameLength counts bytes and the name has no terminator, so a length of 10 gives the
      // five units of a.txt. The copy lets the buffer be used again.
      c.records.push_back({info->Action, std::u16string(info->FileName, info->FileNameLength / 2)});
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
      EXPECT_LE(offset, bytes);
    }
    self->completions.push_back(std::move(c));
  }
};

class DirectoryChanges : public ::testing::Test {
 protected:
  // Members are initialised in this order, and the reset has to come first: the volume and the
  // event belong to the machine it sets up.
  Machine& machine = Machine::Reset(21);
  SimVolume& volume = machine.fileSystem().AddVolume({.letter = 'C', .totalClusters = 4096});
  os::Handle event = os::CreateEventA(false, false, nullptr);

  DirectoryChanges() {
    volume.CreateDirectory("docs\\sub");
    volume.CreateDirectory("other");
    volume.CreateDirectory("docsx");
  }

  // Windows opens a directory only with backup semantics, and the overlapped flag is what lets a
  // read stay outstanding. One test passes flags without it to see the read refused.
  static os::Handle OpenDirectory(const char* path, uint32_t flags = os::kFileFlagBackupSemantics |
                                                                     os::kFileFlagOverlapped) {
    return os::CreateFileA(path, os::kFileListDirectory, os::kFileShareAll, os::kOpenExisting,
                           flags);
  }
  static bool Read(os::Handle dir, Reader& r, bool subtree, uint32_t filter) {
    return os::ReadDirectoryChangesW(dir, r.buffer, r.length, subtree, filter, nullptr,
                                     &r.overlapped, &Reader::Done);
  }
  // Lets queued completion routines run, as the listener's alertable wait does.
  uint32_t AlertableWait() { return os::WaitForSingleObjectEx(event, 10, true); }
};

constexpr uint32_t kAllChanges = os::kFileNotifyChangeFileName | os::kFileNotifyChangeDirName |
                                 os::kFileNotifyChangeSize | os::kFileNotifyChangeLastWrite;

TEST_F(DirectoryChanges, RecordsAreLaidOutAsFileNotifyInformation) {
  // The directory was created in lower case, so this also checks that the path is matched without
  // regard to case.
  os::Handle dir = OpenDirectory("C:\\DOCS");
  ASSERT_TRUE(os::IsValid(dir));
  Reader r;
  ASSERT_TRUE(Read(dir, r, true, kAllChanges));
  EXPECT_EQ(r.overlapped.Internal, 0x103u);  // pending

  volume.WriteFile("docs\\a.txt", 3);        // completes the outstanding read at once
  volume.WriteFile("docs\\sub\\b.txt", 1);   // kept for the next read
  volume.ExtendFile("docs\\sub\\b.txt", 1);  // kept too
  // The read is complete, but its routine is only queued on this thread. The plain wait below
  // leaves it queued; the alertable one runs it.
  EXPECT_TRUE(r.completions.empty());
  EXPECT_EQ(os::WaitForSingleObject(event, 10), os::kWaitTimeout);  // not alertable
  EXPECT_TRUE(r.completions.empty());
  EXPECT_EQ(AlertableWait(), os::kWaitIoCompletion);
  ASSERT_EQ(r.completions.size(), 1u);
  EXPECT_EQ(r.completions[0].error, 0u);
  EXPECT_EQ(r.completions[0].bytes, 24u);  // 12-byte header and 5 UTF-16 units, padded
  EXPECT_EQ(r.completions[0].records, (std::vector<Record>{{os::kFileActionAdded, u"a.txt"}}));
  EXPECT_EQ(r.overlapped.Internal, 0u);
  EXPECT_EQ(r.overlapped.InternalHigh, 24u);

  // No change follows this read: the two kept ones complete it.
  ASSERT_TRUE(Read(dir, r, true, kAllChanges));
  EXPECT_EQ(AlertableWait(), os::kWaitIoCompletion);
  ASSERT_EQ(r.completions.size(), 2u);
  EXPECT_EQ(r.completions[1].records,
            (std::vector<Record>{{os::kFileActionAdded, u"sub\\b.txt"},
                                 {os::kFileActionModified, u"sub\\b.txt"}}));
  // Each name has 9 units, so a record takes 12 + 18 = 30 bytes, padded to 32, and two make 64.
  EXPECT_EQ(r.completions[1].bytes, 64u);
  EXPECT_EQ(AlertableWait(), os::kWaitTimeout);  // nothing more
  os::CloseHandle(dir);
}

TEST_F(DirectoryChanges, OnlyTheKindsAndPlacesAskedForAreReported) {
  os::Handle dir = OpenDirectory("C:\\docs");
  // These files are made after the open but before the first read. top.txt is a direct child just
  // like direct.txt below, yet it is not expected, because changes are kept only from the first
  // read on.
  volume.WriteFile("docs\\sub\\deep.txt", 1);
  volume.WriteFile("docs\\top.txt", 1);
  Reader r;
  ASSERT_TRUE(Read(dir, r, false, os::kFileNotifyChangeSize));
  volume.RenameFile("docs\\top.txt", "docs\\renamed.txt");  // names only
  volume.DeleteFile("docs\\renamed.txt");
  volume.ExtendFile("docs\\sub\\deep.txt", 1);  // not a direct child
  volume.WriteFile("other\\elsewhere.txt", 1);  // outside
  volume.WriteFile("docsx\\lookalike.txt", 1);  // a sibling whose name starts the same
  // Creating a file with contents passes the size filter, though the record's action is "added".
  volume.WriteFile("docs\\direct.txt", 2);
  EXPECT_EQ(AlertableWait(), os::kWaitIoCompletion);
  // The read completes at its first match, so if one of the earlier changes had matched, its
  // record would stand here in place of direct.txt.
  ASSERT_EQ(r.completions.size(), 1u);
  EXPECT_EQ(r.completions[0].records, (std::vector<Record>{{os::kFileActionAdded, u"direct.txt"}}));
  os::CloseHandle(dir);
}

TEST_F(DirectoryChanges, NamesComeAsUtf16) {
  os::Handle dir = OpenDirectory("C:\\");
  Reader r;
  ASSERT_TRUE(Read(dir, r, true, kAllChanges));
  volume.WriteFile("caf\xC3\xA9 \xE4\xB8\xAD.txt", 1);  // UTF-8: U+00E9, U+4E2D
  EXPECT_EQ(AlertableWait(), os::kWaitIoCompletion);
  ASSERT_TRUE(Read(dir, r, true, kAllChanges));
  // 0xE9 would open a three-byte UTF-8 sequence, but the dot after it cannot continue one.
  volume.WriteFile("docs\\latin\xE9.txt", 1);  // not UTF-8: the byte is the character
  EXPECT_EQ(AlertableWait(), os::kWaitIoCompletion);
  ASSERT_EQ(r.completions.size(), 2u);
  EXPECT_EQ(r.completions[0].records[0].name, u"caf\u00E9 \u4E2D.txt");
  EXPECT_EQ(r.completions[1].records[0].name, u"docs\\latin\u00E9.txt");
  os::CloseHandle(dir);
}

TEST_F(DirectoryChanges, ChangesThatOverflowTheBufferCompleteTheNextReadWithZeroBytes) {
  os::Handle dir = OpenDirectory("C:\\docs");
  Reader r;
  r.length = 64;  // the first read sets the size of the buffer kept between reads
  ASSERT_TRUE(Read(dir, r, true, kAllChanges));
  volume.WriteFile("docs\\first.txt", 1);
  // Each record takes 12 + 12 = 24 bytes, so two fit into 64 and the third, at 72, overflows.
  // first.txt is not among them, as it completed the first read.
  for (int i = 0; i < 4; ++i) volume.WriteFile("docs\\f" + std::to_string(i) + ".txt", 1);
  // The first read's routine has not run yet, so the one wait below runs both. They share a buffer
  // and an OVERLAPPED, which is why only the second completion is checked.
  ASSERT_TRUE(Read(dir, r, true, kAllChanges));
  EXPECT_EQ(r.overlapped.Internal, 0x10Cu);  // STATUS_NOTIFY_ENUM_DIR
  EXPECT_EQ(AlertableWait(), os::kWaitIoCompletion);
  ASSERT_EQ(r.completions.size(), 2u);
  // An overflow is not an error: zero bytes with error 0 is how a listener learns that it must
  // list the directory again.
  EXPECT_EQ(r.completions[1].error, 0u);
  EXPECT_EQ(r.completions[1].bytes, 0u);

  // The lost batch is forgotten; what follows is reported again.
  volume.WriteFile("docs\\after.txt", 1);
  ASSERT_TRUE(Read(dir, r, true, kAllChanges));
  EXPECT_EQ(AlertableWait(), os::kWaitIoCompletion);
  ASSERT_EQ(r.completions.size(), 3u);
  EXPECT_EQ(r.completions[2].records, (std::vector<Record>{{os::kFileActionAdded, u"after.txt"}}));

  // A kept batch that fits the kept buffer but not this read's buffer is lost too.
  volume.WriteFile("docs\\g1.txt", 1);
  volume.WriteFile("docs\\g2.txt", 1);
  // The two records need 48 bytes, which is within the kept 64 but over the 16 offered here.
  r.length = 16;
  ASSERT_TRUE(Read(dir, r, true, kAllChanges));
  EXPECT_EQ(AlertableWait(), os::kWaitIoCompletion);
  ASSERT_EQ(r.completions.size(), 4u);
  EXPECT_EQ(r.completions[3].bytes, 0u);
  os::CloseHandle(dir);
}

TEST_F(DirectoryChanges, ClosingTheHandleEndsTheWatch) {
  os::Handle dir = OpenDirectory("C:\\docs");
  Reader r;
  ASSERT_TRUE(Read(dir, r, true, kAllChanges));
  EXPECT_EQ(machine.kernel().OpenHandlesOnVolume('C'), 1u);
  // Closing completes the outstanding read, but its routine still waits for an alertable wait, so
  // the Reader must live on after the handle is closed.
  ASSERT_TRUE(os::CloseHandle(dir));
  EXPECT_EQ(machine.kernel().OpenHandlesOnVolume('C'), 0u);
  volume.WriteFile("docs\\late.txt", 1);
  EXPECT_EQ(AlertableWait(), os::kWaitIoCompletion);
  ASSERT_EQ(r.completions.size(), 1u);  // the outstanding read ends with nothing
  EXPECT_EQ(r.completions[0].error, 0u);
  EXPECT_EQ(r.completions[0].bytes, 0u);
  // late.txt was written after the close and must not bring a second completion.
  EXPECT_EQ(AlertableWait(), os::kWaitTimeout);
  EXPECT_FALSE(Read(dir, r, true, kAllChanges));
  EXPECT_EQ(os::GetLastError(), os::kErrorInvalidHandle);
}

TEST_F(DirectoryChanges, TheRoutineRunsOnTheIssuingThreadInItsAlertableWait) {
  Reader r;
  os::Handle stop = os::CreateEventA(true, false, nullptr);
  os::Handle listener = StartThread(
      [&] {
        os::Handle dir = OpenDirectory("C:\\");
        while (Read(dir, r, true, os::kFileNotifyChangeSize)) {
          os::Handle both[2] = {stop, event};
          // 0 means stop, the first handle, was set. After a routine has run the wait returns
          // kWaitIoCompletion instead, and the loop issues the next read. Nothing sets event.
          if (os::WaitForMultipleObjectsEx(2, both, false, os::kInfinite, true) == 0) break;
        }
        // The close ends the read still outstanding, but this thread never waits alertably again,
        // so no sixth completion is added.
        os::CloseHandle(dir);
      },
      "listener");
  os::Handle writer = StartThread(
      [&] {
        for (int i = 0; i < 5; ++i) {
          // The pause gives the listener time to issue its next read, so every file gets a
          // completion of its own.
          os::Sleep(1000);
          volume.WriteFile("docs\\log" + std::to_string(i) + ".txt", 1);
        }
      },
      "writer");
  // A simulated minute, well past the five seconds the writer needs, so stop is set only after all
  // the files are reported.
  os::Sleep(60000);
  os::SetEvent(stop);
  // Both threads use locals of this test by reference, so they must have ended before the checks
  // and before r goes away.
  ASSERT_EQ(os::WaitForSingleObject(listener, os::kInfinite), os::kWaitObject0);
  ASSERT_EQ(os::WaitForSingleObject(writer, os::kInfinite), os::kWaitObject0);
  ASSERT_EQ(r.completions.size(), 5u);
  for (const auto& c : r.completions) {
    EXPECT_EQ(c.thread, "listener");
    ASSERT_EQ(c.records.size(), 1u);
  }
  EXPECT_EQ(r.completions[4].records[0].name, u"docs\\log4.txt");
  EXPECT_EQ(machine.kernel().OpenHandlesOnVolume('C'), 0u);
  os::CloseHandle(listener);
  os::CloseHandle(writer);
  os::CloseHandle(stop);
}

TEST_F(DirectoryChanges, ReadsThatCannotBeIssued) {
  os::Handle dir = OpenDirectory("C:\\docs");
  os::Handle notOverlapped = OpenDirectory("C:\\docs", os::kFileFlagBackupSemantics);
  volume.WriteFile("docs\\file.txt", 1);
  os::Handle file = os::CreateFileA("C:\\docs\\file.txt", os::kGenericRead, os::kFileShareAll,
                                    os::kOpenExisting, os::kFileFlagOverlapped);
  Reader r;
  struct Case {
    os::Handle handle;
    uint32_t filter;
    uint32_t error;
  } cases[] = {
      {nullptr, kAllChanges, os::kErrorInvalidHandle},
      {reinterpret_cast<os::Handle>(0x7FF0), kAllChanges, os::kErrorInvalidHandle},
      {event, kAllChanges, os::kErrorInvalidHandle},
      {file, kAllChanges, os::kErrorInvalidParameter},
      {dir, 0, os::kErrorInvalidParameter},
      {dir, 0x80000000u, os::kErrorInvalidParameter},
      {notOverlapped, kAllChanges, os::kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    // Cleared so that a code left by the case before cannot pass for this one's.
    os::SetLastError(0);
    EXPECT_FALSE(Read(c.handle, r, true, c.filter));
    EXPECT_EQ(os::GetLastError(), c.error);
  }
  // The directory opened twice and the file; refused reads leave the count as it was.
  EXPECT_EQ(machine.kernel().OpenHandlesOnVolume('C'), 3u);
  for (os::Handle h : {dir, notOverlapped, file}) os::CloseHandle(h);
  EXPECT_EQ(machine.kernel().OpenHandlesOnVolume('C'), 0u);
}

}  // namespace
}  // namespace kestrel::sim
