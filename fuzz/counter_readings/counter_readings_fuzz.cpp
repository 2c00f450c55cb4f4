// The disk idle monitor's counter readings: the values and results of every property read
// of the formatted and raw PhysicalDisk classes, which classes, handles and counter widths
// the machine offers, and the disk's instance name (it comes from PDH), as the fuzzer
// chooses. The monitor runs on its own simulated thread for a simulated minute, then is stopped.
//
// Input: seven switches, the instance name, then for each property read its result and
// value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_check.h"
#include "platform/process.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "watcher/watcher.h"

namespace {

// The longest pause between two measurements, with the waits a cycle makes on the way.
constexpr uint64_t kLongestGapMs = 5000 + 100;

uint64_t PickValue(FuzzedDataProvider& in, uint64_t previous) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return in.ConsumeIntegralInRange<uint64_t>(0, 100);
    case 1:
      return previous + in.ConsumeIntegralInRange<uint64_t>(0, 20000000);
    case 2:
      return previous - in.ConsumeIntegralInRange<uint64_t>(0, 1000);
    case 3:
      return in.ConsumeIntegral<uint32_t>();
    default:
      return in.ConsumeIntegral<uint64_t>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel;
  FuzzedDataProvider in(data, size);
  sim::Machine::Reset(1);
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  disks.AddDisk("C");
  disks.formattedClassPresent = in.ConsumeBool();
  disks.rawClassPresent = in.ConsumeBool();
  disks.baseHandleMissing = in.ConsumeBool();
  disks.addDeliversNoObject = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  disks.objectAccessMissing = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  disks.formattedCountersAre64Bit = in.ConsumeBool();
  disks.rawCountersAre64Bit = in.ConsumeBool();
  std::string name = in.ConsumeBool() ? "0 C:" : in.ConsumeRandomLengthString(2000);
  // An empty name starts no monitor at all; a name with the exception text in it would
  // pass for the monitor's own report.
  if (name.empty() || name.find("Caught") != std::string::npos) name = "0 C:";

  std::vector<uint64_t> readTimes;
  uint64_t previous[2] = {0, 0};
  disks.readAnswer = [&](sim::CounterClass, const std::string& property, bool,
                         uint64_t* value) -> os::HResult {
    readTimes.push_back(sim::Machine::Current().kernel().NowMs());
    uint64_t& last = previous[property == "PercentIdleTime" ? 0 : 1];
    if (in.remaining_bytes() == 0) return os::kSOk;
    // A failing read may still have written something.
    *value = last = PickValue(in, last);
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        return os::kEFail;
      case 1:
        return in.ConsumeIntegral<int32_t>();
      case 2:
        return os::kWbemETypeMismatch;
      default:
        return os::kSOk;
    }
  };

  {
    sim::VolumeConfig config;
    sim::Machine::Current().fileSystem().AddVolume(config);
    Watcher watcher("C:\\", name);
    os::Handle monitor = os::BeginThreadEx(Watcher::PerfDiskProc, &watcher);
    os::Sleep(60000);
    watcher.stopEvent.Set();
    FUZZ_CHECK(os::WaitForSingleObject(monitor, 10000) == os::kWaitObject0,
               "the monitor did not end within 10 s of the stop");
    os::CloseHandle(monitor);
  }

  const std::string& debug = sim::Machine::Current().debugOutput;
  FUZZ_CHECK(debug.find("Caught exception") == std::string::npos, debug);
  FUZZ_CHECK(disks.liveComObjects == 0, std::to_string(disks.liveComObjects) + " COM objects");
  FUZZ_CHECK(disks.liveBstrs == 0, std::to_string(disks.liveBstrs) + " BSTRs");
  FUZZ_CHECK(disks.comInitializations == 0, "COM joined and not left");
  FUZZ_CHECK(disks.comMisuses.empty(), disks.comMisuses.front());
  // Whatever the readings said, the monitor measured again within five seconds.
  for (size_t i = 1; i < readTimes.size(); ++i)
    FUZZ_CHECK(readTimes[i] - readTimes[i - 1] <= kLongestGapMs,
               "reads " + std::to_string(readTimes[i - 1]) + " and " +
                   std::to_string(readTimes[i]) + " ms apart");
  return 0;
}
