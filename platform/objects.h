// Kernel objects owned by the objects that use them: an event, a semaphore and a critical
// section that close or delete themselves, and a guard that holds a critical section for
// one scope. Built only on the platform's own calls.
#pragma once

#include "platform/files.h"
#include "platform/sync.h"

namespace kestrel {

class Event {
 public:
  // A null or empty name makes an unnamed event; a name that exists opens that event and
  // ignores `initiallySignalled`.
  Event(bool manualReset, bool initiallySignalled, const char* name = nullptr)
      : handle_(os::CreateEventA(manualReset, initiallySignalled, name)) {}
  ~Event() {
    if (handle_) os::CloseHandle(handle_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  os::Handle handle() const { return handle_; }
  bool Set() { return os::SetEvent(handle_); }
  bool Reset() { return os::ResetEvent(handle_); }

 private:
  os::Handle handle_;
};

class Semaphore {
 public:
  Semaphore(int32_t initialCount, int32_t maximumCount, const char* name = nullptr)
      : handle_(os::CreateSemaphoreA(initialCount, maximumCount, name)) {}
  ~Semaphore() {
    if (handle_) os::CloseHandle(handle_);
  }
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  os::Handle handle() const { return handle_; }
  // Fails, leaving the count as it was, past the maximum.
  bool Release(int32_t count = 1) { return os::ReleaseSemaphore(handle_, count, nullptr); }

 private:
  os::Handle handle_;
};

// Recursive for the thread that holds it, as every critical section is.
class CriticalSection {
 public:
  CriticalSection() { os::InitializeCriticalSection(&section_); }
  ~CriticalSection() { os::DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Lock() { os::EnterCriticalSection(&section_); }
  void Unlock() { os::LeaveCriticalSection(&section_); }

 private:
  os::CriticalSection section_;
};

// Holds a critical section until the end of the scope, also when an exception leaves it.
class LockGuard {
 public:
  explicit LockGuard(CriticalSection& section) : section_(section) { section_.Lock(); }
  ~LockGuard() { section_.Unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  CriticalSection& section_;
};

}  // namespace kestrel
