// The drive-values thread. Until it measures the drive, freeClusters stays 0 and the
// thread only waits for the stop.
#include "platform/sync.h"
#include "platform/trace.h"
#include "watcher/watcher.h"

namespace kestrel {

unsigned KESTREL_WINAPI Watcher::GetDriveValuesProc(void* parameter) {
  auto* watcher = static_cast<Watcher*>(parameter);
  try {
    os::WaitForSingleObject(watcher->stopEvent.handle(), os::kInfinite);
  } catch (...) {
    DebugTrace("Caught exception in Watcher::GetDriveValuesProc");
  }
  return 1;
}

}  // namespace kestrel
