// The Windows entry point of the program: hands over to kestrel::ProgramMain and ends
// through the run-time exit with its status, as returning from WinMain does.
#include "platform/program.h"
#include "platform/win32/windows_api.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
  return kestrel::ProgramMain(instance, commandLine, showCommand);
}
