// The two stages of the queue: incomingFiles, appended to by the listener and the main
// window, and pendingFiles, the worker's own.
#include "platform/sync.h"
#include "platform/trace.h"
#include "watcher/path_hash.h"
#include "watcher/watcher.h"

namespace kestrel {

void Watcher::AddFileToDefragList(const std::string& path) {
  try {
    LockGuard lock(listLock);
    incomingFiles.emplace_back(path);
    // Past the semaphore's maximum the release fails; the record is queued all the same.
    queueSemaphore.Release();
  } catch (...) {
    DebugTrace("Caught exception in Watcher::AddFileToDefragList");
  }
}

void Watcher::MergeIncoming(FileRecord* previous) {
  for (;;) {
    // One record per hold of the lock, so the listener can append in between.
    LockGuard lock(listLock);
    if (incomingFiles.empty()) return;
    FileRecord record = std::move(incomingFiles.front());
    incomingFiles.pop_front();
    const uint32_t key = PathHash(record.path);
    if (previous == nullptr) {
      pendingFiles.SetAt(key, std::move(record));
    } else {
      std::string path = record.path;
      if (pendingFiles.SetAt(key, std::move(record), previous) && previous->path != path)
        DebugTrace("duplicate entry - lose it now %s\n", previous->path);
    }
  }
}

void Watcher::GetFileListAndExit(std::list<FileRecord>& out) {
  try {
    stopEvent.Set();
    if (workerThread) os::WaitForSingleObject(workerThread, os::kInfinite);
    // The listener ends as soon as it sees the stop; once it has, nothing can hand in a
    // file any more, so everything queued can be handed back.
    if (listenerThread) os::WaitForSingleObject(listenerThread, os::kInfinite);
    for (;;) {
      MergeIncoming();
      if (pendingFiles.IsEmpty()) break;
      PendingFileMap::Position position = pendingFiles.GetStartPosition();
      while (position) {
        uint32_t key = 0;
        out.push_back(pendingFiles.GetNextAssoc(position, key));
        pendingFiles.RemoveKey(key);
      }
    }
  } catch (...) {
    DebugTrace("Caught exception in Watcher::GetFileListAndExit");
  }
}

}  // namespace kestrel
