// The program's start, its window and tray icon, the drive rescans, and how it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "platform/dialogs.h"
#include "platform/drives.h"
#include "platform/menus.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/process/process.h"
#include "program_fixture.h"
#include "ui/main_dlg.h"

namespace kestrel::testing {
namespace {

using StartupTest = ProgramTest;

const std::string kTip = "Kestrel - On the Fly Defragger";

TEST_F(StartupTest, StartsHiddenWithTheCrossedIconAndFindsDrivesAtTheFirstRescan) {
  AddDrive('C');
  AddDrive('D');
  const os::Handle process = StartKestrel();

  // Running, at idle priority, hidden; only the crossed tray icon shows, without a tip.
  ASSERT_NE(Main(), nullptr);
  EXPECT_FALSE(sim::ViewOf(Main()).visible);
  EXPECT_EQ(sim::ViewOf(Main()).caption, "Kestrel");
  EXPECT_EQ(sim::StateOf(process).priorityClass, os::kIdlePriorityClass);
  EXPECT_EQ(sim::StateOf(process).errorMode & 0x8001u, 0x8001u);
  auto icons = sim::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].id, 104u);
  EXPECT_EQ(icons[0].iconResource, IDI_KESTREL_NO_DRIVE);
  EXPECT_EQ(icons[0].tip, "");
  EXPECT_EQ(icons[0].callbackMessage, os::kWmUser);
  EXPECT_TRUE(Entries(IDC_AVAILABLE_DRIVES).empty());
  EXPECT_EQ(Text(IDC_PERCENT_FREE), "no calc");
  EXPECT_EQ(Text(IDC_FILES_LEFT), "");

  // Nothing before the first rescan, 60 s after start.
  os::Sleep(58 * kSecond);
  EXPECT_TRUE(Entries(IDC_AVAILABLE_DRIVES).empty());
  os::Sleep(2 * kSecond);
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "D:\\"}));
  EXPECT_TRUE(Entries(IDC_WATCHING_DRIVES).empty());
  EXPECT_EQ(sim::ListSelection(Main(), IDC_AVAILABLE_DRIVES), 0);
  icons = sim::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].iconResource, IDI_KESTREL);
  EXPECT_EQ(icons[0].tip, kTip);
  // The probes and the drive test leave nothing open and the current drive as it was.
  EXPECT_EQ(machine().kernel().OpenHandlesOnVolume('C'), 0u);
  EXPECT_EQ(machine().kernel().OpenHandlesOnVolume('D'), 0u);
  EXPECT_EQ(sim::StateOf(process).currentDrive, 3);
  // Nothing is written at start but the root key.
  EXPECT_TRUE(sim::registry::KeyExists(kRoot));
  EXPECT_TRUE(sim::registry::Values(Key("WatchingDrives")).empty());
}

// Drives that are never listed: A: and B: are not scanned, and drives of other types are
// reported unavailable.
TEST_F(StartupTest, OnlyLocalFixedAndRemovableDrivesFromCOnAreListed) {
  AddDrive('A');
  AddDrive('B');
  AddDrive('C');
  const struct {
    char letter;
    uint32_t type;
  } kOthers[] = {{'E', os::kDriveCdrom},
                 {'F', os::kDriveRemote},
                 {'G', os::kDriveRamdisk},
                 {'H', os::kDriveUnknown},
                 {'I', os::kDriveNoRootDir}};
  for (const auto& other : kOthers) {
    AddDrive(other.letter);
    sim::SetDriveType(other.letter, other.type);
  }
  sim::PlugDrive(DriveConfig('U'));
  StartPastFirstRescan();
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "U:\\"}));
  EXPECT_TRUE(Entries(IDC_WATCHING_DRIVES).empty());
}

TEST_F(StartupTest, RescanButtonScansAtOnceAndARequestWhileOneRunsIsDropped) {
  AddDrive('C');
  StartKestrel();
  ShowWindowFromTray();
  sim::Click(Main(), IDC_RESCAN);
  os::Sleep(kSecond);
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\"}));

  // Two requests back to back: whether the second finds the first thread still running
  // depends on the interleaving; either way no drive is listed twice and the 60 s timer
  // no longer fires (the button's rescan killed it).
  AddDrive('D');
  os::PostMessageA(Main(), ui::WM_RESCAN_DRIVES, 0, 0);
  os::PostMessageA(Main(), ui::WM_RESCAN_DRIVES, 0, 0);
  os::Sleep(kSecond);
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "D:\\"}));
  AddDrive('E');
  os::Sleep(2 * kMinute);
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "D:\\"}));
}

// With nothing to do the window's thread sleeps until its next timer (the first rescan,
// 60 s after start) instead of waking to look at an empty queue; a message still reaches
// it at once.
TEST_F(StartupTest, WithNothingToDoTheProgramDoesNotWake) {
  AddDrive('C');
  const os::Handle process = StartKestrel(5 * kSecond);
  const uint64_t turns = sim::StateOf(process).mainThreadTurns;
  os::Sleep(50 * kSecond);
  EXPECT_EQ(sim::StateOf(process).mainThreadTurns, turns);

  os::PostMessageA(Main(), os::kWmSysCommand, IDM_ABOUTBOX, 0);
  os::Sleep(100);
  EXPECT_NE(sim::FindDialog(IDD_ABOUTBOX), nullptr);
}

// The volume probes run on the rescan thread: while one retries for about ten seconds the
// window answers the tray icon and the device broadcasts at once, and the drives come out
// as they always did.
TEST_F(StartupTest, TheWindowAnswersAtOnceWhileAProbeRetries) {
  AddDrive('C');
  sim::VolumeConfig fat = DriveConfig('F');
  fat.ntfs = false;  // opens, but its file-system data is asked for ten times
  machine().fileSystem().AddVolume(fat);
  machine().fileSystem().AddDriveWithoutMedium('R');
  sim::SetDriveType('R', os::kDriveRemovable);
  StartKestrel();
  os::Sleep(kMinute + 500);  // the first rescan is probing F:

  const uint64_t clicked = NowMs();
  sim::DoubleClickTrayIcon(0);
  ASSERT_TRUE(RunUntil([&] { return sim::ViewOf(Main()).visible; }, 30 * kSecond));
  EXPECT_LE(NowMs() - clicked, 200u);
  const uint64_t plugged = NowMs();
  sim::PlugDrive(DriveConfig('U'));
  EXPECT_LE(NowMs() - plugged, 200u) << "the arrival broadcast waited";

  os::Sleep(kMinute);
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "F:\\", "U:\\"}));
}

// Only C: to Z: are drives of the rescan's messages; any other number, and a registry mark
// under any other name, leaves the lists and the watchers alone.
TEST_F(StartupTest, DriveNumbersOutOfRangeInMessagesAndMarksChangeNothing) {
  for (char letter : {'A', 'B', 'C'}) AddDrive(letter);
  for (const char* name : {"0", "1", "2", "27", "-1", "65539"})
    sim::registry::PlantString(Key("WatchingDrives"), name, "1");
  const os::Handle process = StartPastFirstRescan();
  ASSERT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\"}));
  const os::WParam kNumbers[] = {0, 1, 2, 27, 0x10003, 0x100000003ull, ~os::WParam{0}};
  const auto expectNothingChanged = [&] {
    EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\"}));
    EXPECT_TRUE(Entries(IDC_WATCHING_DRIVES).empty());
    for (char letter : {'A', 'B', 'C'})
      EXPECT_EQ(machine().kernel().OpenHandlesOnVolume(letter), 0u) << letter;
  };
  for (os::WParam n : kNumbers)
    os::PostMessageA(Main(), ui::WM_DRIVE_AVAILABLE, n, ui::kVolumeOpened);
  os::Sleep(2 * kSecond);
  expectNothingChanged();
  for (os::WParam n : kNumbers) os::PostMessageA(Main(), ui::WM_DRIVE_UNAVAILABLE, n, 0);
  os::Sleep(2 * kSecond);
  expectNothingChanged();
  EXPECT_EQ(sim::StateOf(process).currentDrive, 3);
}

// One rescan thread at a time: a request while one runs (here while it probes a FAT drive)
// is dropped, and the window closes the handle of each rescan that has ended.
TEST_F(StartupTest, ARescanRequestWhileOneRunsIsDroppedAndEndedRescansLeaveNoHandle) {
  AddDrive('C');
  sim::VolumeConfig fat = DriveConfig('F');
  fat.ntfs = false;
  machine().fileSystem().AddVolume(fat);
  const os::Handle process = StartKestrel();
  ShowWindowFromTray();
  const size_t handles = sim::StateOf(process).openHandles;
  const size_t threads = sim::StateOf(process).liveThreads;

  sim::Click(Main(), IDC_RESCAN);
  os::Sleep(kSecond);
  EXPECT_EQ(sim::StateOf(process).liveThreads, threads + 1);
  AddDrive('D');  // after the running rescan has looked at D:
  sim::Click(Main(), IDC_RESCAN);
  os::Sleep(kSecond);
  EXPECT_EQ(sim::StateOf(process).liveThreads, threads + 1);
  os::Sleep(15 * kSecond);
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "F:\\"}));
  EXPECT_EQ(sim::StateOf(process).liveThreads, threads);

  for (int i = 0; i < 3; ++i) {
    sim::Click(Main(), IDC_RESCAN);
    os::Sleep(15 * kSecond);
  }
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "D:\\", "F:\\"}));
  // The last rescan's handle is closed by the next request.
  EXPECT_LE(sim::StateOf(process).openHandles, handles + 1);
}

// Exit while a rescan probes drive after drive waits for the probe under way only.
TEST_F(StartupTest, ExitDuringARescanWaitsOnlyForTheProbeUnderWay) {
  AddDrive('C');
  for (char letter : {'F', 'G', 'H'}) {
    sim::VolumeConfig fat = DriveConfig(letter);
    fat.ntfs = false;
    machine().fileSystem().AddVolume(fat);
  }
  const os::Handle process = StartKestrel();
  ShowWindowFromTray();
  sim::Click(Main(), IDC_RESCAN);
  os::Sleep(kSecond);
  const uint64_t asked = NowMs();
  EXPECT_EQ(ExitKestrel(process), 0u);
  EXPECT_LE(NowMs() - asked, 10 * kSecond);
}

TEST_F(StartupTest, ASecondCopyIsRefusedWithItsMessageAndStatusZero) {
  AddDrive('C');
  const os::Handle first = StartPastFirstRescan();
  ShowWindowFromTray();

  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  const os::Handle second = sim::StartProgram(options);
  os::Sleep(kSecond);
  const auto box = sim::OpenMessageBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->text, "You cannot run multiple versions of Kestrel");
  EXPECT_EQ(box->caption, "KESTREL Already Running");
  EXPECT_EQ(box->owner, nullptr);
  EXPECT_EQ(box->type, os::kMbOk);
  EXPECT_FALSE(HasEnded(second));
  sim::AnswerMessageBox(os::kIdOk);
  EXPECT_EQ(sim::WaitForExit(second, kMinute), 0u);
  os::CloseHandle(second);

  // The first copy goes on as it was.
  EXPECT_FALSE(HasEnded(first));
  EXPECT_TRUE(sim::ViewOf(Main()).visible);
  EXPECT_EQ(sim::TrayIcons().size(), 1u);

  // Once it has ended, a new copy starts normally.
  EXPECT_EQ(ExitKestrel(first), 0u);
  const os::Handle third = StartKestrel();
  EXPECT_FALSE(sim::OpenMessageBox().has_value());
  EXPECT_NE(Main(), nullptr);
  EXPECT_FALSE(HasEnded(third));
}

// Every way a person closes the window only hides it; the program runs on.
TEST_F(StartupTest, ClosingTheWindowHidesIt) {
  AddDrive('C');
  const os::Handle process = StartKestrel();
  const std::function<void()> kCloses[] = {
      [&] { sim::ClickCloseBox(Main()); }, [] { sim::PressAltF4(); },
      // Enter on a push button presses that button: the focus goes to the edit field first.
      [&] {
        sim::TypeInto(Main(), IDC_EXCLUDE_EDIT, "");
        os::Sleep(200);
        sim::PressEnter();
      },
      [] { sim::PressEscape(); }};
  for (size_t i = 0; i < std::size(kCloses); ++i) {
    SCOPED_TRACE(i);
    const auto& close = kCloses[i];
    ShowWindowFromTray();
    ASSERT_TRUE(sim::ViewOf(Main()).visible);
    close();
    os::Sleep(500);
    EXPECT_FALSE(sim::ViewOf(Main()).visible);
    EXPECT_FALSE(HasEnded(process));
    EXPECT_EQ(sim::TrayIcons().size(), 1u);
  }
}

TEST_F(StartupTest, TrayMenuShowsTheWindowAndExitEndsTheProgramWithinAFewHundredMs) {
  AddDrive('C');
  const os::Handle process = StartKestrel();
  sim::RightClickTrayIcon(0);
  os::Sleep(200);
  const auto menu = sim::OpenMenu();
  ASSERT_TRUE(menu.has_value());
  ASSERT_EQ(menu->size(), 2u);
  EXPECT_EQ((*menu)[0].text, "Kestrel");
  EXPECT_EQ((*menu)[0].id, static_cast<uint32_t>(ID_DISPLAY));
  EXPECT_TRUE((*menu)[0].isDefault);
  EXPECT_EQ((*menu)[1].text, "Exit");
  EXPECT_EQ((*menu)[1].id, static_cast<uint32_t>(ID_EXIT));
  ASSERT_TRUE(sim::ChooseMenuItem(ID_DISPLAY));
  os::Sleep(300);
  EXPECT_TRUE(sim::ViewOf(Main()).visible);

  // A single click, or a callback for another icon id, does nothing.
  sim::PressEscape();
  os::Sleep(300);
  sim::ClickTrayIcon(0);
  os::Sleep(300);
  EXPECT_FALSE(sim::ViewOf(Main()).visible);
  EXPECT_FALSE(sim::OpenMenu().has_value());

  sim::RightClickTrayIcon(0);
  os::Sleep(200);
  const uint64_t chosen = NowMs();
  ASSERT_TRUE(sim::ChooseMenuItem(ID_EXIT));
  EXPECT_EQ(sim::WaitForExit(process, kMinute), 0u);
  EXPECT_LE(NowMs() - chosen, 300u);
  EXPECT_TRUE(sim::TrayIcons().empty());
  EXPECT_EQ(Main(), nullptr);
}

// A box open on the window's thread runs a loop of its own: Exit from the tray must end
// that loop too, and the program with its waiting files saved, whichever box it is.
TEST_F(StartupTest, ExitFromTheTrayEndsTheProgramWhileABoxIsOpen) {
  const struct {
    const char* name;
    bool administrator;
    std::function<void()> open;
  } kBoxes[] = {
      {"about box from its button", true, [&] { sim::Click(Main(), IDC_ABOUT); }},
      {"about box from the system menu", true,
       [&] { os::PostMessageA(Main(), os::kWmSysCommand, IDM_ABOUTBOX, 0); }},
      {"the rights message", false, [] {}},
  };
  for (const auto& box : kBoxes) {
    SCOPED_TRACE(box.name);
    TearDown();
    SetUp();
    sim::SimVolume& c = AddDrive('C');
    sim::PhysicalDisks::Current().AddDisk("C");
    StartTicker('C');
    machine().administrator = box.administrator;
    const os::Handle process = StartPastFirstRescan();
    ShowWindowFromTray();
    if (box.administrator) {
      ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
      WriteFragmentedFile(c, "waiting.dat", 3);
      os::Sleep(5 * kSecond);  // settling: it waits in the queue
    }
    box.open();
    ASSERT_TRUE(
        RunUntil([] { return sim::FindDialog(IDD_ABOUTBOX) || sim::OpenMessageBox().has_value(); },
                 kMinute));

    sim::RightClickTrayIcon(0);
    ASSERT_TRUE(RunUntil([] { return sim::OpenMenu().has_value(); }, kSecond));
    ASSERT_TRUE(sim::ChooseMenuItem(ID_EXIT));
    // The box's loop ends at once, and so does the program: its watchers stop at once.
    EXPECT_TRUE(RunUntil(
        [] { return !sim::FindDialog(IDD_ABOUTBOX) && !sim::OpenMessageBox().has_value(); },
        kSecond));
    EXPECT_TRUE(RunUntil([&] { return HasEnded(process); }, kSecond));
    EXPECT_EQ(sim::StateOf(process).exitCode, 0u);
    EXPECT_TRUE(sim::TrayIcons().empty());
    if (box.administrator) {
      EXPECT_EQ(Stored("FilesFor C:", "0"), "C:\\waiting.dat");
    }
    if (!HasEnded(process)) {
      // Close the box, so that the Exit already chosen can end the copy before the next case.
      if (const os::Hwnd about = sim::FindDialog(IDD_ABOUTBOX)) sim::Click(about, os::kIdOk);
      sim::AnswerMessageBox(os::kIdOk);
      RunUntil([&] { return HasEnded(process); }, kMinute);
    }
  }
}

TEST_F(StartupTest, TaskbarRestartReAddsThePlainIcon) {
  AddDrive('C');
  StartKestrel();
  // Before any drive is found the re-added icon is the plain one all the same.
  sim::RestartShell();
  os::Sleep(500);
  auto icons = sim::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].iconResource, IDI_KESTREL);
  EXPECT_EQ(icons[0].tip, kTip);
  // And it still answers the mouse.
  ShowWindowFromTray();
  EXPECT_TRUE(sim::ViewOf(Main()).visible);
}

TEST_F(StartupTest, AboutBoxFromTheButtonAndTheSystemMenu) {
  AddDrive('C');
  StartKestrel();
  ShowWindowFromTray();
  sim::Click(Main(), IDC_ABOUT);
  os::Sleep(500);
  os::Hwnd about = sim::FindDialog(IDD_ABOUTBOX);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(sim::ViewOf(about).caption, "About Kestrel");
  EXPECT_FALSE(sim::ViewOf(Main()).enabled);
  const auto controls = sim::Controls(about);
  ASSERT_EQ(controls.size(), 10u);
  EXPECT_EQ(controls[1].text, "Kestrel Version 2.0.0.2");
  EXPECT_EQ(controls[3].id, os::kIdOk);
  EXPECT_EQ(controls[3].text, "OK");
  sim::Click(about, os::kIdOk);
  os::Sleep(500);
  EXPECT_EQ(sim::FindDialog(IDD_ABOUTBOX), nullptr);
  EXPECT_TRUE(sim::ViewOf(Main()).enabled);

  // The system menu carries the about item after a separator.
  const auto items = sim::MenuItems(os::GetSystemMenu(Main(), false));
  ASSERT_GE(items.size(), 2u);
  EXPECT_TRUE(items[items.size() - 2].separator);
  EXPECT_EQ(items.back().text, "&About Kestrel...");
  EXPECT_EQ(items.back().id, static_cast<uint32_t>(IDM_ABOUTBOX));
  os::PostMessageA(Main(), os::kWmSysCommand, IDM_ABOUTBOX, 0);
  os::Sleep(500);
  about = sim::FindDialog(IDD_ABOUTBOX);
  ASSERT_NE(about, nullptr);
  sim::PressEnter();
  os::Sleep(500);
  EXPECT_EQ(sim::FindDialog(IDD_ABOUTBOX), nullptr);
}

// F1 and the help command open the HTML help beside the program in the system's viewer;
// without the file the person is told so, instead of nothing happening.
TEST_F(StartupTest, HelpKeyAndHelpCommandOpenTheHelpBesideTheProgram) {
  const std::string kHelp = "C:\\Program Files\\Kestrel\\kestrel.html";
  sim::SimVolume& c = AddDrive('C');
  c.WriteFile("Program Files\\Kestrel\\kestrel.html", 1);
  StartKestrel();
  ShowWindowFromTray();
  sim::PressF1();
  os::Sleep(500);
  os::PostMessageA(Main(), os::kWmCommand, ID_HELP, 0);
  os::Sleep(500);
  auto opened = sim::DocumentsOpened();
  ASSERT_EQ(opened.size(), 2u);
  for (const auto& document : opened) {
    EXPECT_EQ(document.file, kHelp);
    EXPECT_EQ(document.verb, "open");
    EXPECT_EQ(document.window, Main());
    EXPECT_GT(document.result, 32);
  }
  EXPECT_TRUE(sim::MessageBoxesShown().empty());

  // With Shift, Ctrl or Alt held the key is left to the focused control: no help.
  for (uint32_t modifier : {os::kVkShift, os::kVkControl, os::kVkMenu}) {
    sim::HoldKey(modifier);
    sim::PressF1();
    os::Sleep(500);
    sim::LetGoOfKey(modifier);
  }
  EXPECT_EQ(sim::DocumentsOpened().size(), 2u);

  // The file gone: a message names it, and the window goes on once it is answered.
  c.DeleteFile("Program Files\\Kestrel\\kestrel.html");
  sim::PressF1();
  os::Sleep(500);
  const auto box = sim::OpenMessageBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->caption, "Kestrel Help");
  EXPECT_NE(box->text.find("The help file was not found"), std::string::npos);
  EXPECT_NE(box->text.find(kHelp), std::string::npos);
  EXPECT_EQ(box->owner, Main());
  sim::PressEnter();
  os::Sleep(500);
  EXPECT_FALSE(sim::OpenMessageBox().has_value());
  EXPECT_TRUE(sim::ViewOf(Main()).visible);
}

TEST_F(StartupTest, MinimisedWindowPaintsTheBigIconCentred) {
  AddDrive('C');
  StartKestrel();
  ShowWindowFromTray();
  sim::ClickMinimiseBox(Main());
  os::Sleep(500);
  ASSERT_TRUE(sim::ViewOf(Main()).minimised);
  const auto drawn = sim::IconsDrawn();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().window, Main());
  EXPECT_EQ(drawn.back().iconResource, IDR_MAINFRAME);
  // Centred in the client area of the minimised window.
  os::Rect client;
  ASSERT_TRUE(os::GetClientRect(Main(), &client));
  EXPECT_EQ(drawn.back().x, (client.right - os::GetSystemMetrics(os::kSmCxIcon) + 1) / 2);
  EXPECT_EQ(drawn.back().y, (client.bottom - os::GetSystemMetrics(os::kSmCyIcon) + 1) / 2);
}

TEST_F(StartupTest, WithoutAdministrativeRightsTheRightsMessageShowsOnceAndTheListsStayEmpty) {
  AddDrive('C');
  AddDrive('D');
  machine().administrator = false;
  StartPastFirstRescan();
  ASSERT_TRUE(RunUntil([] { return sim::OpenMessageBox().has_value(); }, 2 * kMinute));
  const auto box = sim::OpenMessageBox();
  EXPECT_EQ(box->text, "You must have Administrative privledges to defragment a volume");
  EXPECT_EQ(box->caption, "Kestrel On-The-Fly Defragmenter");
  EXPECT_EQ(box->owner, Main());
  EXPECT_EQ(box->type, os::kMbOk);
  sim::AnswerMessageBox(os::kIdOk);
  os::Sleep(500);
  EXPECT_TRUE(Entries(IDC_AVAILABLE_DRIVES).empty());
  EXPECT_TRUE(Entries(IDC_WATCHING_DRIVES).empty());

  // No timer is left to ask again.
  os::Sleep(5 * kMinute);
  const auto shown = sim::MessageBoxesShown();
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                          [](const sim::MessageBoxView& b) {
                            return b.caption == "Kestrel On-The-Fly Defragmenter";
                          }),
            1);
}

}  // namespace
}  // namespace kestrel::testing
