// Changes lost to an overflow of the system's change buffer, found again by a walk of the
// drive's tree for files made or written since the changes began to be lost.
//
// The walk reads only folder listings, whose entries carry each file's times, and opens no
// file; it runs once for a whole burst of losses, after the burst; and it skips the folders
// whose paths hold an exclude name, since every path below them holds it too.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/sync.h"
#include "platform/trace.h"
#include "watcher/watcher.h"

namespace kestrel {

void Watcher::QueueFilesChangedSince(uint64_t since) {
  try {
    ++lostChanges.walks;
    int32_t queued = 0;
    std::vector<std::string> folders{drivePath};  // each ends with a backslash
    while (!folders.empty()) {
      const std::string folder = std::move(folders.back());
      folders.pop_back();
      os::FindData entry;
      const os::Handle search = os::FindFirstFileA((folder + "*").c_str(), &entry);
      if (!os::IsValid(search)) continue;
      ++lostChanges.foldersListed;
      do {
        ++lostChanges.entriesRead;
        const std::string_view name = entry.fileName;
        if (name == "." || name == "..") continue;
        std::string path = folder;
        path += name;
        // As the listener does: a name too long for it is not queued.
        if (path.size() - drivePath.size() >= kNarrowNameBufferSize) continue;
        const bool isFolder = (entry.fileAttributes & os::kFileAttributeDirectory) != 0;
        // A copied or unpacked file keeps its old last-write time; its making is new.
        const bool changed = std::max(entry.creationTime, entry.lastWriteTime) >= since;
        if (!isFolder && !changed) continue;
        LockGuard lock(listLock);
        if (IsExcluded(path, excludeNames)) continue;
        if (isFolder) {
          // A junction or mount point leads to another tree, or back up this one.
          if ((entry.fileAttributes & os::kFileAttributeReparsePoint) == 0)
            folders.push_back(path + "\\");
          continue;
        }
        incomingFiles.emplace_back(std::move(path));
        ++queued;
      } while (os::FindNextFileA(search, &entry));
      os::FindClose(search);
    }
    lostChanges.filesQueued += queued;
    // One wake-up is enough: the worker takes everything queued at each.
    if (queued > 0) queueSemaphore.Release();
  } catch (...) {
    DebugTrace("Caught exception in Watcher::QueueFilesChangedSince");
  }
}

}  // namespace kestrel
