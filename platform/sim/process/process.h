// Simulated processes: a program's entry run on a main thread of its own, plus the threads
// it starts, with the state Windows keeps per process.
//
// ExitProcess and the run-time exit called in a simulated process end that process, not
// the test: the calling thread unwinds to its entry by throwing sim::ProcessExit, which
// code above the platform layer must never swallow (no catch (...) on a path that may
// end the process). The process's handles are then closed and its handle signalled.
// Threads of the process other than the one that ended it keep running until they end by
// themselves, so a program ends its threads before it exits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/types.h"

namespace kestrel::sim {

// Thrown through a simulated process's thread to end the process.
struct ProcessExit {
  uint32_t exitCode;
};

struct ProgramOptions {
  std::string modulePath = "C:\\Program Files\\Kestrel\\kestrel.exe";
  // The arguments after the program's path.
  std::string arguments;
  int showCommand = 1;  // SW_SHOWNORMAL
  // Started elevated (true: an administrator's full token) or not (false); unset: the
  // token the user's programs get.
  std::optional<bool> elevated;
  // Started from a command prompt, whose console the program may write to.
  bool console = false;
  // What the person types at the console, line by line (os::ReadConsoleLine).
  std::string standardInput;
  // The compiled resources (.res file bytes) the program loads its dialogs, menus,
  // strings and icons from; see CompiledResources().
  std::span<const unsigned char> resources;
};

// Runs `entry` as a new process; the handle (close it with os::CloseHandle) is signalled
// when the process ends, and os::GetExitCodeProcess reads its exit code. `entry` gets the
// instance, the arguments and the show command, as the program's entry does.
using ProgramEntry = std::function<int(os::Handle instance, const char* arguments, int show)>;
os::Handle StartProcess(ProgramEntry entry, const ProgramOptions& options = {});
// Runs the program's own entry, kestrel::ProgramMain.
os::Handle StartProgram(const ProgramOptions& options);
// Runs the program the calling process runs (its entry and, unless `options` names
// others, its resources) as a new process, as the system does for a program that starts
// itself again (elevated) or registered a task that runs it; null outside a simulated
// process.
os::Handle StartAgain(const ProgramOptions& options);

// The resources of code that runs outside a simulated process (the test's own thread and
// the threads it starts), for every machine built from now on.
void SetHostResources(std::span<const unsigned char> resources);

// The instance handle of every simulated program (GetModuleHandleA(nullptr)).
os::Handle ProgramInstance();

// What a test can see of a process (by its handle).
struct ProcessState {
  uint32_t id = 0;
  bool ended = false;
  uint32_t exitCode = 259;
  uint32_t errorMode = 0;
  int currentDrive = 3;  // 1 = A:
  uint32_t priorityClass = 0x20;
  size_t openHandles = 0;
  size_t liveThreads = 0;
  // How often the process's main thread has been given the processor (0 once it ended).
  uint64_t mainThreadTurns = 0;
  std::string standardOutput;  // what it wrote there, report and diagnostics alike
  // Whether it holds an administrator's full token.
  bool fullRights = false;
  // What it wrote to its starter's console.
  std::string consoleOutput;
};
ProcessState StateOf(os::Handle process);

// The system ends the process, as Windows does once the session is over (after
// WM_ENDSESSION) or TerminateProcess: at once its windows go without messages, its handles
// close and its handle is signalled with `exitCode`. Its threads do not run on in it: each
// unwinds with sim::ProcessExit at its next message call (GetMessage, PeekMessage, a modal
// loop); a thread that never calls one runs on until it ends by itself.
void TerminateProcess(os::Handle process, uint32_t exitCode);

// Waits (on simulated time) for the process to end and returns its exit code; fails the
// wait with a std::runtime_error when it has not ended after `milliseconds`.
uint32_t WaitForExit(os::Handle process, uint32_t milliseconds = 600000);

}  // namespace kestrel::sim
