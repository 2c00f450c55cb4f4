// Errors, diagnostics channels, modules and process facilities of the simulated machine.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/fsctl.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"
#include "platform/sim/process/process_table.h"

namespace kestrel::sim {
// The simulated NtFsControlFile (defined with the volumes).
os::NtStatus KESTREL_WINAPI NtFsControlFile(os::Handle file, os::Handle event, void* apcRoutine,
                                            void* apcContext, os::IoStatusBlock* ioStatus,
                                            uint32_t code, void* input, uint32_t inputLength,
                                            void* output, uint32_t outputLength);
// The functions of later Windows that user32.dll exports (desktop/uipi.cpp).
os::ProcAddress User32Export(const char* name);
}  // namespace kestrel::sim

namespace kestrel::os {
namespace {
sim::Machine& M() { return sim::Machine::Current(); }
// The module handles of ntdll.dll and kernel32.dll.
Handle const kNtdll = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x7C900000));
Handle const kKernel32 = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x7C800000));

int KESTREL_WINAPI IsWow64Process(Handle /*process*/, int* wow64Process) {
  M().kernel().PreemptionPoint();
  if (wow64Process == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  *wow64Process = M().wow64 ? 1 : 0;
  return 1;
}

// The old value tells whether redirection was off before.
int KESTREL_WINAPI Wow64DisableWow64FsRedirection(void** oldValue) {
  M().kernel().PreemptionPoint();
  if (!M().wow64) {
    SetLastError(1);  // ERROR_INVALID_FUNCTION: no redirection outside WOW64
    return 0;
  }
  bool& off = M().kernel().CurrentThread().fileSystemRedirectionOff;
  if (oldValue) *oldValue = reinterpret_cast<void*>(static_cast<uintptr_t>(off ? 1 : 0));
  off = true;
  return 1;
}

int KESTREL_WINAPI Wow64RevertWow64FsRedirection(void* oldValue) {
  M().kernel().PreemptionPoint();
  if (!M().wow64) {
    SetLastError(1);
    return 0;
  }
  M().kernel().CurrentThread().fileSystemRedirectionOff = oldValue != nullptr;
  return 1;
}

// The module handle of user32.dll; its functions of later Windows are the desktop's.
Handle const kUser32 = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x7E410000));
}  // namespace

uint32_t GetLastError() { return M().kernel().LastError(); }
void SetLastError(uint32_t code) { M().kernel().SetLastError(code); }

std::string SystemMessage(uint32_t code) {
  switch (code) {
    case 0:
      return "The operation completed successfully.\r\n";
    case 1:
      return "Incorrect function.\r\n";
    case 2:
      return "The system cannot find the file specified.\r\n";
    case 3:
      return "The system cannot find the path specified.\r\n";
    case 5:
      return "Access is denied.\r\n";
    case 6:
      return "The handle is invalid.\r\n";
    case 21:
      return "The device is not ready.\r\n";
    case 32:
      return "The process cannot access the file because it is being used by another "
             "process.\r\n";
    case 87:
      return "The parameter is incorrect.\r\n";
    case 123:
      return "The filename, directory name, or volume label syntax is incorrect.\r\n";
    default:
      return {};
  }
}

void OutputDebugStringA(const char* text) { M().debugOutput += text ? text : ""; }
// What a process writes to standard output goes to the machine's channel and to the
// process's own standard output, which a test reads as a console would show it.
void WriteReport(const char* text) {
  M().standardOutput += text ? text : "";
  M().processes().Current().standardOutput += text ? text : "";
}
void WriteStdout(const char* text) {
  if (M().processes().Current().stdoutKeptForReport) return OutputDebugStringA(text);
  WriteReport(text);
}
void KeepStdoutForReport() { M().processes().Current().stdoutKeptForReport = true; }

// In a simulated process the calling thread unwinds to its entry and the process ends
// there. Elsewhere (the test's own threads) the host process ends at once; what the
// channels received goes to the host's error stream so that a test watching the exit can
// read it.
void ExitProcess(uint32_t exitCode) {
  if (M().processes().InSimulatedProcess()) throw sim::ProcessExit{exitCode};
  std::fputs(M().standardOutput.c_str(), stderr);
  std::fputs(M().debugOutput.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(static_cast<int>(exitCode));
}

uint32_t GetEnvironmentVariableA(const char* name, char* buffer, uint32_t size) {
  auto it = M().environment.find(name);
  if (it == M().environment.end()) {
    SetLastError(203);  // ERROR_ENVVAR_NOT_FOUND
    return 0;
  }
  const std::string& value = it->second;
  if (value.size() + 1 > size) return static_cast<uint32_t>(value.size() + 1);
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return static_cast<uint32_t>(value.size());
}

void Sleep(uint32_t milliseconds) { M().kernel().Sleep(milliseconds); }

int32_t CurrentTime() {
  M().kernel().PreemptionPoint();
  return static_cast<int32_t>(M().bootTime + static_cast<int64_t>(M().kernel().NowMs() / 1000));
}

uint32_t GetTickCount() {
  M().kernel().PreemptionPoint();
  return static_cast<uint32_t>(M().kernel().NowMs());
}

uint64_t GetSystemTimeAsFileTime() {
  M().kernel().PreemptionPoint();
  return M().SystemFileTime();
}

Handle GetModuleHandleA(const char* moduleName) {
  if (moduleName == nullptr) return sim::ProgramInstance();
  if (moduleName && strcasecmp(moduleName, "ntdll.dll") == 0) return kNtdll;
  if (moduleName && strcasecmp(moduleName, "kernel32.dll") == 0) return kKernel32;
  if (moduleName && strcasecmp(moduleName, "user32.dll") == 0) return kUser32;
  return nullptr;
}

ProcAddress GetProcAddress(Handle module, const char* procName) {
  if (procName == nullptr) return nullptr;
  if (module == kKernel32) {
    // IsWow64Process from XP SP2 on; the redirection switches on 64-bit Windows (XP x64
    // Edition on) and on every Vista and later.
    if (std::strcmp(procName, "IsWow64Process") == 0 && M().WindowsAtLeast(sim::kWindowsXp))
      return reinterpret_cast<ProcAddress>(&IsWow64Process);
    const bool switches = M().wow64 || M().VistaOrLater();
    if (std::strcmp(procName, "Wow64DisableWow64FsRedirection") == 0 && switches)
      return reinterpret_cast<ProcAddress>(&Wow64DisableWow64FsRedirection);
    if (std::strcmp(procName, "Wow64RevertWow64FsRedirection") == 0 && switches)
      return reinterpret_cast<ProcAddress>(&Wow64RevertWow64FsRedirection);
    return nullptr;
  }
  if (module == kUser32) return sim::User32Export(procName);
  if (module != kNtdll) return nullptr;
  if (std::strcmp(procName, "NtFsControlFile") == 0 && M().exportsNtFsControlFile)
    return reinterpret_cast<ProcAddress>(&sim::NtFsControlFile);
  return nullptr;
}

}  // namespace kestrel::os
