// Simulated processes: start, exit, and the per-process state behind the drive, error
// mode and priority calls.
#include "platform/sim/process/process.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/program.h"
#include "platform/resources.h"
#include "platform/sim/desktop/resource_file.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::sim {
namespace {

// Runs a program's entry function as a simulated process and answers the per-process system calls
// from a ProcessObject. StartProcess fills in the object, gives it a handle and starts a thread
// whose body calls the entry and then the run-time exit, which ends in os::ExitProcess. The calls
// find their process either from a handle, through ProcessOf, or from the calling thread, through
// the process table, so for calls without a handle it matters which thread makes them.
Kernel& K() { return Machine::Current().kernel(); }
ProcessTable& Table() { return Machine::Current().processes(); }

std::span<const unsigned char> hostResources;

// The module handle programs see as their instance (the usual image base).
os::Handle const kProgramInstance = reinterpret_cast<os::Handle>(static_cast<uintptr_t>(0x400000));

// The handle for the current process is a constant that was never inserted in the kernel's table,
// so it must be compared before the lookup. The result is null for a handle that names no process,
// and callers test for that.
std::shared_ptr<ProcessObject> ProcessOf(os::Handle handle) {
  if (handle == os::GetCurrentProcess()) return Table().CurrentShared();
  return K().LookupAs<ProcessObject>(handle);
}

// The run-time library's exit: handlers last registered first, then the process ends.
[[noreturn]] void RunTimeExit(ProcessObject& process, uint32_t status) {
  // Each handler is removed before it runs, so one that calls Exit itself goes on with the rest
  // instead of running again, and one that calls AtExit has its new handler run next.
  while (!process.exitHandlers.empty()) {
    void (*handler)() = process.exitHandlers.back();
    process.exitHandlers.pop_back();
    handler();
  }
  os::ExitProcess(status);
}

}  // namespace

// Keeps a view, not a copy: the bytes must stay in place for as long as machines are built from
// them.
void SetHostResources(std::span<const unsigned char> resources) { hostResources = resources; }

std::shared_ptr<const ResourceFile> HostResources() {
  if (hostResources.empty()) return nullptr;
  return std::make_shared<const ResourceFile>(ParseResourceFile(hostResources));
}

// The process object is filled in before its thread is started, because the entry and the calls it
// makes read their settings from there.
os::Handle StartProcess(ProgramEntry entry, const ProgramOptions& options) {
  K().PreemptionPoint();
  std::shared_ptr<ProcessObject> process = Table().Create();
  process->modulePath = options.modulePath;
  process->commandLine = "\"" + options.modulePath + "\"";
  if (!options.arguments.empty()) process->commandLine += " " + options.arguments;
  process->showCommand = options.showCommand;
  process->elevated = options.elevated;
  process->hasConsole = options.console;
  process->standardInput = options.standardInput;
  // This has to be a copy: the thread's body below moves `entry` away, and StartAgain later needs
  // the one kept here.
  process->entry = entry;
  // The raw bytes are kept beside the parsed form so that StartAgain can pass them on. They are a
  // view, so they must outlive the process.
  process->resourceBytes = options.resources;
  if (!options.resources.empty())
    process->resources = std::make_shared<const ResourceFile>(ParseResourceFile(options.resources));
  // "C:\..." gives 'C' - 'A' + 1 = 3, and "d:\..." gives 4. A path without a drive letter leaves
  // the default.
  if (options.modulePath.size() >= 2 && options.modulePath[1] == ':')
    process->currentDrive =
        std::toupper(static_cast<unsigned char>(options.modulePath[0])) - 'A' + 1;
  std::string arguments = options.arguments;
  int show = options.showCommand;
  // The body owns copies of the arguments and the process pointer, since it may run after
  // `options` is gone. A plain return from the entry goes through the same exit handlers as a call
  // of Exit.
  std::function<uint32_t()> main = [process, entry = std::move(entry), arguments,
                                    show]() -> uint32_t {
    int status = entry(kProgramInstance, arguments.c_str(), show);
    RunTimeExit(*process, static_cast<uint32_t>(status));
  };
  // The process's own handle is the caller's; its main thread's handle is the process's.
  os::Handle handle = K().Insert(process);
  // A program may start another: its thread belongs to it again afterwards.
  const std::shared_ptr<ProcessObject> caller =
      Table().InSimulatedProcess() ? Table().CurrentShared() : nullptr;
  // Enter replaced the caller's binding without lowering its process's thread count. Leave
  // therefore undoes only the new process's count, and Rebind restores the binding without
  // counting the thread a second time.
  const auto backToCaller = [&] {
    Table().Leave();
    if (caller) Table().Rebind(caller);
  };
  // While the calling thread is entered here, the table's insert observer books new handles to the
  // new process and BindToCurrent captures that process. The process's own handle was inserted
  // earlier, so it belongs to the caller.
  Table().Enter(process);
  os::Handle thread = nullptr;
  try {
    thread = K().StartThread(Table().BindToCurrent(std::move(main)),
                             "process " + std::to_string(process->id));
  } catch (...) {
    // Without this, the calling thread would stay bound to the new process after a failed start,
    // and its later calls would use that process's state.
    backToCaller();
    throw;
  }
  backToCaller();
  process->mainThread = thread;
  return handle;
}

// Takes over only the entry and, if none are given, the resources. Path, arguments and elevation
// come from `options`, not from the calling process.
os::Handle StartAgain(const ProgramOptions& options) {
  const ProcessObject& current = Table().Current();
  if (!current.entry) return nullptr;
  ProgramOptions again = options;
  if (again.resources.empty()) again.resources = current.resourceBytes;
  return StartProcess(current.entry, again);
}

// A handle that names no process gives the default state, whose id is 0; real ids start at 1000.
ProcessState StateOf(os::Handle handle) {
  ProcessState state;
  auto process = ProcessOf(handle);
  if (!process) return state;
  state.id = process->id;
  state.ended = process->ended;
  state.exitCode = process->exitCode;
  state.errorMode = process->errorMode;
  state.currentDrive = process->currentDrive;
  state.priorityClass = process->priorityClass;
  // The set records handles as they are opened, so the lookup leaves out those closed since.
  for (uintptr_t value : process->handles)
    if (K().Lookup(reinterpret_cast<os::Handle>(value))) ++state.openHandles;
  state.liveThreads = process->liveThreads;
  state.mainThreadTurns = TurnsOf(process->mainThread);
  state.standardOutput = process->standardOutput;
  state.consoleOutput = process->consoleOutput;
  state.fullRights = HasAdministrativeRights(*process);
  return state;
}

void TerminateProcess(os::Handle handle, uint32_t exitCode) {
  if (auto process = ProcessOf(handle)) Table().Terminate(*process, exitCode);
}

uint32_t WaitForExit(os::Handle process, uint32_t milliseconds) {
  // The process counts as signalled once `ended` is set, and End stores the exit code in the same
  // step, so the code read below is final.
  if (K().Wait(1, &process, false, milliseconds, false) != os::kWaitObject0)
    throw std::runtime_error("the simulated process did not end in time");
  uint32_t code = 0;
  os::GetExitCodeProcess(process, &code);
  return code;
}

}  // namespace kestrel::sim

namespace kestrel::os {

bool GetExitCodeProcess(Handle process, uint32_t* exitCode) {
  sim::K().PreemptionPoint();
  auto p = sim::ProcessOf(process);
  if (!p) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // Until the process ends the code reads 259, so an exit with 259 looks the same as one still
  // running.
  if (exitCode == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  *exitCode = p->exitCode;
  return true;
}

Handle GetCurrentProcess() { return InvalidHandle(); }

bool SetPriorityClass(Handle process, uint32_t priorityClass) {
  sim::K().PreemptionPoint();
  auto p = sim::ProcessOf(process);
  if (!p) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  switch (priorityClass) {
    case kIdlePriorityClass:
    case kNormalPriorityClass:
    case kHighPriorityClass:
    case kBelowNormalPriorityClass:
    case kAboveNormalPriorityClass:
    case 0x100:  // REALTIME_PRIORITY_CLASS
      p->priorityClass = priorityClass;
      return true;
    default:
      SetLastError(kErrorInvalidParameter);
      return false;
  }
}

uint32_t GetPriorityClass(Handle process) {
  sim::K().PreemptionPoint();
  auto p = sim::ProcessOf(process);
  if (!p) {
    SetLastError(kErrorInvalidHandle);
    return 0;
  }
  return p->priorityClass;
}

uint32_t SetErrorMode(uint32_t mode) {
  sim::K().PreemptionPoint();
  sim::ProcessObject& p = sim::Table().Current();
  uint32_t previous = p.errorMode;
  p.errorMode = mode;
  return previous;
}

int ChDrive(int drive) {
  sim::K().PreemptionPoint();
  if (drive < 1 || drive > 26) return -1;
  char letter = static_cast<char>('A' + drive - 1);
  // The drive must have a root to make current; a removable drive without its medium
  // cannot be made current (and would ask for the medium unless the error mode forbids).
  sim::FileSystem& fs = sim::Machine::Current().fileSystem();
  // A drive without its medium is reported as not ready, an unknown letter as an invalid drive.
  // Either way the current drive stays as it was.
  if (fs.IsWithoutMedium(letter) || fs.Volume(letter) == nullptr) {
    SetLastError(fs.IsWithoutMedium(letter) ? kErrorNotReady : 15);  // ERROR_INVALID_DRIVE
    return -1;
  }
  sim::Table().Current().currentDrive = drive;
  return 0;
}

int GetDrive() {
  sim::K().PreemptionPoint();
  return sim::Table().Current().currentDrive;
}

// Handlers belong to the calling thread's process; one registered twice runs twice.
int AtExit(void (*handler)()) {
  if (handler == nullptr) return -1;
  sim::Table().Current().exitHandlers.push_back(handler);
  return 0;
}

void Exit(int status) {
  sim::K().PreemptionPoint();
  sim::RunTimeExit(sim::Table().Current(), static_cast<uint32_t>(status));
}

// The pointer leads into the process object's own string, so the caller must not free it.
const char* GetCommandLineA() { return sim::Table().Current().commandLine.c_str(); }

uint32_t GetModuleFileNameA(Hinstance module, char* buffer, uint32_t size) {
  sim::K().PreemptionPoint();
  if (module != nullptr && module != sim::kProgramInstance) {
    SetLastError(126);  // ERROR_MOD_NOT_FOUND
    return 0;
  }
  const std::string& path = sim::Table().Current().modulePath;
  if (size == 0 || buffer == nullptr) {
    SetLastError(122);  // ERROR_INSUFFICIENT_BUFFER
    return 0;
  }
  // With a path of 10 characters, size 11 fits and returns 10, while size 8 stores 7 characters
  // and a NUL and returns 8. A result equal to `size` thus means the path was cut.
  if (path.size() + 1 > size) {
    // XP copies what fits, terminates it, returns the size and sets no error.
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<uint32_t>(path.size());
}

}  // namespace kestrel::os

namespace kestrel::sim {
// The handle is the same for every program, so GetModuleFileNameA takes the path from the calling
// thread's process, not from the handle.
os::Handle ProgramInstance() { return kProgramInstance; }
}  // namespace kestrel::sim
