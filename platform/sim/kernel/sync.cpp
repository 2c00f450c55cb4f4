// Events, semaphores, waits and critical sections of the simulated machine.
#include "platform/sync.h"

#include <cstring>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/kernel/sync_objects.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"

namespace kestrel::os {
namespace {

sim::Kernel& K() { return sim::Machine::Current().kernel(); }

// Whether the calling thread belongs to a simulated program running elevated from
// Vista on (the test's own threads are not).
bool CallerIsElevated() {
  sim::Machine& machine = sim::Machine::Current();
  return machine.VistaOrLater() && machine.processes().InSimulatedProcess() &&
         sim::HasAdministrativeRights(machine.processes().Current());
}

// Whether the calling thread may not open `object` (made elevated, opened without rights).
bool DeniedToCaller(const sim::KernelObject& object) {
  sim::Machine& machine = sim::Machine::Current();
  return object.highIntegrity && machine.processes().InSimulatedProcess() && !CallerIsElevated();
}

// Opens the named object of type T if the name is taken, else creates one with `make`.
template <typename T, typename Make>
Handle CreateNamed(const char* name, Make make) {
  sim::Kernel& kernel = K();
  if (name != nullptr && *name != '\0') {
    if (auto existing = kernel.FindNamed(name)) {
      if (!std::dynamic_pointer_cast<T>(existing)) {
        kernel.SetLastError(kErrorInvalidHandle);  // the name belongs to another kind
        return nullptr;
      }
      if (DeniedToCaller(*existing)) {
        kernel.SetLastError(kErrorAccessDenied);
        return nullptr;
      }
      Handle handle = kernel.Insert(existing);
      kernel.SetLastError(kErrorAlreadyExists);
      return handle;
    }
  }
  std::shared_ptr<T> object = make();
  if (name != nullptr && *name != '\0') {
    object->highIntegrity = CallerIsElevated();
    kernel.AddNamed(name, object);
  }
  kernel.SetLastError(kErrorSuccess);
  return kernel.Insert(std::move(object));
}

template <typename T>
T* LookupOrFail(Handle handle) {
  T* object = K().FindAs<T>(handle);
  if (!object) K().SetLastError(kErrorInvalidHandle);
  return object;
}

// The CRITICAL_SECTION storage holds the kernel's id of the section.
struct SectionStorage {
  uint64_t magic;
  uint64_t id;
};
constexpr uint64_t kSectionMagic = 0x4B43524954534543ull;
static_assert(sizeof(SectionStorage) <= sizeof(CriticalSection::storage));

[[noreturn, gnu::cold]] void UninitializedSection() {
  throw std::logic_error("critical section used without InitializeCriticalSection");
}

// Small enough to be inline in the section calls, which are the commonest of all.
[[gnu::always_inline]] inline sim::CriticalSectionState& SectionOf(const sim::Kernel& kernel,
                                                                   const CriticalSection* section) {
  SectionStorage s{};
  if (section != nullptr) std::memcpy(&s, section->storage, sizeof s);
  sim::CriticalSectionState* state =
      s.magic == kSectionMagic ? kernel.FindSectionState(s.id) : nullptr;
  if (!state) UninitializedSection();
  return *state;
}

}  // namespace

Handle CreateEventA(bool manualReset, bool initialState, const char* name) {
  K().PreemptionPoint();
  return CreateNamed<sim::EventObject>(
      name, [&] { return std::make_shared<sim::EventObject>(manualReset, initialState); });
}

bool SetEvent(Handle event) {
  K().PreemptionPoint();
  auto object = LookupOrFail<sim::EventObject>(event);
  if (!object) return false;
  object->signaled = true;
  K().ObjectsChanged();
  return true;
}

bool ResetEvent(Handle event) {
  K().PreemptionPoint();
  auto object = LookupOrFail<sim::EventObject>(event);
  if (!object) return false;
  object->signaled = false;
  return true;
}

Handle CreateSemaphoreA(int32_t initialCount, int32_t maximumCount, const char* name) {
  K().PreemptionPoint();
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    K().SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  return CreateNamed<sim::SemaphoreObject>(
      name, [&] { return std::make_shared<sim::SemaphoreObject>(initialCount, maximumCount); });
}

bool ReleaseSemaphore(Handle semaphore, int32_t releaseCount, int32_t* previousCount) {
  K().PreemptionPoint();
  auto object = LookupOrFail<sim::SemaphoreObject>(semaphore);
  if (!object) return false;
  if (releaseCount <= 0) {
    K().SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (releaseCount > object->maximum - object->count) {
    K().SetLastError(kErrorTooManyPosts);
    return false;
  }
  if (previousCount != nullptr) *previousCount = object->count;
  object->count += releaseCount;
  K().ObjectsChanged();
  return true;
}

uint32_t WaitForSingleObject(Handle object, uint32_t milliseconds) {
  return K().WaitOne(object, milliseconds, false);
}

uint32_t WaitForSingleObjectEx(Handle object, uint32_t milliseconds, bool alertable) {
  return K().WaitOne(object, milliseconds, alertable);
}

uint32_t WaitForMultipleObjects(uint32_t count, const Handle* objects, bool waitAll,
                                uint32_t milliseconds) {
  return K().Wait(count, objects, waitAll, milliseconds, false);
}

uint32_t WaitForMultipleObjectsEx(uint32_t count, const Handle* objects, bool waitAll,
                                  uint32_t milliseconds, bool alertable) {
  return K().Wait(count, objects, waitAll, milliseconds, alertable);
}

void InitializeCriticalSection(CriticalSection* section) {
  K().PreemptionPoint();
  SectionStorage s{kSectionMagic, K().CreateSection()};
  std::memset(section->storage, 0, sizeof section->storage);
  std::memcpy(section->storage, &s, sizeof s);
}

void DeleteCriticalSection(CriticalSection* section) {
  SectionStorage s{};
  std::memcpy(&s, section->storage, sizeof s);
  if (s.magic == kSectionMagic) K().DeleteSection(s.id);
  std::memset(section->storage, 0, sizeof section->storage);
}

// The commonest platform calls of all: the machine is looked up once (a thread that runs
// again after a preemption point runs on the same machine), and the section is entered or
// left inline.
void EnterCriticalSection(CriticalSection* section) {
  sim::Kernel& kernel = K();
  sim::Scheduler& scheduler = kernel.scheduler();
  scheduler.PreemptionPoint();
  scheduler.EnterSection(SectionOf(kernel, section));
}

void LeaveCriticalSection(CriticalSection* section) {
  sim::Kernel& kernel = K();
  sim::Scheduler& scheduler = kernel.scheduler();
  scheduler.PreemptionPoint();
  scheduler.LeaveSection(SectionOf(kernel, section));
}

}  // namespace kestrel::os
