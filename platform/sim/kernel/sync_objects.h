// The kernel objects behind event, semaphore and thread handles.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/scheduler.h"

namespace kestrel::sim {

// Holds the state that waits test and use up. IsSignaled tells whether an object can satisfy a
// wait, and OnWaitSatisfied takes what the wait consumed: an auto-reset event is cleared and a
// semaphore loses one count, while an ended thread stays signalled. Code that raises signaled or
// count calls Kernel::ObjectsChanged afterwards, as SetEvent and ReleaseSemaphore do.
class EventObject : public KernelObject {
 public:
  EventObject(bool manualReset, bool signaled) : manualReset(manualReset), signaled(signaled) {}
  const char* TypeName() const override { return "event"; }
  bool IsSignaled() const override { return signaled; }
  void OnWaitSatisfied() override {
    if (!manualReset) signaled = false;
  }

  const bool manualReset;
  bool signaled;
};

class SemaphoreObject : public KernelObject {
 public:
  SemaphoreObject(int32_t count, int32_t maximum) : count(count), maximum(maximum) {}
  const char* TypeName() const override { return "semaphore"; }
  bool IsSignaled() const override { return count > 0; }
  // Has no check of its own, so count must be above zero here: a count of 1 drops to 0 and the
  // semaphore stops being signalled.
  void OnWaitSatisfied() override { --count; }

  int32_t count;
  const int32_t maximum;
};

// Signalled once the thread has ended; keeps its exit code and priority readable after.
class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(std::shared_ptr<SimThread> thread) : thread(std::move(thread)) {}
  const char* TypeName() const override { return "thread"; }
  bool IsSignaled() const override { return thread->state == SimThread::State::Exited; }

  const std::shared_ptr<SimThread> thread;
};

}  // namespace kestrel::sim
