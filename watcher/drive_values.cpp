// The drive-values thread: counts the drive's free clusters outside the MFT zone into
// freeClusters, at start and then every five minutes (every second while it finds none).
#include "watcher/drive_values.h"

#include <limits>

#include "defrag/volume.h"
#include "platform/sync.h"
#include "platform/trace.h"
#include "watcher/watcher.h"

namespace kestrel {

int32_t CountFreeClusters(Volume& volume) {
  // The volume's bitmap view counts the MFT zone as in use, so the zone is left out.
  uint64_t sum = 0;
  int64_t lcn = 0;
  uint32_t runLength = 0;
  for (;;) {
    lcn = volume.FindFreeRun(lcn + int64_t{runLength}, 0, runLength, 0);
    if (lcn == 0) break;
    sum += runLength;
  }
  // The figure is 32 bits wide; a volume with more free clusters than that shows the most
  // it can hold rather than a count that has wrapped round.
  constexpr uint64_t kMost = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(sum < kMost ? sum : kMost);
}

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
