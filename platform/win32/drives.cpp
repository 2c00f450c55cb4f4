// Drive types, the run-time library's current drive and exit, the error mode and the
// priority class.
#include "platform/drives.h"

#include <direct.h>

#include <cstdlib>

#include "platform/process.h"
#include "platform/program.h"
#include "platform/win32/windows_api.h"

namespace kestrel::os {

// Thin forwards to Win32 and the C run-time library, for the current process, its drive and its
// exit.
uint32_t GetDriveTypeA(const char* rootPathName) { return ::GetDriveTypeA(rootPathName); }
// Drives count from 1, so 3 is C:. Returns 0 on success and -1 on failure.
int ChDrive(int drive) { return ::_chdrive(drive); }
int GetDrive() { return ::_getdrive(); }
// Returns the previous mode, which lets a caller restore it.
uint32_t SetErrorMode(uint32_t mode) { return ::SetErrorMode(mode); }
// A pseudo handle that needs no closing.
Handle GetCurrentProcess() { return ::GetCurrentProcess(); }
bool SetPriorityClass(Handle process, uint32_t priorityClass) {
  return ::SetPriorityClass(process, priorityClass) != 0;
}
uint32_t GetPriorityClass(Handle process) { return ::GetPriorityClass(process); }
// Runs the AtExit handlers, last registered first, but does not unwind the stack.
void Exit(int status) { std::exit(status); }
int AtExit(void (*handler)()) { return std::atexit(handler); }

bool GetExitCodeProcess(Handle process, uint32_t* exitCode) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return false;
  // Written on success only; a process still running reports 259.
  if (exitCode) *exitCode = code;
  return true;
}

const char* GetCommandLineA() { return ::GetCommandLineA(); }

}  // namespace kestrel::os
