// Events, semaphores, waits and critical sections.
#include "platform/sync.h"

#include "platform/win32/windows_api.h"

namespace kestrel::os {
namespace {

// Puts the system's events, semaphores, waits and critical sections behind the platform layer's
// types. A CriticalSection is raw storage in which a CRITICAL_SECTION lives, so it has to be at
// least as large and as strictly aligned. It must be initialized before it is entered, and must
// not be moved or copied until it is deleted.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(CriticalSection));
static_assert(alignof(CRITICAL_SECTION) <= alignof(CriticalSection));

CRITICAL_SECTION* Native(CriticalSection* section) {
  return reinterpret_cast<CRITICAL_SECTION*>(section->storage);
}

// The interface treats an empty name like no name: an unnamed object.
const char* ObjectName(const char* name) {
  return name != nullptr && *name != '\0' ? name : nullptr;
}

}  // namespace

Handle CreateEventA(bool manualReset, bool initialState, const char* name) {
  // If an event of this name already exists, its handle comes back and both state arguments are
  // ignored.
  return ::CreateEventA(nullptr, manualReset, initialState, ObjectName(name));
}

bool SetEvent(Handle event) { return ::SetEvent(event) != FALSE; }
bool ResetEvent(Handle event) { return ::ResetEvent(event) != FALSE; }

Handle CreateSemaphoreA(int32_t initialCount, int32_t maximumCount, const char* name) {
  return ::CreateSemaphoreA(nullptr, initialCount, maximumCount, ObjectName(name));
}

bool ReleaseSemaphore(Handle semaphore, int32_t releaseCount, int32_t* previousCount) {
  LONG previous = 0;
  const BOOL released = ::ReleaseSemaphore(semaphore, releaseCount, &previous);
  // Written only on success. With a count of 1 and a maximum of 3, releasing 2 reports 1;
  // releasing 1 more fails and leaves the caller's value alone.
  if (released && previousCount != nullptr) *previousCount = previous;
  return released != FALSE;
}

uint32_t WaitForSingleObject(Handle object, uint32_t milliseconds) {
  return ::WaitForSingleObject(object, milliseconds);
}

uint32_t WaitForSingleObjectEx(Handle object, uint32_t milliseconds, bool alertable) {
  // An alertable wait can also end with WAIT_IO_COMPLETION, before the object is signaled.
  return ::WaitForSingleObjectEx(object, milliseconds, alertable);
}

uint32_t WaitForMultipleObjects(uint32_t count, const Handle* objects, bool waitAll,
                                uint32_t milliseconds) {
  // count may not exceed MAXIMUM_WAIT_OBJECTS, which is 64.
  return ::WaitForMultipleObjects(count, objects, waitAll, milliseconds);
}

uint32_t WaitForMultipleObjectsEx(uint32_t count, const Handle* objects, bool waitAll,
                                  uint32_t milliseconds, bool alertable) {
  return ::WaitForMultipleObjectsEx(count, objects, waitAll, milliseconds, alertable);
}

void InitializeCriticalSection(CriticalSection* section) {
  ::InitializeCriticalSection(Native(section));
}
void DeleteCriticalSection(CriticalSection* section) { ::DeleteCriticalSection(Native(section)); }
// The owning thread may enter again without blocking, but each entry needs its own Leave.
void EnterCriticalSection(CriticalSection* section) { ::EnterCriticalSection(Native(section)); }
void LeaveCriticalSection(CriticalSection* section) { ::LeaveCriticalSection(Native(section)); }

}  // namespace kestrel::os
