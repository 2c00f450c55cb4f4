// The idle and drive monitors against the real Win32 calls. Under Wine, which has no
// "PhysicalDisk" object in PDH and no registered WMI refresher:
// - EnumPhysicalDisks gives the empty list;
// - PerfDiskProc of a Watcher given a made-up disk instance name ends by itself (its
//   message for a COM object that cannot be made goes to the debugger channel) and
//   leaves the idle event signalled;
// - GetDriveValuesProc stores a figure, 0, since the volume's bitmap cannot be read.
// On Windows the same run checks the weaker facts that hold there. Prints what it found;
// exits with 1 when an expectation fails.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/trace.h"
#include "tools/smoke/expectations.h"
#include "watcher/physical_disks.h"
#include "watcher/watcher.h"

namespace {

using kestrel::StdoutTrace;
namespace os = kestrel::os;

using kestrel::smoke::Expect;

bool UnderWine() {
  const os::Handle ntdll = os::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && os::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool IsSignalled(os::Handle event) { return os::WaitForSingleObject(event, 0) == os::kWaitObject0; }

// Waits for a thread and closes it; true when it ended in time with exit code 1.
bool JoinedWithOne(os::Handle thread, uint32_t waitMs) {
  if (thread == nullptr) return false;
  bool ended = os::WaitForSingleObject(thread, waitMs) == os::kWaitObject0;
  uint32_t code = 0;
  ended = ended && os::GetExitCodeThread(thread, &code) && code == 1;
  os::CloseHandle(thread);
  return ended;
}

void Enumeration(bool wine) {
  const std::vector<std::string> names = kestrel::EnumPhysicalDisks();
  StdoutTrace("\nEnumPhysicalDisks: %d name(s)\n", static_cast<int32_t>(names.size()));
  for (const std::string& name : names) StdoutTrace("  \"%s\"\n", name);
  if (wine) {
    Expect(names.empty(), "no PhysicalDisk instances under Wine: the empty list");
  } else {
    bool total = false;
    for (const std::string& name : names) total = total || name == "_Total";
    Expect(total, "the instances end with _Total");
  }
  Expect(kestrel::FindDiskInstance(names, "Q:").empty() || !wine, "no disk for Q:");
}

void IdleMonitor(kestrel::Watcher& watcher) {
  Expect(IsSignalled(watcher.idleEvent.handle()), "the idle event starts signalled");
  os::Handle thread = os::BeginThreadEx(kestrel::Watcher::PerfDiskProc, &watcher);
  Expect(thread != nullptr, "PerfDiskProc started");
  // It ends in its first cycle, with no stop requested: there is nothing it can measure.
  Expect(JoinedWithOne(thread, 60000), "PerfDiskProc ended by itself with exit code 1");
  Expect(IsSignalled(watcher.idleEvent.handle()), "the idle event is still signalled");
}

void DriveValues(kestrel::Watcher& watcher, bool wine) {
  // A value no measurement can give, to see that one was stored.
  watcher.freeClusters = -1;
  os::Handle thread = os::BeginThreadEx(kestrel::Watcher::GetDriveValuesProc, &watcher);
  Expect(thread != nullptr, "GetDriveValuesProc started");
  for (int waited = 0; waited < 30000 && watcher.freeClusters == -1; waited += 50) os::Sleep(50);
  const int64_t figure = watcher.freeClusters;
  StdoutTrace("freeClusters of %s = %I64d\n", watcher.drivePath, figure);
  Expect(figure != -1, "a figure was stored");
  if (wine)
    Expect(figure == 0, "no free space invented when the bitmap cannot be read");
  else
    Expect(figure >= 0, "the figure is a count");
  watcher.stopEvent.Set();
  Expect(JoinedWithOne(thread, 10000), "GetDriveValuesProc ended at the stop");
  Expect(watcher.freeClusters == figure, "the figure stays after the end");
}

}  // namespace

int main() {
  const bool wine = UnderWine();
  StdoutTrace("monitor smoke %s\n", wine ? "under Wine" : "on Windows");
  Enumeration(wine);
  {
    kestrel::Watcher watcher("C:\\", "9 Q: made up by the monitor smoke");
    IdleMonitor(watcher);
    DriveValues(watcher, wine);
  }
  return kestrel::smoke::Verdict("monitor-smoke");
}
