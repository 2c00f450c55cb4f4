// The change listener: one directory-change read outstanding on the drive's root, for the
// whole tree and size changes only; each batch becomes queued paths.
#include <cstring>
#include <iterator>
#include <string>

#include "platform/errors.h"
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

void KESTREL_WINAPI ChangeCompletion(uint32_t errorCode, uint32_t bytesTransferred,
                                     os::Overlapped* overlapped) {
  // A batch that overflowed the buffer completes with zero bytes: it is lost, and the
  // listener issues the next read.
  if (errorCode == 0 && bytesTransferred != 0)
    reinterpret_cast<Watcher*>(overlapped)->callback(bytesTransferred);
}

bool IsExcluded(std::string path, const std::list<std::string>& excludeNames) {
  os::UpperCaseInPlace(path);
  for (const std::string& name : excludeNames)
    if (path.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace

unsigned KESTREL_WINAPI Watcher::ChangeNotifyProc(void* parameter) {
  auto* watcher = static_cast<Watcher*>(parameter);
  const os::Handle waitList[2] = {watcher->stopEvent.handle(), watcher->overlapped.hEvent};
  uint32_t retryPause = 1;
  for (;;) {
    uint32_t bytesReturned = 0;
    if (os::ReadDirectoryChangesW(watcher->dirHandle, watcher->changeBuffer, kChangeBufferSize,
                                  true, os::kFileNotifyChangeSize, &bytesReturned,
                                  &watcher->overlapped, ChangeCompletion)) {
      retryPause = 1;
      watcher->rootLost = false;
      // Returns after the completion routine has run, or at the stop.
      if (os::WaitForMultipleObjectsEx(2, waitList, false, os::kInfinite, true) == os::kWaitObject0)
        break;
    } else {
      // No read can be issued (no root directory, or the drive went away and the handle
      // with it). The owner learns of it from rootLost; the tries slow down to one a
      // second, so that a dead handle costs nothing while it waits to be replaced.
      os::GetLastError();
      watcher->rootLost = true;
      if (os::WaitForSingleObject(watcher->stopEvent.handle(), retryPause) == os::kWaitObject0)
        break;
      retryPause = retryPause < kLongestRetryPause / 2 ? retryPause * 2 : kLongestRetryPause;
    }
  }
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
