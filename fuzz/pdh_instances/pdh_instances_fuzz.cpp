// The PDH instance list of "PhysicalDisk" as the physical-disk enumeration takes it in:
// sizing answers, multi-string buffers with or without their terminators, and lengths
// that disagree with what was filled in, as the fuzzer chooses.
//
// Input: the sizing call's status and lengths, then the filling call's status, the
// lengths it reports and the bytes it fills in.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_check.h"
#include "platform/pdh.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/machine.h"
#include "watcher/physical_disks.h"

namespace {

// Lengths PDH may report. A list of instance names takes kilobytes; a reported length the
// size of the address space would only try the allocator, so lengths stay below 1 MiB.
uint32_t PickLength(FuzzedDataProvider& in, uint32_t near) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return near;
    case 1:
      return near + in.ConsumeIntegralInRange<uint32_t>(0, 8) -
             std::min<uint32_t>(near, in.ConsumeIntegralInRange<uint32_t>(0, 8));
    case 2:
      return in.ConsumeIntegralInRange<uint32_t>(0, 64);
    default:
      return in.ConsumeIntegralInRange<uint32_t>(0, 1u << 20);
  }
}

kestrel::os::PdhStatus PickStatus(FuzzedDataProvider& in, kestrel::os::PdhStatus usual) {
  using namespace kestrel::os;
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return kPdhMoreData;
    case 1:
      return kPdhSuccess;
    case 2:
      return kPdhCstatusNoObject;
    case 3:
      return in.ConsumeIntegral<int32_t>();
    default:
      return usual;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel;
  FuzzedDataProvider in(data, size);
  sim::Machine::Reset(1);
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  std::string filled;  // every byte the filling call wrote
  disks.pdhAnswer = [&](bool sizing, char* counters, uint32_t* counterLength, char* instances,
                        uint32_t* instanceLength) -> os::PdhStatus {
    if (sizing) {
      const os::PdhStatus status = PickStatus(in, os::kPdhMoreData);
      *counterLength = PickLength(in, 40);
      *instanceLength = PickLength(in, 20);
      return status;
    }
    const os::PdhStatus status = PickStatus(in, os::kPdhSuccess);
    const uint32_t counterRoom = *counterLength;
    const uint32_t instanceRoom = *instanceLength;
    if (counters && counterRoom) std::memset(counters, 0, counterRoom);
    // The instance names: as many bytes as the script holds and the buffer takes.
    const std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 300));
    const size_t copied = instances ? std::min<size_t>(bytes.size(), instanceRoom) : 0;
    if (copied) std::memcpy(instances, bytes.data(), copied);
    filled.assign(bytes.data(), copied);
    *counterLength = PickLength(in, counterRoom);
    *instanceLength = PickLength(in, static_cast<uint32_t>(copied));
    return status;
  };

  const std::vector<std::string> names = EnumPhysicalDisks();
  // Every name is a non-empty string of what was filled in, they follow one another with
  // a zero between them, and together they fit what was filled.
  size_t at = 0;
  for (const std::string& name : names) {
    FUZZ_CHECK(!name.empty(), "an empty name");
    FUZZ_CHECK(name.find('\0') == std::string::npos, "a zero inside a name");
    FUZZ_CHECK(filled.compare(at, name.size(), name) == 0, "a name not filled in: " + name);
    at += name.size() + 1;
  }
  FUZZ_CHECK(names.empty() || at <= filled.size() + 1, "names beyond what was filled");
  // The drive-to-disk lookup takes any of them.
  for (const char* key : {"C:", " ", ""}) FindDiskInstance(names, key);
  FUZZ_CHECK(disks.comMisuses.empty(), disks.comMisuses.front());
  return 0;
}
