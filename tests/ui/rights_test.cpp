// The program on the Windows people run today, where they differ from 2000/XP: its rights
// read from its token at start, the logon task or an elevated start taking over, the
// shell's messages through UIPI, and the running copy found again by a second start.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/process/process.h"
#include "platform/sim/process/process_table.h"
#include "platform/sim/system/task_scheduler.h"
#include "program_fixture.h"

namespace kestrel::testing {
namespace {

const std::string kRightsText = "Kestrel needs administrative rights to defragment";

class RightsTest : public ProgramTest {
 protected:
  // Starts a copy as the user does (from the Start menu), with `elevated` overriding the
  // token the user's programs get; not tracked by the fixture.
  os::Handle Start(std::optional<bool> elevated = {}) {
    sim::ProgramOptions options;
    options.elevated = elevated;
    options.resources = sim::CompiledResources();
    const os::Handle process = sim::StartProgram(options);
    os::Sleep(kSecond);
    return process;
  }
  // Sets up the logon task as "/autostart on" does, elevated.
  void SetUpLogonTask() {
    sim::ProgramOptions options;
    options.arguments = "/autostart on";
    options.elevated = true;
    options.console = true;
    options.resources = sim::CompiledResources();
    const os::Handle process = sim::StartProgram(options);
    ASSERT_EQ(sim::WaitForExit(process, kMinute), 0u);
    os::CloseHandle(process);
  }
  // The copy now running (the one whose main window exists), ended through its tray menu.
  void ExitRunningCopy(os::Handle started) {
    if (!sim::TrayIcons().empty()) {
      sim::RightClickTrayIcon(0);
      os::Sleep(500);
      sim::ChooseMenuItem(ID_EXIT);
      os::Sleep(2 * kSecond);
    }
    EXPECT_TRUE(sim::TrayIcons().empty());
    if (started) os::CloseHandle(started);
  }
  size_t BoxesSaying(const std::string& text) const {
    size_t n = 0;
    for (const auto& box : sim::MessageBoxesShown())
      if (box.text.find(text) != std::string::npos) ++n;
    return n;
  }
};

// From Vista on a copy without administrative rights knows it at once from its token: with
// the logon task set up it starts the task, which runs the program elevated, and ends;
// the elevated copy is not refused by the first one's single-copy guard. No probe, no
// rights message.
TEST_F(RightsTest, WithoutRightsTheLogonTaskTakesOver) {
  // Which copy runs first after the task started is the seed's choice: several are tried.
  for (uint64_t seed = 1; seed <= 16; ++seed) {
    const sim::WindowsVersion* version = seed % 2 ? &sim::kWindows7 : &sim::kWindows10;
    machine().Reset(seed);
    machine().windowsVersion = *version;
    machine().SetUserToken(sim::UserToken::AdministratorFiltered);
    AddDrive('C');
    SetUpLogonTask();
    const os::Handle filtered = Start();
    EXPECT_EQ(sim::WaitForExit(filtered, kMinute), 0u);
    os::CloseHandle(filtered);
    EXPECT_EQ(sim::Tasks().tasks.at("Kestrel").runs, 1) << "seed " << seed;
    const auto copy = sim::Tasks().tasks.at("Kestrel").running;
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->ended) << "seed " << seed;
    EXPECT_TRUE(sim::HasAdministrativeRights(*copy));
    EXPECT_TRUE(sim::MessageBoxesShown().empty()) << "seed " << seed;
    // The elevated copy finds the drive at its first rescan.
    os::Sleep(kMinute + kSecond);
    EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), std::vector<std::string>{"C:\\"});
    EXPECT_TRUE(sim::MessageBoxesShown().empty());
    ExitRunningCopy(nullptr);
  }
}

// Without the task, one message says so and offers an elevated start; the person answers
// it and then the consent prompt.
TEST_F(RightsTest, WithoutRightsOrTaskTheProgramOffersToStartElevated) {
  const struct Case {
    sim::UserToken token;
    int offer;    // the answer to the program's question
    int consent;  // the answer to the consent prompt (0: none shown)
    bool elevatedCopy;
  } kCases[] = {
      {sim::UserToken::AdministratorFiltered, os::kIdYes, os::kIdYes, true},
      {sim::UserToken::StandardUser, os::kIdYes, os::kIdYes, true},
      {sim::UserToken::AdministratorFiltered, os::kIdYes, os::kIdNo, false},
      {sim::UserToken::AdministratorFiltered, os::kIdNo, 0, false},
  };
  for (const Case& c : kCases) {
    machine().Reset();
    machine().windowsVersion = sim::kWindows10;
    machine().SetUserToken(c.token);
    const os::Handle first = Start();
    auto box = sim::OpenMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_NE(box->text.find(kRightsText), std::string::npos) << box->text;
    EXPECT_EQ(box->type & 0xF, os::kMbYesNo);
    EXPECT_TRUE(sim::TrayIcons().empty());  // nothing runs meanwhile
    sim::AnswerMessageBox(c.offer);
    os::Sleep(kSecond);
    if (c.consent != 0) {
      box = sim::OpenMessageBox();
      ASSERT_TRUE(box.has_value());
      EXPECT_EQ(box->caption, "User Account Control");
      sim::AnswerMessageBox(c.consent);
    }
    EXPECT_EQ(sim::WaitForExit(first, kMinute), 0u);
    os::CloseHandle(first);
    os::Sleep(kSecond);
    EXPECT_EQ(sim::TrayIcons().size(), c.elevatedCopy ? 1u : 0u);
    EXPECT_EQ(BoxesSaying("multiple versions"), 0u);
    if (c.elevatedCopy) ExitRunningCopy(nullptr);
  }
}

// Before Vista the token is not asked: a copy runs as it always has.
TEST_F(RightsTest, OnXpTheTokenIsNotAsked) {
  machine().windowsVersion = sim::kWindowsXp;
  machine().SetUserToken(sim::UserToken::AdministratorFiltered);
  AddDrive('C');
  const os::Handle process = StartPastFirstRescan();
  EXPECT_TRUE(sim::MessageBoxesShown().empty());
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), std::vector<std::string>{"C:\\"});
  EXPECT_EQ(ExitKestrel(process), 0u);
}

// Elevated, the program still hears the shell, which runs without administrative rights:
// after the shell restarts its icon comes back.
TEST_F(RightsTest, ElevatedTheIconComesBackWhenTheShellRestarts) {
  for (const sim::WindowsVersion* version :
       {&sim::kWindowsXp, &sim::kWindowsVista, &sim::kWindows7, &sim::kWindows10}) {
    machine().Reset();
    machine().windowsVersion = *version;
    machine().SetUserToken(sim::UserToken::AdministratorFiltered);
    const os::Handle process = Start(true);
    ASSERT_EQ(sim::TrayIcons().size(), 1u);
    sim::RestartShell();
    os::Sleep(kSecond);
    const auto icons = sim::TrayIcons();
    ASSERT_EQ(icons.size(), 1u) << version->major << "." << version->minor;
    EXPECT_EQ(icons[0].iconResource, IDI_KESTREL);
    ExitRunningCopy(process);
  }
}

// A second copy is refused as ever, and once the person has read that, the running copy
// shows its window (its icon may be out of sight). From Vista on the second copy may run
// without the rights of the first, which UIPI would not let reach it.
TEST_F(RightsTest, ASecondCopyBringsUpTheRunningCopysWindow) {
  const struct Case {
    const sim::WindowsVersion* version;
    std::optional<bool> firstElevated;
    std::optional<bool> secondElevated;
  } kCases[] = {
      {&sim::kWindowsXp, {}, {}},
      {&sim::kWindows7, true, true},
      {&sim::kWindows10, true, false},
  };
  for (const Case& c : kCases) {
    machine().Reset();
    machine().windowsVersion = *c.version;
    machine().SetUserToken(sim::UserToken::AdministratorElevated);
    const os::Handle first = Start(c.firstElevated);
    ASSERT_NE(Main(), nullptr);
    ASSERT_FALSE(sim::ViewOf(Main()).visible);
    // The second copy without rights would offer to elevate; it has no task either, so
    // only the refusal may show.
    const os::Handle second = Start(c.secondElevated);
    const auto box = sim::OpenMessageBox();
    ASSERT_TRUE(box.has_value()) << c.version->major;
    EXPECT_EQ(box->text, "You cannot run multiple versions of Kestrel");
    EXPECT_FALSE(sim::ViewOf(Main()).visible);  // not before the message is read
    sim::AnswerMessageBox(os::kIdOk);
    EXPECT_EQ(sim::WaitForExit(second, kMinute), 0u);
    os::CloseHandle(second);
    os::Sleep(kSecond);
    EXPECT_TRUE(sim::ViewOf(Main()).visible) << c.version->major;
    EXPECT_EQ(sim::Foreground(), Main());
    EXPECT_EQ(BoxesSaying(kRightsText), 0u);
    ExitRunningCopy(first);
  }
}

}  // namespace
}  // namespace kestrel::testing
