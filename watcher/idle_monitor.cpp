// The disk idle monitor. Until it measures the disk, idleEvent keeps the state it was
// given (signalled at construction) and the thread only waits for the stop.
#include "platform/sync.h"
#include "platform/trace.h"
#include "watcher/watcher.h"

namespace kestrel {

unsigned KESTREL_WINAPI Watcher::PerfDiskProc(void* parameter) {
  auto* watcher = static_cast<Watcher*>(parameter);
  try {
    os::WaitForSingleObject(watcher->stopEvent.handle(), os::kInfinite);
  } catch (...) {
    DebugTrace("Caught exception in Watcher::PerfDiskProc");
  }
  return 1;
}

}  // namespace kestrel
