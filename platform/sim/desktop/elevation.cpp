// Programs started through the shell (the "runas" verb and its consent prompt), the
// shell's folders, and the console of a program started from a command prompt.
#include <strings.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"
#include "platform/sim/process/process_table.h"

namespace kestrel::os {

int32_t SHGetFolderPathA(Hwnd, int folder, char* path) {
  sim::Machine::Current().kernel().PreemptionPoint();
  if (!path || (folder != kCsidlProgramFiles && folder != kCsidlProgramFilesX86))
    return static_cast<int32_t>(0x80070057);  // E_INVALIDARG
  // A 32-bit Windows has one Program Files folder; both names give it.
  std::strcpy(path, "C:\\Program Files");
  return 0;
}

intptr_t ShellExecuteA(Hwnd owner, const char* verb, const char* file, const char* parameters,
                       const char*, int show) {
  sim::Machine& machine = sim::Machine::Current();
  machine.kernel().PreemptionPoint();
  sim::ProgramOptions options;
  options.modulePath = file ? file : "";
  options.arguments = parameters ? parameters : "";
  options.showCommand = show;
  if (verb && strcasecmp(verb, "runas") == 0) {
    // The person is asked first; an administrator confirms, a standard user needs an
    // administrator's password (the simulated person has it when they answer Yes).
    const std::string question =
        machine.VistaOrLater()
            ? (machine.administrator
                   ? "Do you want to allow this app to make changes to your device?\n\n"
                   : "To continue, type an administrator password, and then click Yes.\n\n")
            : "Which user account do you want to use to run this program?\n\n";
    const int answer =
        MessageBoxA(nullptr, (question + options.modulePath).c_str(),
                    machine.VistaOrLater() ? "User Account Control" : "Run As", kMbYesNo);
    if (answer != kIdYes) {
      machine.kernel().SetLastError(kErrorCancelled);
      return 5;  // SE_ERR_ACCESSDENIED
    }
    options.elevated = true;
  } else {
    // Any other verb starts the program with the token its starter has.
    options.elevated = sim::HasAdministrativeRights(machine.processes().Current());
  }
  (void)owner;
  const Handle process = sim::StartAgain(options);
  if (!process) {
    machine.kernel().SetLastError(2);
    return kSeErrFileNotFound;  // SE_ERR_FNF
  }
  CloseHandle(process);
  return 42;
}

bool ReadConsoleLine(std::string& line) {
  sim::Machine::Current().kernel().PreemptionPoint();
  std::string& input = sim::Machine::Current().processes().Current().standardInput;
  line.clear();
  if (input.empty()) return false;
  const size_t end = input.find('\n');
  line = input.substr(0, end);
  input.erase(0, end == std::string::npos ? input.size() : end + 1);
  return true;
}

bool WriteToConsole(const char* text) {
  sim::ProcessObject& process = sim::Machine::Current().processes().Current();
  if (!process.hasConsole) return false;
  process.consoleOutput += text ? text : "";
  return true;
}

}  // namespace kestrel::os
