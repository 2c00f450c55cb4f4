// Threads of the simulated machine.
#include "platform/threads.h"

#include <new>

#include "platform/errors.h"
#include "platform/format.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/kernel/sync_objects.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"

namespace kestrel {
namespace {

// Starts threads and reads or changes their state through the current machine's kernel.
// BeginThreadEx and sim::StartThread both pass through Start, which binds the body to the caller's
// process and turns a failed start into a null handle with a last error. The calls on an existing
// thread turn its handle into the shared SimThread first.
sim::Kernel& K() { return sim::Machine::Current().kernel(); }

// Shares ownership, so the SimThread stays alive for the caller even if the handle is closed
// meanwhile. On null the last error is already set, and callers just return their failure value.
std::shared_ptr<sim::SimThread> ThreadOf(os::Handle handle) {
  auto object = K().LookupAs<sim::ThreadObject>(handle);
  if (!object) {
    K().SetLastError(os::kErrorInvalidHandle);
    return nullptr;
  }
  return object->thread;
}

os::Handle Start(std::function<uint32_t()> body, std::string name) {
  K().PreemptionPoint();
  try {
    // The thread belongs to the caller's simulated process, if it runs in one.
    return K().StartThread(sim::Machine::Current().processes().BindToCurrent(std::move(body)),
                           std::move(name));
  } catch (const std::bad_alloc&) {  // no memory for its stack
    K().SetLastError(8);             // ERROR_NOT_ENOUGH_MEMORY
    return nullptr;
  } catch (const std::system_error&) {
    // Needs its own handler because system_error does not derive from bad_alloc; other exceptions
    // still reach the caller.
    K().SetLastError(8);  // ERROR_NOT_ENOUGH_MEMORY
    return nullptr;
  }
}

}  // namespace

namespace os {

Handle BeginThreadEx(ThreadProc proc, void* parameter) {
  if (proc == nullptr) {
    K().SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  return Start([proc, parameter] { return static_cast<uint32_t>(proc(parameter)); }, {});
}

bool SetThreadPriority(Handle thread, int priority) {
  K().PreemptionPoint();
  auto t = ThreadOf(thread);
  if (!t) return false;
  // A refused value, such as 3, leaves the old priority in place.
  bool valid =
      priority == kThreadPriorityIdle || priority == 15 || (priority >= -2 && priority <= 2);
  if (!valid) {
    K().SetLastError(kErrorInvalidParameter);
    return false;
  }
  t->priority = priority;
  return true;
}

int GetThreadPriority(Handle thread) {
  K().PreemptionPoint();
  auto t = ThreadOf(thread);
  // Lies outside the range SetThreadPriority accepts, so it cannot be mistaken for a priority set
  // there.
  return t ? t->priority : 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
}

bool GetExitCodeThread(Handle thread, uint32_t* exitCode) {
  K().PreemptionPoint();
  auto t = ThreadOf(thread);
  if (!t) return false;
  // Checked after the handle, so a bad handle is the error reported when both arguments are wrong.
  if (exitCode == nullptr) {
    K().SetLastError(kErrorInvalidParameter);
    return false;
  }
  *exitCode = t->exitCode;
  return true;
}

}  // namespace os

namespace sim {

os::Handle StartThread(std::function<void()> body, std::string name) {
  return Start(
      [body = std::move(body)] {
        body();
        return uint32_t{0};
      },
      std::move(name));
}

size_t LiveThreadCount() { return K().scheduler().LiveThreadCount(); }

std::string SeedNote() { return Format("simulation seed %I64u", K().seed()); }

uint64_t SwitchCount() { return K().scheduler().SwitchCount(); }

const uint64_t& TurnsOf(os::Handle thread) {
  // Static because a reference to it is returned and must outlive the call.
  static const uint64_t kNone = 0;
  const auto* object = K().FindAs<sim::ThreadObject>(thread);
  return object ? object->thread->turns : kNone;
}

}  // namespace sim
}  // namespace kestrel
