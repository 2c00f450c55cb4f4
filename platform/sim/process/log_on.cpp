// What Windows starts when the user logs on; only what links the program needs it.
#include <strings.h>

#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"
#include "platform/sim/registry/registry.h"
#include "platform/sim/system/task_scheduler.h"

namespace kestrel::sim {

std::vector<os::Handle> LogOn(std::span<const unsigned char> resources) {
  std::vector<os::Handle> started;
  const auto start = [&](const ProgramOptions& given) {
    ProgramOptions options = given;
    options.resources = resources;
    return StartProgram(options);
  };
  // The Run key's programs, with the token the user's programs get. (From Vista on a
  // program that asks for elevation in its manifest is not started from there at all;
  // this machine's program asks for none.)
  for (const auto& [name, value] :
       registry::Values("Software\\Microsoft\\Windows\\CurrentVersion\\Run")) {
    if (value.type != os::kRegSz && value.type != os::kRegExpandSz) continue;
    ProgramOptions options;
    options.modulePath = ProgramOfCommand(value.Text(), &options.arguments);
    if (os::Handle process = start(options)) started.push_back(process);
  }
  if (Machine::Current().VistaOrLater()) {
    for (auto& [name, task] : Tasks().tasks) {
      if (!task.hasLogonTrigger || !task.triggerEnabled) continue;
      if (!task.triggerUserId.empty()) {
        const size_t slash = task.triggerUserId.find('\\');
        const std::string user =
            slash == std::string::npos ? task.triggerUserId : task.triggerUserId.substr(slash + 1);
        if (strcasecmp(user.c_str(), Machine::Current().userName.c_str()) != 0) continue;
      }
      if (os::Handle process = StartTask(task, start)) started.push_back(process);
    }
  }
  return started;
}

}  // namespace kestrel::sim
