/*
 * Serves handles, names, critical sections and waits for the one simulated thread that runs at a
 * time. Handles and section ids are turned into slot numbers, so a lookup is an index rather than
 * a search. A wait gathers plain pointers in the calling thread's own wait record, from which the
 * scheduler takes them; Close therefore hands an object still waited for to the scheduler instead
 * of dropping it. Directory watches are kept apart, by object address, and end with the handle or
 * the volume.
 */
#include "platform/sim/kernel/kernel.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/kernel/sync_objects.h"

namespace kestrel::sim {
namespace {
std::atomic<uint64_t> nextSectionId{1};
}

// An earlier machine may have used ids 1 to 5: then firstSectionId_ is 6, and section 6 goes in
// slot 0.
Kernel::Kernel(uint64_t seed)
    : seed_(seed), scheduler_(new Scheduler(seed)), firstSectionId_(nextSectionId.load()) {}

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
  watches_.clear();
  handles_.Clear();
  named_.clear();
  sections_.Clear();
  delete scheduler_;
}

os::Handle Kernel::Insert(std::shared_ptr<KernelObject> object) {
  uintptr_t value = nextHandle_;
  nextHandle_ += 4;
  // Handle 4 goes in slot 1 and handle 8 in slot 2; values are not reused, so a closed handle
  // never names a newer object.
  handles_.Put(value / 4, std::move(object));
  if (insertObserver_) insertObserver_(reinterpret_cast<os::Handle>(value));
  return reinterpret_cast<os::Handle>(value);
}

bool Kernel::Close(os::Handle handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  // Without this, 6 / 4 would give slot 1 and close handle 4.
  if (value % 4 != 0) return false;
  std::shared_ptr<KernelObject> object = handles_.Take(value / 4);
  if (!object) return false;
  // A wait keeps no reference of its own: a thread still waiting for the object keeps it.
  if (object->blockedWaits != 0) scheduler_->KeepWhileWaitedFor(object);
  if (!object->watched) return true;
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
  handles_.ForEach([&](const KernelObject& object) {
    if (object.VolumeLetter() == driveLetter) ++n;
  });
  return n;
}

size_t Kernel::OpenHandlesOnRemovedVolumes() const {
  size_t n = 0;
  handles_.ForEach([&](const KernelObject& object) {
    if (object.OnRemovedVolume()) ++n;
  });
  return n;
}

void Kernel::EndWatchesOnVolume(char driveLetter) {
  // The entries stay in the map until their handles close, so Close ends such a watch a second
  // time; EndDirectoryWatch must allow that and leave watches_ alone while this loop runs.
  for (auto& [object, watch] : watches_)
    if (object->VolumeLetter() == driveLetter) EndDirectoryWatch(*this, *watch);
}

std::shared_ptr<KernelObject> Kernel::FindNamed(const std::string& name) const {
  auto it = named_.find(name);
  return it == named_.end() ? nullptr : it->second.lock();
}

void Kernel::AddNamed(const std::string& name, const std::shared_ptr<KernelObject>& object) {
  named_[name] = object;
}

void Kernel::Sleep(uint32_t milliseconds) {
  scheduler_->PreemptionPoint();
  scheduler_->Sleep(milliseconds);
}

uint32_t Kernel::Wait(uint32_t count, const os::Handle* handles, bool waitAll,
                      uint32_t milliseconds, bool alertable) {
  // Control may pass to another thread here, which may close handles. From the lookups to the
  // scheduler's wait nothing else runs, so the plain pointers hold.
  scheduler_->PreemptionPoint();
  if (count == 0 || count > 64 || handles == nullptr) {
    SetLastError(os::kErrorInvalidParameter);
    return os::kWaitFailed;
  }
  // The list is the thread's own and keeps its room, so a wait allocates nothing once
  // warmed up.
  std::vector<KernelObject*>& objects = CurrentThread().wait.objects;
  objects.clear();
  for (uint32_t i = 0; i < count; ++i) {
    KernelObject* object = Find(handles[i]);
    if (object == nullptr) {
      // A failed wait leaves no plain pointers in the record, since nothing would keep their
      // objects alive.
      objects.clear();
      SetLastError(os::kErrorInvalidHandle);
      return os::kWaitFailed;
    }
    // Waiting for all of a list that names one object twice is refused, as on Windows.
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      objects.clear();
      SetLastError(os::kErrorInvalidParameter);
      return os::kWaitFailed;
    }
    objects.push_back(object);
  }
  return scheduler_->WaitForObjects(handles, waitAll, milliseconds, alertable);
}

uint32_t Kernel::WaitOne(os::Handle handle, uint32_t milliseconds, bool alertable) {
  os::Handle& kept = CurrentThread().wait.one;
  // Wait gets a pointer to this copy in the thread's record, which stays in place while the thread
  // is suspended.
  kept = handle;
  return Wait(1, &kept, false, milliseconds, alertable);
}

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
  sections_.Put(id - firstSectionId_, std::make_shared<CriticalSectionState>());
  return id;
}

void Kernel::DeleteSection(uint64_t id) {
  // An id from an earlier machine is below firstSectionId_, and the unsigned subtraction would
  // wrap: 2 - 6 gives a huge slot number.
  if (id >= firstSectionId_) sections_.Take(id - firstSectionId_);
}

std::shared_ptr<CriticalSectionState> Kernel::FindSection(uint64_t id) const {
  // The same bound as in DeleteSection; the caller gets a shared reference, so the state outlives
  // a deletion while it is in use.
  const auto* slot = id >= firstSectionId_ ? sections_.SlotAt(id - firstSectionId_) : nullptr;
  return slot ? slot->object : nullptr;
}

std::shared_ptr<DirectoryWatch>& Kernel::WatchOf(KernelObject& directory) {
  directory.watched = true;
  // A new entry is an empty pointer, which the caller must fill: Close and EndWatchesOnVolume
  // dereference it.
  return watches_[&directory];
}

uint32_t Kernel::WaitForObjects(std::vector<std::shared_ptr<KernelObject>> objects, bool waitAll,
                                uint32_t milliseconds) {
  scheduler_->PreemptionPoint();
  // `objects` keeps them alive for the wait; the wait record holds plain pointers.
  std::vector<KernelObject*>& waited = CurrentThread().wait.objects;
  waited.clear();
  for (const auto& object : objects) waited.push_back(object.get());
  // There are no handles to name, so the scheduler gets a null for each object.
  std::vector<os::Handle> none(objects.size(), nullptr);
  return scheduler_->WaitForObjects(none.data(), waitAll, milliseconds, false);
}

uint32_t Kernel::LastError() const { return scheduler_->Current().lastError; }
void Kernel::SetLastError(uint32_t code) { scheduler_->Current().lastError = code; }

}  // namespace kestrel::sim
