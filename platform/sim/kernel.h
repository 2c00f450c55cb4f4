// The simulated kernel: the handle table, the clock, and waits on kernel objects.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/types.h"

namespace kestrel::sim {

// Anything a handle can refer to.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual const char* TypeName() const = 0;
  // Whether a wait on the object would be satisfied now.
  virtual bool IsSignaled() const { return false; }
  // Called when a wait is satisfied by this object (auto-reset events reset, semaphores
  // count down).
  virtual void OnWaitSatisfied() {}
  // The drive letter (upper case) of the volume this object keeps open, or 0.
  virtual char VolumeLetter() const { return 0; }
};

class Kernel {
 public:
  explicit Kernel(uint64_t seed);
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // Handle table. Handle values are small multiples of 4, never 0 or -1.
  os::Handle Insert(std::shared_ptr<KernelObject> object);
  std::shared_ptr<KernelObject> Lookup(os::Handle handle) const;
  template <typename T>
  std::shared_ptr<T> LookupAs(os::Handle handle) const {
    return std::dynamic_pointer_cast<T>(Lookup(handle));
  }
  bool Close(os::Handle handle);
  // How many open handles keep the volume of this drive letter open.
  size_t OpenHandlesOnVolume(char driveLetter) const;
  size_t OpenHandleCount() const { return handles_.size(); }

  // Simulated time in milliseconds since the machine started.
  uint64_t NowMs() const { return nowMs_; }
  void Sleep(uint32_t milliseconds);
  uint32_t Wait(uint32_t count, const os::Handle* handles, bool waitAll, uint32_t milliseconds,
                bool alertable);

  // The calling thread's last error.
  uint32_t LastError() const { return lastError_; }
  void SetLastError(uint32_t code) { lastError_ = code; }

  uint64_t seed() const { return seed_; }

 private:
  uint64_t seed_;
  uint64_t nowMs_ = 0;
  uint32_t lastError_ = 0;
  uintptr_t nextHandle_ = 4;
  std::map<uintptr_t, std::shared_ptr<KernelObject>> handles_;
};

}  // namespace kestrel::sim
