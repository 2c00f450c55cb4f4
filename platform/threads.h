// Threads started with one parameter, and their priorities.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

using ThreadProc = unsigned(KESTREL_WINAPI*)(void* parameter);

constexpr int kThreadPriorityIdle = -15;
constexpr int kThreadPriorityNormal = 0;

// _beginthreadex with no security attributes, the default stack size and running at
// once; the thread id is not returned. Null on failure.
Handle BeginThreadEx(ThreadProc proc, void* parameter);
bool SetThreadPriority(Handle thread, int priority);
int GetThreadPriority(Handle thread);
bool GetExitCodeThread(Handle thread, uint32_t* exitCode);

}  // namespace kestrel::os
