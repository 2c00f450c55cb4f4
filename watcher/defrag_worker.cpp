// The worker: takes queued files while the disk is idle and runs the engine on them.
#include "defrag/relocation.h"
#include "defrag/volume.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/trace.h"
#include "watcher/disk_facts.h"
#include "watcher/watcher.h"

namespace kestrel {

namespace {

// A file must have been quiet this long before it is examined.
constexpr int32_t kSettlingSeconds = 30;
// The pause after every pass.
constexpr uint32_t kPassPauseMs = 10000;

// Whether a file in one piece already lies below the lowest free run of its size class
// (or there is no such run), so that moving it would gain nothing.
bool NothingToGain(const FileRecord& record, const uint32_t (&startingLcns)[256]) {
  const uint32_t sizeClass = static_cast<uint32_t>(record.allocatedClusters) / 64;
  // An entry of 0 (no run of that size) gives the largest threshold; any other entry, up
  // to the last cluster of the largest volume, the cluster before it.
  const uint64_t threshold = sizeClass > 255                ? 1
                             : startingLcns[sizeClass] == 0 ? ~uint64_t{0}
                                                            : uint64_t{startingLcns[sizeClass]} - 1;
  return threshold > static_cast<uint64_t>(record.firstLcn);
}

// Makes the volume's size readable by the window's thread.
void PublishTotalClusters(Watcher& watcher) {
  watcher.totalClusters.store(watcher.volume->ntfsData.TotalClusters, std::memory_order_relaxed);
}

void PublishFilesLeft(Watcher& watcher) {
  watcher.filesLeft.store(watcher.pendingFiles.GetCount(), std::memory_order_relaxed);
}

// How the waits below end.
enum class Woken { Stop, Object, TimeOut };

// Waits for the stop or for `object` (null: for the time-out alone), the stop first, like
// a plain wait; but files handed in meanwhile are merged at once and counted, so that the
// figure the window shows stays true while the worker waits for a busy disk or sits in
// its pause. Each wake-up of the queue taken here is owed, and made later, so the worker
// makes as many passes as before.
Woken WaitMerging(Watcher& watcher, os::Handle object, uint32_t timeoutMs, uint32_t& owed,
                  FileRecord* previous = nullptr) {
  const uint32_t start = os::GetTickCount();
  for (;;) {
    uint32_t remaining = timeoutMs;
    if (timeoutMs != os::kInfinite) {
      const uint32_t elapsed = os::GetTickCount() - start;
      remaining = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
    }
    const os::Handle stop = watcher.stopEvent.handle();
    const os::Handle files = watcher.queueSemaphore.handle();
    const os::Handle withObject[3] = {stop, object, files};
    const os::Handle withoutObject[2] = {stop, files};
    const uint32_t result = object ? os::WaitForMultipleObjects(3, withObject, false, remaining)
                                   : os::WaitForMultipleObjects(2, withoutObject, false, remaining);
    if (result == os::kWaitObject0) return Woken::Stop;
    if (result == os::kWaitTimeout) return Woken::TimeOut;
    if (object && result == os::kWaitObject0 + 1) return Woken::Object;
    if (result != os::kWaitObject0 + (object ? 2 : 1)) return Woken::Stop;  // a failed wait
    ++owed;
    watcher.MergeIncoming(previous);
    PublishFilesLeft(watcher);
  }
}

// Milliseconds until the first file still settling has settled; infinite when none is.
// Without this a file that settles on a drive where nothing else is written (one restored
// at start, say) would wait for some later change to wake the worker.
uint32_t UntilFirstSettled(const PendingFileMap& pending) {
  const int32_t now = os::CurrentTime();
  int32_t soonest = -1;
  for (PendingFileMap::Position position = pending.GetStartPosition(); position;) {
    uint32_t key = 0;
    const int32_t age = now - pending.GetNextAssoc(position, key).changeTime;
    if (age >= kSettlingSeconds) continue;
    // A change stamped ahead of the clock (set back since) is looked at again after one
    // settling time, not only once the clock has caught up.
    const int32_t left = age < 0 ? kSettlingSeconds : kSettlingSeconds - age;
    if (soonest < 0 || left < soonest) soonest = left;
  }
  return soonest < 0 ? os::kInfinite : static_cast<uint32_t>(soonest) * 1000;
}

}  // namespace

unsigned KESTREL_WINAPI Watcher::DefragProc(void* parameter) {
  auto* watcher = static_cast<Watcher*>(parameter);
  try {
    // The i686 program on 64-bit Windows: this thread opens the files that changes name,
    // so System32 must mean System32 here, not SysWOW64. This thread loads no library.
    const FileSystemRedirectionOff redirectionOff;
    watcher->refreshStartingSizes = 0;
    if (watcher->volume == nullptr) watcher->volume = new Volume(watcher->drivePath);
    watcher->GetStartingSizes();
    PublishTotalClusters(*watcher);
    // A table built while the volume could not tell its MFT zone holds no free run at all;
    // it is built again once a binding has learnt the zone.
    bool sizesWithoutZone = watcher->volume->mftZoneUnknown;

    const os::Handle wakeUp[2] = {watcher->stopEvent.handle(), watcher->queueSemaphore.handle()};
    const os::Handle idle = watcher->idleEvent.handle();
    PendingFileMap& pending = watcher->pendingFiles;
    // Wake-ups of the queue taken by the waits inside a pass and not made yet.
    uint32_t owed = 0;
    for (;;) {
      // Both start with an empty path at every wake-up.
      FileRecord current;
      FileRecord previous = current;
      // One wake-up at start and one for every record handed in since, and one when the
      // first file still settling has settled.
      if (owed > 0) {
        --owed;
        if (os::WaitForSingleObject(watcher->stopEvent.handle(), 0) == os::kWaitObject0) return 1;
      } else if (os::WaitForMultipleObjects(2, wakeUp, false, UntilFirstSettled(pending)) ==
                 os::kWaitObject0) {
        return 1;
      }
      watcher->MergeIncoming();
      PublishFilesLeft(*watcher);

      if (!pending.IsEmpty()) {
        PendingFileMap::Position position = pending.GetStartPosition();
        while (position) {
          // The position already names the entry this step takes, chosen when the last one
          // was taken: a record merged now is taken in this pass only if it lands in a
          // bucket after that entry's; the others wait for the next pass.
          if (WaitMerging(*watcher, idle, os::kInfinite, owed, &previous) == Woken::Stop) break;
          watcher->MergeIncoming(&previous);
          if (os::WaitForSingleObject(watcher->stopEvent.handle(), 1) == os::kWaitObject0) break;
          PublishFilesLeft(*watcher);

          uint32_t key = 0;
          current = pending.GetNextAssoc(position, key);
          if (current.path == previous.path) ++current.attempts;
          previous = current;

          if (os::CurrentTime() - current.changeTime < kSettlingSeconds) continue;
          if (current.attempts >= 2) {
            pending.RemoveKey(key);
            continue;
          }
          const bool described = current.GetData(watcher->volume);
          PublishTotalClusters(*watcher);
          if (!described) {
            pending.RemoveKey(key);
            continue;
          }
          if (sizesWithoutZone && !watcher->volume->mftZoneUnknown) {
            watcher->GetStartingSizes();
            sizesWithoutZone = false;
          }
          if (current.fragmentCount == 1 && watcher->moveEnabled.load(std::memory_order_relaxed) &&
              NothingToGain(current, watcher->startingLcns)) {
            pending.RemoveKey(key);
            continue;
          }
          if (WaitMerging(*watcher, idle, os::kInfinite, owed) == Woken::Stop) break;
          // Changed again while the worker waited: it settles anew before it is worked on.
          const FileRecord* stored = pending.Lookup(key);
          if (stored == nullptr || stored->path != current.path ||
              stored->changeTime != current.changeTime)
            continue;
          watcher->ExecuteFileCommand(current, key);
          PublishTotalClusters(*watcher);
        }
        PublishFilesLeft(*watcher);
        // The pause gives way to a stop at once: every waiting file is still in the map,
        // where the hand-back at exit finds it.
        if (WaitMerging(*watcher, nullptr, kPassPauseMs, owed) == Woken::Stop) return 1;
        if (watcher->refreshStartingSizes) {
          watcher->refreshStartingSizes = 0;
          watcher->GetStartingSizes();
          PublishTotalClusters(*watcher);
          sizesWithoutZone = watcher->volume->mftZoneUnknown;
        }
      }

      LockGuard lock(watcher->listLock);
      if (pending.IsEmpty() && watcher->incomingFiles.empty() && watcher->workDone) {
        watcher->workDone = 0;
        watcher->filesLeft.store(0, std::memory_order_relaxed);
        StdoutTrace("no more files to process on path %s\n", watcher->drivePath);
      }
    }
  } catch (...) {
    DebugTrace("Caught exception in Watcher::DefragProc");
  }
  return 1;
}

void Watcher::GetStartingSizes() {
  try {
    for (uint32_t& entry : startingLcns) entry = 0;
    int64_t last = 1;
    uint32_t runLength = 0;  // of the run found at `last`
    for (uint32_t k = 0; k < 256; ++k) {
      // A search from the run found last finds that run again as long as it is long
      // enough, so it need not be made.
      if (volume && (k == 0 || runLength < 64 * k))
        last = volume->FindFreeRun(last - 1, 64 * k, runLength, 0);
      startingLcns[k] = static_cast<uint32_t>(last);
      if (last == 0) break;
    }
  } catch (...) {
    DebugTrace("Caught exception in Watcher::GetStartingSizes");
  }
}

void Watcher::ExecuteFileCommand(FileRecord& record, uint32_t key) {
  try {
    // Defragment Only leaves contiguous files alone; error counts compare as large.
    if (static_cast<uint64_t>(record.fragmentCount) <= 1 &&
        !moveEnabled.load(std::memory_order_relaxed)) {
      pendingFiles.RemoveKey(key);
      return;
    }
    workDone = 1;

    FileInfo before;
    FileInfo after;
    bool didSomething = false;
    FileInfo info;
    if (RefreshFileInfo(volume, record.path, info)) {
      before = info;
      int32_t result = MoveFileLower(volume, info).Process();
      if (result == 0) result = CompactNonCompressedFragmentedFile(volume, info).Process();
      didSomething = result != 0;
      if (didSomething) RefreshFileInfo(volume, record.path, after);
    } else if (info.fragmentCount != kFileBusy) {
      // Deleted, emptied or unreadable since its layout was read (which is read only once):
      // there is nothing left to do for it, so it leaves the queue rather than stay in it
      // for good. A file another program holds open is only busy, and is tried again.
      pendingFiles.RemoveKey(key);
      return;
    }

    if (!didSomething) {
      // Settles again and is given up after the next failure.
      record.changeTime = os::CurrentTime();
      ++record.attempts;
      pendingFiles.SetAt(key, record);
      return;
    }

    refreshStartingSizes = 1;
    const int32_t saved = before.fragmentCount - after.fragmentCount;
    if (before.fragmentCount > after.fragmentCount) {
      pendingFiles.RemoveKey(key);
      fragmentsSaved.fetch_add(saved, std::memory_order_relaxed);
      if (static_cast<uint32_t>(before.fragmentCount - 1) >
          static_cast<uint32_t>(largestFragmentSaved.load(std::memory_order_relaxed)))
        largestFragmentSaved.store(before.fragmentCount - 1, std::memory_order_relaxed);
      DebugTrace("%s defragged - old=%I64d, new=%I64d - %d less fragment%s - %d files left\n",
                 record.path, before.firstLcn, after.firstLcn, saved, saved > 1 ? "s" : "",
                 pendingFiles.GetCount());
    } else if (before.fragmentCount > 1) {
      ++record.attempts;
      pendingFiles.SetAt(key, record);
    } else if (before.fragmentCount == 1 && before.firstLcn != after.firstLcn) {
      DebugTrace("%s moved - old LCN=%I64d, new LCN=%I64d - %d files left\n", record.path,
                 before.firstLcn, after.firstLcn, pendingFiles.GetCount());
      pendingFiles.RemoveKey(key);
    }
  } catch (...) {
    DebugTrace("Caught exception in Watcher::ExecuteFileCommand");
  }
}

}  // namespace kestrel
