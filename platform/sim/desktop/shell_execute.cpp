// Documents opened with the program the system has for their type. The simulated
// workstation has a viewer for every type: opening succeeds when the file is there.
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"

namespace kestrel::os {

intptr_t ShellExecuteA(Hwnd window, const char* verb, const char* file, int show) {
  sim::Machine::Current().kernel().PreemptionPoint();
  intptr_t result = 42;  // any value above 32 means the viewer started
  FindData found;
  const Handle find = file ? FindFirstFileA(file, &found) : InvalidHandle();
  if (find == InvalidHandle())
    result = file && GetLastError() == kErrorPathNotFound ? kSeErrPathNotFound : kSeErrFileNotFound;
  else
    FindClose(find);
  sim::TheDesktop().documentsOpened.push_back(
      {window, verb ? verb : "", file ? file : "", show, result});
  return result;
}

}  // namespace kestrel::os
