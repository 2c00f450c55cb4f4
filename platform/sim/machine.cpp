#include "platform/sim/machine.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/sim/filesystem.h"
#include "platform/sim/kernel.h"

namespace kestrel::sim {
namespace {
// The one place the machine lives. It is never freed: parked threads of earlier machines
// may still hold references into it when the process ends.
alignas(Machine) unsigned char storage[sizeof(Machine)];
enum class Phase { None, Built, TearingDown } phase = Phase::None;

Machine* InStorage() { return std::launder(reinterpret_cast<Machine*>(storage)); }
}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

Machine::Machine(uint64_t seed)
    : seed_(seed),
      kernel_(std::make_unique<Kernel>(seed)),
      fileSystem_(std::make_unique<FileSystem>(*this)) {}

Machine::~Machine() {
  // Volumes and open files go before the handle table that refers to them.
  fileSystem_.reset();
  kernel_.reset();
}

Machine& Machine::Reset(uint64_t seed) {
  if (phase == Phase::Built) {
    phase = Phase::TearingDown;
    InStorage()->~Machine();
    phase = Phase::None;
  }
  new (storage) Machine(seed);
  phase = Phase::Built;
  return *InStorage();
}

Machine& Machine::Current() {
  if (phase == Phase::TearingDown) {
    // Something the old machine owns reached for the machine while it was being taken
    // apart: it would see half of it.
    std::fputs("the simulated machine was used while a reset took it apart\n", stderr);
    std::abort();
  }
  if (phase == Phase::None) return Reset(1);
  return *InStorage();
}

}  // namespace kestrel::sim
