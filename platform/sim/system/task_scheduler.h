// The simulated Task Scheduler: the logon tasks registered through schtasks, and what
// Windows starts when the user logs on.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "platform/types.h"

namespace kestrel::sim {

class ProcessObject;

// A registered task, as its XML set it up (the elements' texts; empty when missing).
struct LogonTask {
  std::string xml;
  std::string command;  // <Exec><Command>, as written (quotes included)
  std::string arguments;
  std::string triggerUserId;  // <LogonTrigger><UserId>; empty: any user
  bool hasLogonTrigger = false;
  bool triggerEnabled = true;
  std::string principalUserId;
  std::string logonType;
  std::string runLevel;  // "HighestAvailable" or "LeastPrivilege"
  std::string executionTimeLimit;
  std::string multipleInstancesPolicy;
  std::string disallowStartIfOnBatteries;
  std::string stopIfGoingOnBatteries;
  bool enabled = true;  // <Settings><Enabled>
  // The process it started last (null before), to keep one copy (IgnoreNew).
  std::shared_ptr<ProcessObject> running;
  int runs = 0;
};

struct TaskScheduler {
  std::map<std::string, LogonTask, CaseInsensitiveLess> tasks;
  // Every schtasks command line run, in order.
  std::vector<std::string> commands;
};
TaskScheduler& Tasks();

struct ProgramOptions;
using ProgramStarter = std::function<os::Handle(const ProgramOptions&)>;

// Starts the task as the Task Scheduler would (elevated for the highest run level when the
// user is an administrator) with `start`; null when it is not started (a copy it started
// still runs, or it is disabled). The caller closes the handle.
os::Handle StartTask(LogonTask& task, const ProgramStarter& start);

// The user logs on: Windows starts the programs of the current user's Run key (with the
// token the user's programs get) and the logon tasks for this user, each as the program
// (kestrel::ProgramMain) with `resources`. Returns the handles of the processes started
// (the caller closes them).
std::vector<os::Handle> LogOn(std::span<const unsigned char> resources);

// The path of a command line's program: the quoted first word, or up to the first space.
std::string ProgramOfCommand(const std::string& command, std::string* rest = nullptr);

}  // namespace kestrel::sim
