// The drive-values thread: counts the drive's free clusters outside the MFT zone into
// freeClusters, at start and then every five minutes (every second while it finds none).
#include "watcher/drive_values.h"

#include <limits>

#include "defrag/volume.h"
#include "platform/sync.h"
#include "platform/trace.h"
#include "watcher/watcher.h"

namespace kestrel {

int64_t FreeClusterFigure(uint64_t sum) {
  // A volume has fewer than 2^32 clusters, so only a search that invents runs comes near
  // the most the figure holds; it shows that most rather than a count wrapped negative.
  constexpr uint64_t kMost = std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(sum < kMost ? sum : kMost);
}

int64_t SumFreeRuns(const FreeRunSearch& search) {
  uint64_t sum = 0;
  int64_t lcn = 0;
  uint32_t runLength = 0;
  for (;;) {
    lcn = search(lcn + int64_t{runLength}, runLength);
    if (lcn == 0) break;
    sum += runLength;
  }
  return FreeClusterFigure(sum);
}

// The volume walks its bitmap once instead of once for each run.
int64_t CountFreeClusters(Volume& volume) { return FreeClusterFigure(volume.SumOfFreeRuns()); }

unsigned KESTREL_WINAPI Watcher::GetDriveValuesProc(void* parameter) {
  auto* watcher = static_cast<Watcher*>(parameter);
  try {
    for (;;) {
      if (os::WaitForSingleObject(watcher->stopEvent.handle(), 1) == os::kWaitObject0) break;
      int64_t sum;
      {
        Volume volume(watcher->drivePath);
        sum = CountFreeClusters(volume);
      }
      watcher->freeClusters.store(sum, std::memory_order_relaxed);
      const uint32_t pause = sum != 0 ? kDriveValuesInterval : kDriveValuesRetry;
      if (os::WaitForSingleObject(watcher->stopEvent.handle(), pause) == os::kWaitObject0) break;
    }
  } catch (...) {
    DebugTrace("Caught exception in Watcher::GetDriveValuesProc");
  }
  return 1;
}

}  // namespace kestrel
