// The simulated kernel: the handle table, named objects, threads, the clock and waits.
//
// Exactly one simulated thread runs at a time (see scheduler.h); the test's own thread is
// simulated thread 0, "main". Everything here is touched only by the running thread, so
// nothing needs a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/sim/kernel/object_table.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/types.h"

namespace kestrel::sim {

struct DirectoryWatch;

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
  // Whether the volume it was opened on has been taken away since.
  virtual bool OnRemovedVolume() const { return false; }

  // How many blocked waits name the object (kept by the scheduler): while none do, closing
  // a handle to it needs no look at the waits.
  uint32_t blockedWaits = 0;
  // Set by the objects opened on a volume (files, directories, volume devices), which the
  // control calls look for at every call.
  bool onVolume = false;
  // Whether it has had a directory watch (kept by the kernel): only then does closing a
  // handle to it look for one.
  bool watched = false;
  // Named objects made by an elevated program from Vista on: their default security (and
  // integrity level) keeps programs without administrative rights from opening them.
  bool highIntegrity = false;
};

// Raised in the test's thread when every simulated thread waits with no time-out, so
// nothing can ever happen again. The text names the seed and what each thread waits for.
class DeadlockError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class Kernel {
 public:
  explicit Kernel(uint64_t seed);
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // Handle table. Handle values are small multiples of 4, never 0 or -1.
  os::Handle Insert(std::shared_ptr<KernelObject> object);
  std::shared_ptr<KernelObject> Lookup(os::Handle handle) const {
    const HandleSlot* slot = SlotOf(handle);
    return slot ? slot->object : nullptr;
  }
  template <typename T>
  std::shared_ptr<T> LookupAs(os::Handle handle) const {
    const HandleSlot* slot = SlotOf(handle);
    T* typed = slot ? Cast<T>(*slot) : nullptr;
    return typed ? std::shared_ptr<T>(slot->object, typed) : nullptr;
  }
  // The same without a reference of the caller's own: valid until the handle is closed.
  KernelObject* Find(os::Handle handle) const {
    const HandleSlot* slot = SlotOf(handle);
    return slot ? slot->object.get() : nullptr;
  }
  template <typename T>
  T* FindAs(os::Handle handle) const {
    const HandleSlot* slot = SlotOf(handle);
    return slot ? Cast<T>(*slot) : nullptr;
  }
  bool Close(os::Handle handle);
  // How many open handles keep the volume of this drive letter open.
  size_t OpenHandlesOnVolume(char driveLetter) const;
  // How many open handles were opened on a volume that has been taken away since.
  size_t OpenHandlesOnRemovedVolumes() const;
  // The drive's volume has been taken away: directory-change reads outstanding on it
  // complete with nothing (as the system completes them when it dismounts a volume), and
  // reads issued later fail.
  void EndWatchesOnVolume(char driveLetter);
  size_t OpenHandleCount() const { return handles_.size(); }

  // Named events and semaphores share one namespace for the whole machine. An object
  // stays findable while a handle to it is open.
  std::shared_ptr<KernelObject> FindNamed(const std::string& name) const;
  void AddNamed(const std::string& name, const std::shared_ptr<KernelObject>& object);

  // Simulated time in milliseconds since the machine started.
  uint64_t NowMs() const { return scheduler_->NowMs(); }
  void Sleep(uint32_t milliseconds);
  uint32_t Wait(uint32_t count, const os::Handle* handles, bool waitAll, uint32_t milliseconds,
                bool alertable);
  // Wait() for one handle. The handle needs no place in the caller's frame, so the call
  // can be the caller's last.
  uint32_t WaitOne(os::Handle handle, uint32_t milliseconds, bool alertable);
  // Platform calls begin here: the generator may hand control to another ready thread.
  void PreemptionPoint() { scheduler_->PreemptionPoint(); }
  // Wakes the waits that objects' new states satisfy; call it after changing the state
  // of a waitable object outside a wait.
  void ObjectsChanged();

  // Threads. The handle refers to a thread object, signalled when the thread ends.
  os::Handle StartThread(std::function<uint32_t()> body, std::string name);
  SimThread& CurrentThread();
  void QueueApc(SimThread& thread, std::function<void()> routine);

  // Critical sections, by the id kept in the caller's CRITICAL_SECTION storage. Ids are
  // unique across machines, so a section from an earlier machine is simply unknown.
  uint64_t CreateSection();
  void DeleteSection(uint64_t id);
  std::shared_ptr<CriticalSectionState> FindSection(uint64_t id) const;
  // The same without a reference of the caller's own: valid until the section is deleted.
  CriticalSectionState* FindSectionState(uint64_t id) const {
    return id >= firstSectionId_ ? sections_.Find(id - firstSectionId_) : nullptr;
  }

  // The change-notification state of a directory handle's object, created on first use.
  std::shared_ptr<DirectoryWatch>& WatchOf(KernelObject& directory);

  // The calling thread's last error.
  uint32_t LastError() const;
  void SetLastError(uint32_t code);

  // Waits on objects that have no handle (a thread's message queue, for example), as Wait
  // does on handles.
  uint32_t WaitForObjects(std::vector<std::shared_ptr<KernelObject>> objects, bool waitAll,
                          uint32_t milliseconds);
  // Told of every handle inserted, so a simulated process can close what it holds.
  void SetInsertObserver(std::function<void(os::Handle)> observer) {
    insertObserver_ = std::move(observer);
  }

  uint64_t seed() const { return seed_; }
  Scheduler& scheduler() { return *scheduler_; }

 private:
  using HandleSlot = ObjectTable<KernelObject>::Slot;
  // The slot of a handle's object (it may be empty), or null.
  const HandleSlot* SlotOf(os::Handle handle) const {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    return value % 4 == 0 ? handles_.SlotAt(value / 4) : nullptr;
  }
  template <typename T>
  static T* Cast(const HandleSlot& slot) {
    KernelObject* object = slot.object.get();
    if (object == nullptr) return nullptr;
    // Most lookups name the object's own type: that needs no walk of the class tree.
    return *slot.type == typeid(T) ? static_cast<T*>(object) : dynamic_cast<T*>(object);
  }

  uint64_t seed_;
  Scheduler* scheduler_;  // deleted last, after the objects that may refer to it
  uintptr_t nextHandle_ = 4;
  ObjectTable<KernelObject> handles_;  // by handle value / 4
  std::map<std::string, std::weak_ptr<KernelObject>> named_;
  // By id less the first id this machine could hand out: ids only grow.
  uint64_t firstSectionId_;
  ObjectTable<CriticalSectionState> sections_;
  std::map<const KernelObject*, std::shared_ptr<DirectoryWatch>> watches_;
  std::function<void(os::Handle)> insertObserver_;
};

// Ends a directory watch when its handle is closed (defined with the change reads).
void EndDirectoryWatch(Kernel& kernel, DirectoryWatch& watch);

}  // namespace kestrel::sim
