// Threads and their priorities.
#include "platform/threads.h"

#include <process.h>

#include "platform/win32/windows_api.h"

namespace kestrel::os {

// Through the run-time library's thread start, so that the C runtime's per-thread state
// is set up for the new thread.
Handle BeginThreadEx(ThreadProc proc, void* parameter) {
  const uintptr_t thread = ::_beginthreadex(nullptr, 0, proc, parameter, 0, nullptr);
  return reinterpret_cast<Handle>(thread);
}

bool SetThreadPriority(Handle thread, int priority) {
  return ::SetThreadPriority(thread, priority) != FALSE;
}

int GetThreadPriority(Handle thread) { return ::GetThreadPriority(thread); }

bool GetExitCodeThread(Handle thread, uint32_t* exitCode) {
  DWORD code = 0;
  const BOOL known = ::GetExitCodeThread(thread, &code);
  if (known && exitCode != nullptr) *exitCode = code;
  return known != FALSE;
}

}  // namespace kestrel::os
