// "kestrel.exe /autostart on|off": the start at logon the program sets up itself, from the
// Task Scheduler from Vista on and from the Run key before.
#include "ui/autostart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/process/process.h"
#include "platform/sim/system/task_scheduler.h"
#include "program_fixture.h"

namespace kestrel::testing {
namespace {

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kInstalled = "C:\\Program Files\\Kestrel\\kestrel.exe";

class AutostartTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    machine().environment["USERDOMAIN"] = "WORKSTATION";
  }

  struct Outcome {
    uint32_t status = 0;
    std::string printed;
  };
  // Runs the program with `arguments` from a command prompt and waits for it.
  Outcome Run(const std::string& arguments, const std::string& path = kInstalled,
              std::optional<bool> elevated = {}) {
    sim::ProgramOptions options;
    options.modulePath = path;
    options.arguments = arguments;
    options.elevated = elevated;
    options.console = true;
    options.resources = sim::CompiledResources();
    const os::Handle process = sim::StartProgram(options);
    Outcome outcome;
    outcome.status = sim::WaitForExit(process, kMinute);
    outcome.printed = sim::StateOf(process).consoleOutput;
    os::CloseHandle(process);
    return outcome;
  }

  static std::optional<std::string> RunValueOf() {
    const auto value = sim::registry::Read(kRun, "Kestrel");
    if (!value) return std::nullopt;
    return value->Text();
  }
  static const sim::LogonTask* Task() {
    const auto& tasks = sim::Tasks().tasks;
    const auto it = tasks.find("Kestrel");
    return it == tasks.end() ? nullptr : &it->second;
  }
};

// Before Vista the Run key starts the program; the Task Scheduler is not asked.
TEST_F(AutostartTest, OnXpTheRunKeyStartsTheProgramAtLogon) {
  machine().windowsVersion = sim::kWindowsXp;
  Outcome on = Run("/autostart on");
  EXPECT_EQ(on.status, 0u) << on.printed;
  EXPECT_EQ(RunValueOf(), "\"" + kInstalled + "\"");
  EXPECT_NE(on.printed.find("Run key"), std::string::npos) << on.printed;
  EXPECT_TRUE(sim::Tasks().commands.empty());

  // At the next logon the Run key starts the program, with the user's own rights.
  auto started = sim::LogOn(sim::CompiledResources());
  ASSERT_EQ(started.size(), 1u);
  os::Sleep(kSecond);
  EXPECT_EQ(sim::TrayIcons().size(), 1u);
  EXPECT_EQ(ExitKestrel(started[0]), 0u);
  os::CloseHandle(started[0]);

  Outcome off = Run("/autostart off");
  EXPECT_EQ(off.status, 0u) << off.printed;
  EXPECT_EQ(RunValueOf(), std::nullopt);
  EXPECT_TRUE(sim::LogOn(sim::CompiledResources()).empty());
}

// From Vista on a logon task of the highest run level starts the program elevated, with
// no prompt; an old Run value, which would start a copy without rights, goes.
TEST_F(AutostartTest, OnWindows10ALogonTaskStartsTheProgramElevated) {
  machine().windowsVersion = sim::kWindows10;
  machine().SetUserToken(sim::UserToken::AdministratorFiltered);
  sim::registry::PlantString(kRun, "Kestrel", "\"" + kInstalled + "\"");
  Outcome on = Run("/autostart on", kInstalled, true);
  EXPECT_EQ(on.status, 0u) << on.printed;
  const sim::LogonTask* task = Task();
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->command, "\"" + kInstalled + "\"");
  EXPECT_EQ(task->triggerUserId, "WORKSTATION\\Anna");
  EXPECT_EQ(task->principalUserId, "WORKSTATION\\Anna");
  EXPECT_EQ(task->logonType, "InteractiveToken");
  EXPECT_EQ(task->runLevel, "HighestAvailable");
  // Without these the program would be stopped after three days, or on batteries.
  EXPECT_EQ(task->executionTimeLimit, "PT0S");
  EXPECT_EQ(task->disallowStartIfOnBatteries, "false");
  EXPECT_EQ(task->stopIfGoingOnBatteries, "false");
  EXPECT_EQ(task->multipleInstancesPolicy, "IgnoreNew");
  EXPECT_EQ(RunValueOf(), std::nullopt);

  auto started = sim::LogOn(sim::CompiledResources());
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(sim::StateOf(started[0]).fullRights);
  os::Sleep(kSecond);
  EXPECT_EQ(ExitKestrel(started[0]), 0u);
  os::CloseHandle(started[0]);

  Outcome off = Run("/autostart off", kInstalled, true);
  EXPECT_EQ(off.status, 0u) << off.printed;
  EXPECT_EQ(Task(), nullptr);
}

// Refusals: without the full token nothing changes; a copy in a folder that others can
// change is never set up to start with administrative rights.
TEST_F(AutostartTest, RefusesWithoutRightsAndOutsideProgramFiles) {
  machine().windowsVersion = sim::kWindows7;
  const struct Case {
    const char* arguments;
    std::string path;
    sim::UserToken token;
    uint32_t status;
    const char* says;
  } kCases[] = {
      {"/autostart on", kInstalled, sim::UserToken::AdministratorFiltered, ui::kCommandNoRights,
       "administrative rights"},
      {"/autostart on", kInstalled, sim::UserToken::StandardUser, ui::kCommandNoRights,
       "administrative rights"},
      {"/autostart on", "C:\\Users\\Anna\\Downloads\\kestrel.exe",
       sim::UserToken::AdministratorElevated, ui::kCommandRefused, "Program Files"},
      {"/autostart on", "C:\\Program Files Mine\\kestrel.exe",
       sim::UserToken::AdministratorElevated, ui::kCommandRefused, "Program Files"},
      {"/autostart on", "C:\\Program Files\\..\\Users\\Anna\\kestrel.exe",
       sim::UserToken::AdministratorElevated, ui::kCommandRefused, "Program Files"},
      {"/autostart maybe", kInstalled, sim::UserToken::AdministratorElevated, ui::kCommandUsage,
       "Usage: kestrel.exe"},
  };
  for (const Case& c : kCases) {
    machine().SetUserToken(c.token);
    const Outcome outcome = Run(c.arguments, c.path);
    EXPECT_EQ(outcome.status, c.status) << c.path;
    EXPECT_NE(outcome.printed.find(c.says), std::string::npos) << outcome.printed;
    EXPECT_EQ(Task(), nullptr) << c.path;
    EXPECT_EQ(RunValueOf(), std::nullopt) << c.path;
  }
  // A task set up by an administrator is not removed by a copy without rights.
  machine().SetUserToken(sim::UserToken::AdministratorElevated);
  ASSERT_EQ(Run("/autostart on").status, 0u);
  machine().SetUserToken(sim::UserToken::AdministratorFiltered);
  EXPECT_EQ(Run("/autostart off").status, ui::kCommandNoRights);
  EXPECT_NE(Task(), nullptr);
}

// Started from the desktop (no console), the outcome shows in a message box.
TEST_F(AutostartTest, WithoutAConsoleTheOutcomeShowsInAMessageBox) {
  sim::ProgramOptions options;
  options.arguments = "/?";
  options.resources = sim::CompiledResources();
  const os::Handle process = sim::StartProgram(options);
  os::Sleep(kSecond);
  const auto box = sim::OpenMessageBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->caption, "Kestrel");
  EXPECT_NE(box->text.find("/autostart on"), std::string::npos);
  sim::AnswerMessageBox(os::kIdOk);
  EXPECT_EQ(sim::WaitForExit(process, kMinute), 0u);
  EXPECT_TRUE(sim::TrayIcons().empty());  // the program itself did not start
  os::CloseHandle(process);
}

}  // namespace
}  // namespace kestrel::testing
