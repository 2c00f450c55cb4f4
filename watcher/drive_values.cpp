// The drive-values thread: counts the drive's free clusters outside the MFT zone into
// freeClusters, at start and then every five minutes (every second while it finds none).
#include "watcher/drive_values.h"

#include <limits>

#include "defrag/volume.h"
#include "platform/sync.h"
#include "platform/trace.h"
#include "watcher/watcher.h"

namespace kestrel {

int32_t FreeClusterFigure(uint64_t sum) {
  // A volume with more free clusters than the figure holds shows the most it can hold
  // rather than a count that has wrapped round, perhaps to a negative one.
  constexpr uint64_t kMost = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(sum < kMost ? sum : kMost);
}

int32_t SumFreeRuns(const FreeRunSearch& search) {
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
int32_t CountFreeClusters(Volume& volume) { return FreeClusterFigure(volume.SumOfFreeRuns()); }

unsigned KESTREL_WINAPI Watcher::GetDriveValuesProc(void* parameter) {
  auto* watcher = static_cast<Watcher*>(parameter);
  try {
    for (;;) {
      if (os::WaitForSingleObject(watcher->stopEvent.handle(), 1) == os::kWaitObject0) break;
      int32_t sum;
      {
        Volume volume(watcher->drivePath);
        sum = CountFreeClusters(volume);
      }
      watcher->freeClusters = sum;
      const uint32_t pause = sum != 0 ? kDriveValuesInterval : kDriveValuesRetry;
      if (os::WaitForSingleObject(watcher->stopEvent.handle(), pause) == os::kWaitObject0) break;
    }
  } catch (...) {
    DebugTrace("Caught exception in Watcher::GetDriveValuesProc");
  }
  return 1;
}

}  // namespace kestrel
