// Process-wide facilities: exit, environment, time.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

[[noreturn]] void ExitProcess(uint32_t exitCode);

// GetExitCodeProcess: 259 (STILL_ACTIVE) while the process runs. A process handle is
// signalled when the process has ended.
bool GetExitCodeProcess(Handle process, uint32_t* exitCode);

// GetEnvironmentVariableA: the length copied (without the terminator), the size needed
// (with it) when the buffer is too small, 0 when the variable does not exist.
uint32_t GetEnvironmentVariableA(const char* name, char* buffer, uint32_t size);

// Suspends the calling thread.
void Sleep(uint32_t milliseconds);

// Current time as seconds since 1970 (a 32-bit time value).
int32_t CurrentTime();

// Milliseconds since the system started.
uint32_t GetTickCount();

// GetSystemTimeAsFileTime: the current time in 100-nanosecond units since 1601, the scale
// of the times that searches report.
uint64_t GetSystemTimeAsFileTime();

}  // namespace kestrel::os
