#include "platform/sim/kernel.h"

#include <stdexcept>

namespace kestrel::sim {

Kernel::Kernel(uint64_t seed) : seed_(seed) {}
Kernel::~Kernel() = default;

os::Handle Kernel::Insert(std::shared_ptr<KernelObject> object) {
  uintptr_t value = nextHandle_;
  nextHandle_ += 4;
  handles_[value] = std::move(object);
  return reinterpret_cast<os::Handle>(value);
}

std::shared_ptr<KernelObject> Kernel::Lookup(os::Handle handle) const {
  auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
  return it == handles_.end() ? nullptr : it->second;
}

bool Kernel::Close(os::Handle handle) {
  return handles_.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
}

size_t Kernel::OpenHandlesOnVolume(char driveLetter) const {
  size_t n = 0;
  for (const auto& [value, object] : handles_)
    if (object->VolumeLetter() == driveLetter) ++n;
  return n;
}

void Kernel::Sleep(uint32_t milliseconds) { nowMs_ += milliseconds; }

// Single-threaded waits: an object that is not signalled now never becomes signalled, so
// a bounded wait times out at its deadline.
uint32_t Kernel::Wait(uint32_t count, const os::Handle* handles, bool waitAll,
                      uint32_t milliseconds, bool /*alertable*/) {
  if (count == 0 || count > 64) {
    lastError_ = os::kErrorInvalidParameter;
    return os::kWaitFailed;
  }
  std::shared_ptr<KernelObject> objects[64];
  for (uint32_t i = 0; i < count; ++i) {
    objects[i] = Lookup(handles[i]);
    if (!objects[i]) {
      lastError_ = os::kErrorInvalidHandle;
      return os::kWaitFailed;
    }
  }
  bool all = true;
  for (uint32_t i = 0; i < count; ++i) {
    if (objects[i]->IsSignaled() && !waitAll) {
      objects[i]->OnWaitSatisfied();
      return os::kWaitObject0 + i;
    }
    all = all && objects[i]->IsSignaled();
  }
  if (waitAll && all) {
    for (uint32_t i = 0; i < count; ++i) objects[i]->OnWaitSatisfied();
    return os::kWaitObject0;
  }
  if (milliseconds == os::kInfinite)
    throw std::logic_error("simulated deadlock: infinite wait on an object nobody signals");
  nowMs_ += milliseconds;
  return os::kWaitTimeout;
}

}  // namespace kestrel::sim
