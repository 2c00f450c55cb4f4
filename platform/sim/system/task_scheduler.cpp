// The simulated Task Scheduler and its schtasks.exe.
#include "platform/sim/system/task_scheduler.h"

#include <strings.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/process/process.h"
#include "platform/sim/process/process_table.h"
#include "platform/task_scheduler.h"

namespace kestrel::sim {
namespace {

// Exit statuses of schtasks.
constexpr int kDone = 0;
constexpr int kFailed = 1;

// Makes one pass and does not look again at what it has put out, so an escaped entity stays text:
// &amp;lt; gives &lt; and is not decoded further. An ampersand that starts none of the five is
// copied as it stands.
std::string Unescaped(const std::string& text) {
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t at = 0; at < text.size();) {
    bool replaced = false;
    for (const auto& e : kEntities) {
      const size_t n = std::char_traits<char>::length(e.entity);
      if (text.compare(at, n, e.entity) == 0) {
        out += e.c;
        at += n;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[at++];
  }
  return out;
}

// The part of `xml` between <tag ...> and </tag>, or nullopt.
std::optional<std::string> Element(const std::string& xml, const std::string& tag) {
  size_t open = 0;
  for (;;) {
    open = xml.find("<" + tag, open);
    if (open == std::string::npos) return std::nullopt;
    const char after = open + tag.size() + 1 < xml.size() ? xml[open + tag.size() + 1] : '\0';
    // Tells a tag from a longer one with the same start: for Principal, the s in Principals
    // rejects the outer element and the search goes on to the inner one.
    if (after == '>' || after == ' ') break;
    ++open;
  }
  const size_t start = xml.find('>', open);
  const size_t close = xml.find("</" + tag + ">", start);
  if (start == std::string::npos || close == std::string::npos) return std::nullopt;
  return xml.substr(start + 1, close - start - 1);
}

std::string Text(const std::string& xml, const std::string& tag) {
  return Unescaped(Element(xml, tag).value_or(""));
}

// Looks values up inside their own parent's text, because names such as Enabled and UserId occur
// under more than one parent and Element takes the first match. May leave task partly filled when
// it returns false, so the caller must drop it then.
bool Parse(const std::string& xml, LogonTask& task) {
  if (xml.find("<Task") == std::string::npos ||
      xml.find("xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"") ==
          std::string::npos)
    return false;
  const std::string exec = Element(xml, "Exec").value_or("");
  task.xml = xml;
  task.command = Text(exec, "Command");
  if (task.command.empty()) return false;
  task.arguments = Text(exec, "Arguments");
  const auto trigger = Element(xml, "LogonTrigger");
  task.hasLogonTrigger = trigger.has_value();
  if (trigger) {
    task.triggerUserId = Text(*trigger, "UserId");
    // Only the exact text false disables; a missing element leaves the trigger enabled.
    task.triggerEnabled = Text(*trigger, "Enabled") != "false";
  }
  const std::string principal = Element(xml, "Principal").value_or("");
  task.principalUserId = Text(principal, "UserId");
  task.logonType = Text(principal, "LogonType");
  task.runLevel = Text(principal, "RunLevel");
  const std::string settings = Element(xml, "Settings").value_or("");
  task.executionTimeLimit = Text(settings, "ExecutionTimeLimit");
  task.multipleInstancesPolicy = Text(settings, "MultipleInstancesPolicy");
  task.disallowStartIfOnBatteries = Text(settings, "DisallowStartIfOnBatteries");
  task.stopIfGoingOnBatteries = Text(settings, "StopIfGoingOnBatteries");
  task.enabled = Text(settings, "Enabled") != "false";
  return true;
}

// Starts no process: it only records the command line. Callers come here before their checks, so
// refused calls are recorded too, and take their own exit status from what follows.
int Schtasks(const std::string& commandLine) {
  Machine& machine = Machine::Current();
  machine.kernel().PreemptionPoint();
  Tasks().commands.push_back(commandLine);
  return kDone;
}

bool MayChangeTasks() { return HasAdministrativeRights(Machine::Current().processes().Current()); }

}  // namespace

TaskScheduler& Tasks() { return Machine::Current().taskScheduler(); }

// For "a b" /s the closing quote is at index 4, so the path is a b and rest is /s, without the
// space between. With no closing quote, everything after the first one is the path and rest is
// empty.
std::string ProgramOfCommand(const std::string& command, std::string* rest) {
  std::string path;
  size_t at = 0;
  if (!command.empty() && command[0] == '"') {
    const size_t close = command.find('"', 1);
    path = command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    at = close == std::string::npos ? command.size() : close + 1;
  } else {
    at = command.find(' ');
    path = command.substr(0, at);
    if (at == std::string::npos) at = command.size();
  }
  while (at < command.size() && command[at] == ' ') ++at;
  if (rest) *rest = command.substr(at);
  return path;
}

os::Handle StartTask(LogonTask& task, const ProgramStarter& start) {
  const Machine& machine = Machine::Current();
  if (!task.enabled) return nullptr;
  // Any policy but Parallel, a missing one included, allows a new start only once the last process
  // has ended.
  if (task.running && !task.running->ended && task.multipleInstancesPolicy != "Parallel")
    return nullptr;  // one copy at a time
  ProgramOptions options;
  std::string rest;
  options.modulePath = ProgramOfCommand(task.command, &rest);
  // The task's own arguments win; those written after the program in command count only when there
  // are none.
  options.arguments = task.arguments.empty() ? rest : task.arguments;
  // The highest run level gives an administrator the full token, without a prompt.
  options.elevated = task.runLevel == "HighestAvailable" && machine.administrator;
  // Leaves the option unset for other run levels, whereas a HighestAvailable task of a standard
  // user carries an explicit false.
  if (task.runLevel != "HighestAvailable") options.elevated.reset();
  const os::Handle process = start(options);
  if (!process) return nullptr;
  ++task.runs;
  // Holds the object itself, so ended can still be read after the caller has closed the handle, as
  // RunTask does at once.
  task.running = Machine::Current().kernel().LookupAs<ProcessObject>(process);
  return process;
}

}  // namespace kestrel::sim

namespace kestrel::os {

int CreateTaskFromXml(const char* name, const std::string& xml) {
  sim::Machine& machine = sim::Machine::Current();
  sim::Schtasks(std::string("/Create /TN \"") + (name ? name : "") + "\" /XML <file> /F");
  // Tasks from XML came with Task Scheduler 2.0 (Vista); XP's schtasks has no /XML.
  if (!machine.VistaOrLater() || !name || !*name) return sim::kFailed;
  // A task of the highest run level is registered only by an elevated caller.
  if (!sim::MayChangeTasks()) return sim::kFailed;
  sim::LogonTask task;
  if (!sim::Parse(xml, task)) return sim::kFailed;
  auto& tasks = sim::Tasks().tasks;
  auto old = tasks.find(name);
  // The name matches whatever its case. The old entry must go first, as emplace would keep it and
  // drop the new task; the new one starts with its run count at 0.
  if (old != tasks.end()) {
    task.running = old->second.running;  // the copy it started still runs
    tasks.erase(old);
  }
  tasks.emplace(name, std::move(task));
  return sim::kDone;
}

// Asks for no administrative rights, unlike CreateTaskFromXml and DeleteTask.
int RunTask(const char* name) {
  sim::Machine& machine = sim::Machine::Current();
  sim::Schtasks(std::string("/Run /TN \"") + (name ? name : "") + "\"");
  if (!machine.VistaOrLater() || !name) return sim::kFailed;
  auto it = sim::Tasks().tasks.find(name);
  if (it == sim::Tasks().tasks.end()) return sim::kFailed;
  // Started or already running: schtasks reports success either way.
  if (os::Handle process = sim::StartTask(it->second, &sim::StartAgain)) os::CloseHandle(process);
  return sim::kDone;
}

int DeleteTask(const char* name) {
  sim::Machine& machine = sim::Machine::Current();
  sim::Schtasks(std::string("/Delete /TN \"") + (name ? name : "") + "\" /F");
  if (!machine.VistaOrLater() || !name) return sim::kFailed;
  if (!sim::MayChangeTasks()) return sim::kFailed;
  auto it = sim::Tasks().tasks.find(name);
  if (it == sim::Tasks().tasks.end()) return sim::kFailed;
  // The process it started is not ended here, but is forgotten with the entry: a task made again
  // under this name does not wait for it.
  sim::Tasks().tasks.erase(it);
  return sim::kDone;
}

int QueryTask(const char* name) {
  sim::Machine& machine = sim::Machine::Current();
  sim::Schtasks(std::string("/Query /TN \"") + (name ? name : "") + "\"");
  if (!machine.VistaOrLater() || !name) return sim::kFailed;
  return sim::Tasks().tasks.count(name) ? sim::kDone : sim::kFailed;
}

}  // namespace kestrel::os
