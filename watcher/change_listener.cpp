// The change listener: one directory-change read outstanding on the drive's root, for the
// whole tree and size changes only; each batch becomes queued paths.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/errors.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "watcher/watcher.h"

namespace kestrel {

namespace {

// The fixed part of a change record: NextEntryOffset, Action, FileNameLength.
constexpr uint32_t kRecordHeaderSize = offsetof(os::FileNotifyInformation, FileName);
// The longest pause between tries to issue a read that cannot be issued, in milliseconds.
constexpr uint32_t kLongestRetryPause = 1000;

// After a lost batch the tree is walked once no batch has come for this long (the burst
// that overflowed the buffer is over), or at the latest this long after the loss.
constexpr uint32_t kQuietBeforeWalkMs = 1000;
constexpr uint32_t kLongestWaitForWalkMs = 10000;
// Times kept by a file system are coarse (two seconds on FAT), and the clock may be set a
// little between two reads.
constexpr uint64_t kTimeMargin = 2 * 10000000ull;

// The changes that did not fit the system's buffer came after the read before this one
// was issued: the walk looks for files changed since then.
void NoteLostBatch(Watcher& watcher) {
  const uint64_t from = watcher.previousReadIssuedAt;
  const uint64_t since = from > kTimeMargin ? from - kTimeMargin : 1;
  if (watcher.lostSince == 0) {
    watcher.lostSince = since;
    watcher.lostAtTick = watcher.lastBatchTick;
  } else {
    watcher.lostSince = std::min(watcher.lostSince, since);
  }
  ++watcher.lostChanges.lostBatches;
}

void KESTREL_WINAPI ChangeCompletion(uint32_t errorCode, uint32_t bytesTransferred,
                                     os::Overlapped* overlapped) {
  auto* watcher = reinterpret_cast<Watcher*>(overlapped);
  watcher->readOutstanding = false;
  watcher->lastBatchTick = os::GetTickCount();
  if (errorCode == 0 && bytesTransferred != 0) {
    watcher->callback(bytesTransferred);
  } else if (errorCode == os::kErrorNotifyEnumDir ||
             (errorCode == 0 &&
              static_cast<os::NtStatus>(overlapped->Internal) != os::kStatusNotifyCleanup)) {
    // The changes overflowed the buffer the system keeps them in and were dropped.
    NoteLostBatch(*watcher);
  }
}

// How long the listener may wait before it walks the tree for lost changes.
uint32_t UntilWalk(const Watcher& watcher) {
  if (watcher.lostSince == 0) return os::kInfinite;
  const uint32_t now = os::GetTickCount();
  const uint32_t quiet = now - watcher.lastBatchTick;
  const uint32_t waited = now - watcher.lostAtTick;
  if (quiet >= kQuietBeforeWalkMs || waited >= kLongestWaitForWalkMs) return 0;
  return std::min(kQuietBeforeWalkMs - quiet, kLongestWaitForWalkMs - waited);
}

void WalkForLostChanges(Watcher& watcher) {
  const uint64_t since = watcher.lostSince;
  watcher.lostSince = 0;
  watcher.QueueFilesChangedSince(since);
}

}  // namespace

namespace {

// Issues the next read (the one outstanding read) and notes when. False when none can be
// issued.
bool IssueRead(Watcher& watcher) {
  uint32_t bytesReturned = 0;
  const uint64_t issuing = os::GetSystemTimeAsFileTime();
  if (!os::ReadDirectoryChangesW(watcher.dirHandle, watcher.changeBuffer,
                                 Watcher::kChangeBufferSize, true, os::kFileNotifyChangeSize,
                                 &bytesReturned, &watcher.overlapped, ChangeCompletion)) {
    os::GetLastError();
    return false;
  }
  watcher.previousReadIssuedAt = watcher.readIssuedAt ? watcher.readIssuedAt : issuing;
  watcher.readIssuedAt = issuing;
  watcher.readOutstanding = true;
  return true;
}

// Runs the completion routines already due, without waiting.
void RunDueCompletions(Watcher& watcher) {
  const os::Handle never = watcher.overlapped.hEvent;
  while (os::WaitForMultipleObjectsEx(1, &never, false, 0, true) == os::kWaitIoCompletion) {
  }
}

// At the stop: the batch that completed last is taken, and one more read, which the system
// answers at once with what it kept since, tells whether that overflowed; what was lost
// is found by a walk, so that it is handed back too.
void FinishAtStop(Watcher& watcher) {
  RunDueCompletions(watcher);
  if (!watcher.readOutstanding && !watcher.rootLost && IssueRead(watcher))
    RunDueCompletions(watcher);
  if (watcher.lostSince != 0) WalkForLostChanges(watcher);
}

}  // namespace

unsigned KESTREL_WINAPI Watcher::ChangeNotifyProc(void* parameter) {
  auto* watcher = static_cast<Watcher*>(parameter);
  const os::Handle waitList[2] = {watcher->stopEvent.handle(), watcher->overlapped.hEvent};
  uint32_t retryPause = 1;
  for (;;) {
    if (!watcher->readOutstanding) {
      if (!IssueRead(*watcher)) {
        // No read can be issued (no root directory, or the drive went away and the handle
        // with it). The owner learns of it from rootLost; the tries slow down to one a
        // second, so that a dead handle costs nothing while it waits to be replaced.
        watcher->rootLost = true;
        if (os::WaitForSingleObject(watcher->stopEvent.handle(), retryPause) == os::kWaitObject0)
          return 1;
        retryPause = retryPause < kLongestRetryPause / 2 ? retryPause * 2 : kLongestRetryPause;
        continue;
      }
      retryPause = 1;
      watcher->rootLost = false;
    }
    // Returns after the completion routine has run, at the stop, or when the tree is to be
    // walked for lost changes (the read stays outstanding meanwhile).
    const uint32_t woken =
        os::WaitForMultipleObjectsEx(2, waitList, false, UntilWalk(*watcher), true);
    if (woken == os::kWaitObject0) break;
    if (woken == os::kWaitTimeout) WalkForLostChanges(*watcher);
  }
  FinishAtStop(*watcher);
  return 1;
}

void Watcher::callback(uint32_t bytesReceived) {
  try {
    LockGuard lock(listLock);
    FileRecord current;
    FileRecord previous = current;
    const uint32_t received = bytesReceived < kChangeBufferSize ? bytesReceived : kChangeBufferSize;
    uint32_t offset = 0;
    for (;;) {
      // The records come from outside: one that reaches past what was received ends the
      // batch.
      if (received - offset < kRecordHeaderSize) break;
      os::FileNotifyInformation header;
      std::memcpy(&header, changeBuffer + offset, kRecordHeaderSize);
      if (header.Action < os::kFileActionAdded || header.Action > os::kFileActionRenamedNewName)
        break;
      if (header.FileNameLength > received - offset - kRecordHeaderSize) break;

      // The name in the 8-bit code page. A name the code page cannot represent, one that
      // does not fit the narrowing buffer, or one with a zero in it would be taken for
      // some other file's path: it is not queued.
      const uint32_t units = header.FileNameLength / 2;
      // The name is copied out to be read as aligned units; most fit a path's length.
      char16_t shortName[260];
      std::u16string longName;
      char16_t* wide = shortName;
      if (units > std::size(shortName)) {
        longName.assign(units, u'\0');
        wide = longName.data();
      }
      std::memcpy(wide, changeBuffer + offset + kRecordHeaderSize, units * 2);
      std::string name;
      const bool usable = os::NarrowFromUtf16(wide, units, &name) &&
                          name.size() < kNarrowNameBufferSize &&
                          name.find('\0') == std::string::npos;
      if (usable) {
        current.path = drivePath + name;
        if (current.path != previous.path && !IsExcluded(current.path, excludeNames))
          incomingFiles.push_back(current);
      } else {
        current.path.clear();
      }

      const uint32_t next = header.NextEntryOffset;
      previous = current;
      // Every record that passed the action test wakes the worker once, also a repeat and
      // an excluded path.
      queueSemaphore.Release();
      if (next == 0 || next > received - offset) break;
      offset += next;
    }
  } catch (...) {
    DebugTrace("Caught exception in Watcher::callback");
  }
}

}  // namespace kestrel
