// One watched drive: its change listener, its queue of files, its exclude list and the
// worker that feeds the engine, with the counters the main window shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <type_traits>

#include "platform/dirchanges.h"
#include "platform/objects.h"
#include "platform/threads.h"
#include "watcher/file_record.h"
#include "watcher/pending_file_map.h"

namespace kestrel {

class Volume;

class Watcher {
 public:
  // `drivePath` is a drive letter or a drive's root ("c", "C:\"); `diskInstanceName` is
  // the performance-counter instance name of the drive's physical disk and names the
  // disk's idle event.
  Watcher(const std::string& drivePath, const std::string& diskInstanceName);
  // Stops and joins the four threads, then releases everything.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Starts the listener, the worker (at idle priority), the idle monitor and the
  // drive-values thread. Called once, after the owner has handed in saved files and
  // exclusions and set moveEnabled.
  void StartThreads();

  // The volume's total clusters (low 32 bits), or 0 while the worker has no volume yet.
  int64_t GetTotalClusters();

  // --- The exclude list and the queue. The two exclude operations upper-case `name` in
  // place.
  void AddExcludeName(std::string& name);
  void RemoveExcludeName(std::string& name);
  // Queues a file (not checked against the exclude list) and wakes the worker.
  void AddFileToDefragList(const std::string& path);
  // Stops the threads and hands back every file still queued.
  void GetFileListAndExit(std::list<FileRecord>& out);

  // Moves every record of incomingFiles into pendingFiles. In the reporting variant
  // (`previous` given) a replaced record becomes *previous and a replaced record of
  // another path is traced.
  void MergeIncoming(FileRecord* previous = nullptr);

  // Handles the batch of change records now in changeBuffer; `bytesReceived` is what
  // the read delivered.
  void callback(uint32_t bytesReceived);
  // Walks the drive's tree and queues every file not excluded that was made or written at
  // `since` (a system time) or later: how the listener finds what a lost batch held.
  void QueueFilesChangedSince(uint64_t since);
  // Whether `path`, upper-cased, contains one of `excludeNames`.
  static bool IsExcluded(std::string path, const std::list<std::string>& excludeNames);

  // --- The worker's steps.
  void GetStartingSizes();
  void ExecuteFileCommand(FileRecord& record, uint32_t key);

  // --- Thread procedures; the parameter is the Watcher. Each returns 1.
  static unsigned KESTREL_WINAPI ChangeNotifyProc(void* parameter);
  static unsigned KESTREL_WINAPI DefragProc(void* parameter);
  static unsigned KESTREL_WINAPI PerfDiskProc(void* parameter);
  static unsigned KESTREL_WINAPI GetDriveValuesProc(void* parameter);

  // Also the size of the buffer in which the system keeps changes between two reads:
  // 64 KB holds about a thousand changes of paths some twenty characters long between two
  // batches, and is the most a read may ask for on every kind of drive (network drives
  // refuse more). Changes beyond it are found again by a walk of the tree.
  static constexpr uint32_t kChangeBufferSize = 65536;
  static constexpr uint32_t kNarrowNameBufferSize = 1024;

  // The directory read's overlapped structure comes first: the completion routine gets
  // its address and treats it as the Watcher's.
  os::Overlapped overlapped{};
  std::string diskInstanceName;
  // The counters are read by the main window without a lock and written by one thread
  // each; relaxed atomics make that well defined at no cost.
  std::atomic<int32_t> filesLeft{0};
  std::atomic<int32_t> fragmentsSaved{0};
  // The drive's root in upper case: letter, colon, backslash.
  std::string drivePath;
  os::Handle listenerThread = nullptr;
  os::Handle workerThread = nullptr;
  os::Handle idleMonitorThread = nullptr;
  os::Handle driveValuesThread = nullptr;
  // Guards incomingFiles and excludeNames.
  CriticalSection listLock;
  // Released once for every record handed to the queue; the worker waits on it.
  Semaphore queueSemaphore{1, 100000};
  // Once set, every thread of this Watcher ends. Never reset.
  Event stopEvent{true, false};
  // The overlapped structure's event; nothing signals it.
  Event changeEvent{false, false};
  // Signalled while the physical disk is idle; shared by every Watcher of that disk.
  Event idleEvent;
  os::Handle dirHandle = os::InvalidHandle();
  // Set by the listener while no read can be issued on dirHandle: the drive went away (a
  // stick pulled) and this watcher watches nothing until its owner replaces it.
  std::atomic<bool> rootLost{false};
  std::list<FileRecord> incomingFiles;
  PendingFileMap pendingFiles;
  // Upper-case substrings; a changed path containing one is not queued.
  std::list<std::string> excludeNames;
  alignas(4) unsigned char changeBuffer[kChangeBufferSize];
  // 1: files may also be moved lower on the disk; 0: Defragment Only. Written by the
  // main window.
  std::atomic<uint8_t> moveEnabled{1};
  // Set when a file command has run since the queue was last empty.
  int32_t workDone = 0;
  std::atomic<int32_t> largestFragmentSaved{0};
  // The worker's volume; created by the worker, deleted by the destructor.
  Volume* volume = nullptr;
  // Entry k: first cluster of the lowest free run of at least 64 * k clusters; 0: none.
  uint32_t startingLcns[256];
  uint8_t refreshStartingSizes = 0;
  // Written by the drive-values thread. 64 bits wide: a volume may have up to 2^32 - 1
  // clusters. Atomic, so that a 32-bit processor cannot tear the value the window reads.
  std::atomic<int64_t> freeClusters{0};
  // The worker's volume's total clusters, published by the worker after each step that may
  // bind the volume or read its bitmap: the window cannot look into the volume itself while
  // the worker uses it.
  std::atomic<int64_t> totalClusters{0};
  // Set by the idle monitor when the volume has shadow copies (restore points); read by the
  // window and by the worker, which then chooses targets that cost the shadow storage less.
  std::atomic<uint8_t> hasShadowCopies{0};
  // The idle monitor's own: whether the system keeps shadow copies (-1: not asked yet), and
  // when it last asked about this volume's.
  int8_t shadowCopySystem = -1;
  bool shadowCopiesChecked = false;
  uint32_t shadowCopiesCheckedAt = 0;
  // --- The listener's own: its read, and the changes lost to an overflow of the
  // system's buffer, to be found again by a walk of the tree.
  bool readOutstanding = false;
  uint64_t readIssuedAt = 0;          // system time at which the outstanding read was issued
  uint64_t previousReadIssuedAt = 0;  // and the read before it
  uint64_t lostSince = 0;             // 0: nothing lost; else the walk looks from here on
  uint32_t lostAtTick = 0;            // tick count at the first loss not yet walked for
  uint32_t lastBatchTick = 0;         // tick count at the latest batch or loss
  struct LostChangeFigures {
    int32_t lostBatches = 0;
    int32_t walks = 0;
    int32_t foldersListed = 0;
    int64_t entriesRead = 0;
    int32_t filesQueued = 0;
  };
  LostChangeFigures lostChanges;
  // Set when this is the system drive, whose registry hives are kept out of the queue.
  bool isSystemDrive = false;
  std::string systemDrive;
  std::string systemRoot;
};

// No base and no virtual function, so nothing comes before `overlapped` (the watcher tests
// check the address).
static_assert(!std::is_polymorphic_v<Watcher>,
              "the completion routine turns the overlapped structure's address into the Watcher's");

}  // namespace kestrel
