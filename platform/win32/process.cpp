// Process exit, environment and time.
#include "platform/process.h"

#include "platform/win32/windows_api.h"

namespace kestrel::os {

// Wraps process exit, environment, sleeping and the system's clocks, each call standing alone.
void ExitProcess(uint32_t exitCode) {
  ::ExitProcess(exitCode);
  // Tells the compiler that control never gets here, as the system call does not return.
  __builtin_unreachable();
}

uint32_t GetEnvironmentVariableA(const char* name, char* buffer, uint32_t size) {
  return ::GetEnvironmentVariableA(name, buffer, size);
}

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

int32_t CurrentTime() {
  // FILETIME counts 100 ns units since 1601; 11644473600 s lie between 1601 and 1970.
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // Ticks of 116444736000000000 give 11644473600 seconds and so 0, the start of 1970.
  const int64_t seconds = static_cast<int64_t>(ticks / 10000000u) - 11644473600LL;
  // Holds seconds up to 2147483647, reached in January 2038.
  return static_cast<int32_t>(seconds);
}

// Wraps to 0 after about 49.7 days; unsigned subtraction still gives correct shorter intervals.
uint32_t GetTickCount() { return ::GetTickCount(); }

uint64_t GetSystemTimeAsFileTime() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace kestrel::os
