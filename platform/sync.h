// Kernel synchronisation objects and waits.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

// CreateEventA with no security attributes. A second create of a name opens the same
// object (GetLastError() is then kErrorAlreadyExists and the initial state is ignored).
// A null or empty name makes an unnamed event.
Handle CreateEventA(bool manualReset, bool initialState, const char* name);
bool SetEvent(Handle event);
bool ResetEvent(Handle event);

// CreateSemaphoreA with no security attributes.
Handle CreateSemaphoreA(int32_t initialCount, int32_t maximumCount, const char* name);
// Fails with kErrorTooManyPosts, leaving the count unchanged, past the maximum.
bool ReleaseSemaphore(Handle semaphore, int32_t releaseCount, int32_t* previousCount);

uint32_t WaitForSingleObject(Handle object, uint32_t milliseconds);
uint32_t WaitForSingleObjectEx(Handle object, uint32_t milliseconds, bool alertable);
uint32_t WaitForMultipleObjects(uint32_t count, const Handle* objects, bool waitAll,
                                uint32_t milliseconds);
// An alertable wait runs the thread's queued completion routines and then returns
// kWaitIoCompletion.
uint32_t WaitForMultipleObjectsEx(uint32_t count, const Handle* objects, bool waitAll,
                                  uint32_t milliseconds, bool alertable);

// A CRITICAL_SECTION, held in storage large enough for either Windows target.
struct CriticalSection {
  alignas(8) unsigned char storage[48];
};
void InitializeCriticalSection(CriticalSection* section);
void DeleteCriticalSection(CriticalSection* section);
void EnterCriticalSection(CriticalSection* section);
void LeaveCriticalSection(CriticalSection* section);

}  // namespace kestrel::os
