/*
 * Gives the simulated machine its handles, named objects, critical sections and waits, and leaves
 * running, blocking and time to the scheduler. Insert puts an object in the table under a new
 * value, and Wait turns such values back into shared objects for the scheduler to block on. The
 * table owns its objects jointly with whoever looked them up, while names hold weak references.
 * Calls that may block pass a preemption point before they look at their arguments.
 */
#include "platform/sim/kernel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/sim/scheduler.h"
#include "platform/sim/sync_objects.h"

namespace kestrel::sim {
namespace {
// Counts across all machines in the process, so a machine never finds a section made by an earlier
// one.
std::atomic<uint64_t> nextSectionId{1};
}

Kernel::Kernel(uint64_t seed) : seed_(seed), scheduler_(new Scheduler(seed)) {}

// Threads still alive never run again: they are reported and parked with their stacks for
// good (see Scheduler::ParkLiveThreads), so nothing of theirs is unwound or destroyed.
Kernel::~Kernel() {
  if (&scheduler_->Current() != &scheduler_->MainThread()) {
    std::fprintf(stderr,
                 "simulated machine (seed %llu) replaced from a simulated thread; only the "
                 "test's own thread may do that\n",
                 static_cast<unsigned long long>(seed_));
    std::abort();
  }
  if (scheduler_->LiveThreadCount() != 0) {
    std::string names;
    for (const auto& label : scheduler_->LiveThreadLabels()) names += "\n  " + label;
    std::fprintf(stderr,
                 "simulated machine (seed %llu) replaced while %zu thread(s) still run; they are "
                 "parked for good:%s\n",
                 static_cast<unsigned long long>(seed_), scheduler_->LiveThreadCount(),
                 names.c_str());
    scheduler_->ParkLiveThreads();
  }
  // The objects go while the scheduler still exists, in case their destructors refer to it.
  watches_.clear();
  handles_.clear();
  named_.clear();
  sections_.clear();
  delete scheduler_;
}

os::Handle Kernel::Insert(std::shared_ptr<KernelObject> object) {
  // Values run 4, 8, 12 and are not reused after Close, so a stale handle finds nothing instead of
  // a newer object.
  uintptr_t value = nextHandle_;
  nextHandle_ += 4;
  handles_[value] = std::move(object);
  if (insertObserver_) insertObserver_(reinterpret_cast<os::Handle>(value));
  return reinterpret_cast<os::Handle>(value);
}

std::shared_ptr<KernelObject> Kernel::Lookup(os::Handle handle) const {
  auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
  return it == handles_.end() ? nullptr : it->second;
}

bool Kernel::Close(os::Handle handle) {
  auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == handles_.end()) return false;
  // This reference keeps the object alive to the end of the call, even if the table held the last
  // one, so its address is still good as the key into the watches.
  std::shared_ptr<KernelObject> object = std::move(it->second);
  handles_.erase(it);
  auto watch = watches_.find(object.get());
  if (watch != watches_.end()) {
    std::shared_ptr<DirectoryWatch> ended = std::move(watch->second);
    watches_.erase(watch);
    EndDirectoryWatch(*this, *ended);
  }
  return true;
}

size_t Kernel::OpenHandlesOnVolume(char driveLetter) const {
  size_t n = 0;
  for (const auto& [value, object] : handles_)
    if (object->VolumeLetter() == driveLetter) ++n;
  return n;
}

std::shared_ptr<KernelObject> Kernel::FindNamed(const std::string& name) const {
  auto it = named_.find(name);
  // Gives null too once the object is gone: its name stays in the map until AddNamed replaces it.
  return it == named_.end() ? nullptr : it->second.lock();
}

void Kernel::AddNamed(const std::string& name, const std::shared_ptr<KernelObject>& object) {
  named_[name] = object;
}

uint64_t Kernel::NowMs() const { return scheduler_->NowMs(); }

void Kernel::Sleep(uint32_t milliseconds) {
  scheduler_->PreemptionPoint();
  scheduler_->Sleep(milliseconds);
}

uint32_t Kernel::Wait(uint32_t count, const os::Handle* handles, bool waitAll,
                      uint32_t milliseconds, bool alertable) {
  // Another thread may run here and close a handle, so the handles are looked up only afterwards.
  scheduler_->PreemptionPoint();
  if (count == 0 || count > 64 || handles == nullptr) {
    SetLastError(os::kErrorInvalidParameter);
    return os::kWaitFailed;
  }
  // The thread's last wait lends its list, so a wait allocates nothing once warmed up.
  std::vector<std::shared_ptr<KernelObject>> objects = std::move(CurrentThread().wait.objects);
  // Drops the references left from the last wait but keeps the vector's room.
  objects.clear();
  for (uint32_t i = 0; i < count; ++i) {
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handles[i]));
    if (it == handles_.end()) {
      SetLastError(os::kErrorInvalidHandle);
      return os::kWaitFailed;
    }
    // Waiting for all of a list that names one object twice is refused, as on Windows.
    if (waitAll && std::find(objects.begin(), objects.end(), it->second) != objects.end()) {
      SetLastError(os::kErrorInvalidParameter);
      return os::kWaitFailed;
    }
    // A shared reference: the object outlasts the wait even if its handle is closed meanwhile.
    objects.push_back(it->second);
  }
  return scheduler_->WaitForObjects(std::move(objects), handles, waitAll, milliseconds, alertable);
}

void Kernel::PreemptionPoint() { scheduler_->PreemptionPoint(); }
void Kernel::ObjectsChanged() { scheduler_->ObjectsChanged(); }

os::Handle Kernel::StartThread(std::function<uint32_t()> body, std::string name) {
  return Insert(
      std::make_shared<ThreadObject>(scheduler_->Spawn(std::move(name), std::move(body))));
}

SimThread& Kernel::CurrentThread() { return scheduler_->Current(); }

void Kernel::QueueApc(SimThread& thread, std::function<void()> routine) {
  scheduler_->QueueApc(thread, std::move(routine));
}

uint64_t Kernel::CreateSection() {
  uint64_t id = nextSectionId++;
  sections_[id] = std::make_shared<CriticalSectionState>();
  return id;
}

void Kernel::DeleteSection(uint64_t id) { sections_.erase(id); }

std::shared_ptr<CriticalSectionState> Kernel::FindSection(uint64_t id) const {
  auto it = sections_.find(id);
  return it == sections_.end() ? nullptr : it->second;
}

std::shared_ptr<DirectoryWatch>& Kernel::WatchOf(const KernelObject& directory) {
  // The first call adds an empty pointer for the caller to fill; Close dereferences the entry, so
  // it must not stay empty.
  return watches_[&directory];
}

uint32_t Kernel::WaitForObjects(std::vector<std::shared_ptr<KernelObject>> objects, bool waitAll,
                                uint32_t milliseconds) {
  scheduler_->PreemptionPoint();
  std::vector<os::Handle> none(objects.size(), nullptr);
  return scheduler_->WaitForObjects(std::move(objects), none.data(), waitAll, milliseconds, false);
}

// Kept per thread, so a switch between a failed call and this read cannot bring in another
// thread's code.
uint32_t Kernel::LastError() const { return scheduler_->Current().lastError; }
void Kernel::SetLastError(uint32_t code) { scheduler_->Current().lastError = code; }

}  // namespace kestrel::sim
