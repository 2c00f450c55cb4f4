// How the program is entered.
//
// The program defines kestrel::ProgramMain. On Windows the executable links the
// `kestrel_program_entry` object library, whose WinMain calls it; on the simulated
// workstation sim::StartProgram (platform/sim/process/process.h) runs it as a simulated
// process. Returning from it ends the process through the run-time exit with the
// returned status, as returning from WinMain does.
#pragma once

#include "platform/windowing.h"

namespace kestrel {

// `instance` is the program's module (GetModuleHandleA(nullptr) gives the same),
// `commandLine` the arguments after the program's name, `showCommand` how its first
// window should show (kSwShowNormal, kSwShowMinimized, ...).
int ProgramMain(os::Hinstance instance, const char* commandLine, int showCommand);

}  // namespace kestrel

namespace kestrel::os {

// GetCommandLineA: the whole command line, the program's path first.
const char* GetCommandLineA();

}  // namespace kestrel::os
