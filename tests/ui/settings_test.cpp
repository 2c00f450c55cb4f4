// The settings that outlive the program: watched drives restored at the first rescan with
// their exclusions and "Move" value, and the files still waiting when the program (or the
// user's session) ended, queued again at the next start.
#include <gtest/gtest.h>

#include <set>

#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/process/process.h"
#include "program_fixture.h"
#include "ui/main_dlg.h"

namespace kestrel::testing {
namespace {

class SettingsTest : public ProgramTest {
 protected:
  // C: watched, with two files written 5 s ago still settling in its queue.
  os::Handle StartWatchingWithWaitingFiles() {
    c_ = &AddDrive('C');
    sim::PhysicalDisks::Current().AddDisk("C");
    StartTicker('C');
    const os::Handle process = StartPastFirstRescan();
    ShowWindowFromTray();
    EXPECT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
    WriteFragmentedFile(*c_, "one.dat", 3);
    WriteFragmentedFile(*c_, "sub\\two.dat", 4, 3000);
    os::Sleep(5 * kSecond);
    return process;
  }
  std::map<std::string, std::string> WaitingFiles() {
    std::map<std::string, std::string> files;
    for (const auto& [name, value] : sim::registry::Values(Key("FilesFor C:")))
      files[name] = value.Text();
    return files;
  }
  const std::map<std::string, std::string> kSaved = {{"0", "C:\\one.dat"},
                                                     {"1", "C:\\sub\\two.dat"}};
  sim::SimVolume* c_ = nullptr;
};

TEST_F(SettingsTest, ExitSavesTheWaitingFilesAndTheNextStartDefragmentsThem) {
  const os::Handle first = StartWatchingWithWaitingFiles();
  EXPECT_EQ(ExitKestrel(first), 0u);
  EXPECT_EQ(WaitingFiles(), kSaved);
  EXPECT_EQ(FragmentsOf(*c_, "one.dat"), 3u);
  EXPECT_EQ(machine().kernel().OpenHandlesOnVolume('C'), 0u);

  StartPastFirstRescan();
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"C:\\"}));
  EXPECT_FALSE(sim::registry::KeyExists(Key("FilesFor C:")));
  // Nothing touches the files again: the queue alone brings them to the worker.
  ASSERT_TRUE(RunUntil(
      [&] { return FragmentsOf(*c_, "one.dat") == 1 && FragmentsOf(*c_, "sub\\two.dat") == 1; },
      5 * kMinute));
  EXPECT_EQ(c_->CheckConsistency(), "");
}

TEST_F(SettingsTest, EndOfTheSessionSavesTheWaitingFilesAsExitDoes) {
  const os::Handle process = StartWatchingWithWaitingFiles();
  EXPECT_TRUE(sim::EndSession());
  // Saved by the time the system may end the process.
  EXPECT_EQ(WaitingFiles(), kSaved);
  EXPECT_EQ(machine().kernel().OpenHandlesOnVolume('C'), 0u);
  EXPECT_EQ(ExitKestrel(process), 0u);
  EXPECT_EQ(WaitingFiles(), kSaved);
}

// Setup and the uninstaller end a running copy as the tray's Exit does: they find the one
// top-level dialog captioned "Kestrel", shown or hidden, and post it the Exit command.
TEST_F(SettingsTest, ExitCommandPostedBySetupSavesTheWaitingFilesAndEndsTheProgram) {
  const os::Handle process = StartWatchingWithWaitingFiles();
  sim::PressEscape();  // hidden again, as it runs from logon
  os::Sleep(500);
  std::vector<os::Hwnd> found;
  for (const sim::WindowView& window : sim::TopLevelWindows(true))
    if (window.className == "#32770" && window.caption == "Kestrel") found.push_back(window.hwnd);
  ASSERT_EQ(found, std::vector<os::Hwnd>{Main()});
  EXPECT_FALSE(sim::ViewOf(Main()).visible);
  os::PostMessageA(Main(), os::kWmCommand, ID_EXIT, 0);
  ASSERT_TRUE(RunUntil([&] { return HasEnded(process); }, 30 * kSecond));
  EXPECT_EQ(sim::StateOf(process).exitCode, 0u);
  EXPECT_EQ(WaitingFiles(), kSaved);
  EXPECT_EQ(machine().kernel().OpenHandlesOnVolume('C'), 0u);
}

// The system ends the program once WM_ENDSESSION returns: from then on nothing of it
// watches, defragments or restores. Its saved files stay in the registry as saved, even
// when a rescan's report comes late, and the files it was waiting for stay as they are.
TEST_F(SettingsTest, AfterTheEndOfTheSessionNothingIsWatchedOrRestored) {
  const os::Handle process = StartWatchingWithWaitingFiles();
  const os::Hwnd main = Main();
  EXPECT_TRUE(sim::EndSession());
  EXPECT_TRUE(HasEnded(process));
  // A rescan's report that was already on its way.
  os::PostMessageA(main, ui::WM_DRIVE_AVAILABLE, 3, 0);
  os::Sleep(10 * kMinute);
  EXPECT_EQ(WaitingFiles(), kSaved);
  EXPECT_EQ(FragmentsOf(*c_, "one.dat"), 3u);
  EXPECT_EQ(FragmentsOf(*c_, "sub\\two.dat"), 4u);
  EXPECT_EQ(machine().kernel().OpenHandlesOnVolume('C'), 0u);
  EXPECT_EQ(sim::StateOf(process).liveThreads, 0u);
}

// The system waits only so long for a program at the end of the session (20 s on XP
// before it ends it), and a person expects it at once: three watchers stop within about a
// second, whatever their workers are doing.
TEST_F(SettingsTest, TheEndOfTheSessionStopsEveryWatcherAtOnce) {
  std::vector<sim::SimVolume*> volumes;
  for (char letter : {'C', 'D', 'E'}) volumes.push_back(&AddDrive(letter));
  sim::PhysicalDisks::Current().AddDisk("CDE");
  for (char letter : {'C', 'D', 'E'}) StartTicker(letter);
  const os::Handle process = StartPastFirstRescan();
  ShowWindowFromTray();
  for (char letter : {'C', 'D', 'E'}) ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, letter));
  // A busy disk: each worker waits in its pass for the disk to turn idle.
  sim::PhysicalDisks::Current().MarkBusy(0, 30 * kMinute);
  for (size_t i = 0; i < volumes.size(); ++i)
    WriteFragmentedFile(*volumes[i], "waiting.dat", 3, 2000 + 500 * static_cast<int64_t>(i));
  os::Sleep(kMinute);

  const uint64_t before = NowMs();
  EXPECT_TRUE(sim::EndSession());
  EXPECT_LE(NowMs() - before, kSecond);
  for (char letter : {'C', 'D', 'E'}) {
    std::set<std::string> saved;
    for (const auto& [name, value] :
         sim::registry::Values(Key(std::string("FilesFor ") + letter + ":")))
      saved.insert(value.Text());
    EXPECT_TRUE(saved.count(std::string(1, letter) + ":\\waiting.dat")) << letter;
  }
  EXPECT_TRUE(RunUntil([&] { return HasEnded(process); }, 5 * kSecond));
}

// A registry as an earlier run (or a person with an editor) left it.
TEST_F(SettingsTest, RestoredDriveTakesItsStoredValuesAndOnlyTheFilesOnItsOwnVolume) {
  sim::SimVolume& c = AddDrive('C');
  sim::SimVolume& d = AddDrive('D');
  WriteFragmentedFile(c, "a.dat", 3);
  WriteFragmentedFile(c, "b.dat", 3, 3000);
  WriteFragmentedFile(c, "gap.dat", 3, 4000);
  WriteFragmentedFile(d, "other.dat", 3);
  sim::registry::PlantString(Key("WatchingDrives"), "3", "1");
  sim::registry::PlantString(Key("WatchingDrives"), "4", "");
  const std::string files = Key("FilesFor C:");
  sim::registry::PlantString(files, "0", "C:\\a.dat");
  sim::registry::PlantString(files, "1", "D:\\other.dat");  // another drive's file
  sim::registry::PlantString(files, "2", "b.dat");          // no drive letter
  sim::registry::PlantString(files, "3", "c:\\b.dat");
  sim::registry::PlantString(files, "5", "C:\\gap.dat");  // after the end of the list
  sim::registry::PlantString(Key("C:"), "1", "temp");
  sim::registry::PlantString(Key("C:"), "2", "Logs");
  sim::registry::PlantString(Key("C:"), "4", "after a gap");
  sim::registry::Plant(Key("C:"), "Move", 1, {'x', 0});  // not a number: counts as missing

  StartTicker('C');
  StartPastFirstRescan();
  ShowWindowFromTray();
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"C:\\"}));
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"D:\\"}));
  EXPECT_FALSE(sim::registry::KeyExists(files));
  ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'C'));
  EXPECT_EQ(Entries(IDC_EXCLUDE_LIST), (std::vector<std::string>{"AFTER A GAP", "LOGS", "TEMP"}));
  EXPECT_FALSE(sim::IsChecked(Main(), IDC_DEFRAGMENT_ONLY));

  ASSERT_TRUE(RunUntil([&] { return FragmentsOf(c, "b.dat") == 1; }, 5 * kMinute));
  os::Sleep(kMinute);
  EXPECT_EQ(FragmentsOf(c, "a.dat"), 1u);
  EXPECT_EQ(FragmentsOf(c, "gap.dat"), 3u);
  EXPECT_EQ(FragmentsOf(d, "other.dat"), 3u) << "C:'s watcher worked on a file of D:";
  EXPECT_EQ(machine().debugOutput.find("Caught exception in Watcher::"), std::string::npos)
      << machine().debugOutput;
}

TEST_F(SettingsTest, WatchedDriveWithoutItsMediumIsNotRestoredAndKeepsItsWaitingFiles) {
  AddDrive('C');
  machine().fileSystem().AddDriveWithoutMedium('R');
  sim::SetDriveType('R', 2);
  sim::registry::PlantString(Key("WatchingDrives"), "18", "1");
  sim::registry::PlantString(Key("FilesFor R:"), "0", "R:\\kept.dat");
  const os::Handle process = StartPastFirstRescan();
  os::Sleep(15 * kSecond);  // the probe of the drive retries for ten seconds
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\"}));
  EXPECT_TRUE(Entries(IDC_WATCHING_DRIVES).empty());
  EXPECT_EQ(Stored("FilesFor R:", "0"), "R:\\kept.dat");
  EXPECT_EQ(sim::StateOf(process).currentDrive, 3);
  EXPECT_FALSE(sim::OpenMessageBox().has_value());
  EXPECT_EQ(sim::TrayIcons().size(), 1u);
}

// Without rights no volume opens: drives are listed and removed at once, and a watched
// drive is not restored, so its saved files are not consumed and lost.
TEST_F(SettingsTest, WithoutRightsTheSavedFilesStayForALaterRun) {
  AddDrive('C');
  sim::registry::PlantString(Key("WatchingDrives"), "3", "1");
  sim::registry::PlantString(Key("FilesFor C:"), "0", "C:\\kept.dat");
  machine().administrator = false;
  StartPastFirstRescan();
  os::Sleep(kMinute);
  EXPECT_TRUE(Entries(IDC_WATCHING_DRIVES).empty());
  EXPECT_EQ(Stored("FilesFor C:", "0"), "C:\\kept.dat");
}

// A probe that fails once (here a moment without rights) leaves a watched drive watched,
// with its waiting files, which Exit then saves.
TEST_F(SettingsTest, OneFailedProbeLeavesAWatchedDriveWatchedWithItsWaitingFiles) {
  const os::Handle process = StartWatchingWithWaitingFiles();
  sim::PhysicalDisks::Current().MarkBusy(0, 60 * kMinute);  // the files keep waiting
  machine().administrator = false;
  sim::Click(Main(), IDC_RESCAN);
  os::Sleep(15 * kSecond);  // the probe retries for ten seconds
  machine().administrator = true;
  os::Sleep(kSecond);
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"C:\\"}));
  EXPECT_TRUE(Entries(IDC_AVAILABLE_DRIVES).empty());
  EXPECT_GT(machine().kernel().OpenHandlesOnVolume('C'), 0u);
  EXPECT_FALSE(sim::OpenMessageBox().has_value());
  EXPECT_EQ(ExitKestrel(process), 0u);
  std::set<std::string> saved;
  for (const auto& [name, path] : WaitingFiles()) saved.insert(path);
  for (const auto& [name, path] : kSaved) EXPECT_TRUE(saved.count(path)) << path;
}

TEST_F(SettingsTest, RegistryFailuresAreIgnored) {
  AddDrive('C');
  sim::registry::FailCalls("", 5, 0);
  const os::Handle process = StartPastFirstRescan();
  ShowWindowFromTray();
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"C:\\"}));
  sim::registry::StopFailing();
  EXPECT_EQ(ExitKestrel(process), 0u);
}

// The exclusion removed from the list is dropped by the watcher of the drive the list
// belongs to, also when another drive was picked in Available Drives since.
TEST_F(SettingsTest, RemovedExclusionReachesTheWatcherOfTheListedDrive) {
  sim::SimVolume& c = AddDrive('C');
  AddDrive('D');
  sim::registry::PlantString(Key("WatchingDrives"), "3", "1");
  sim::registry::PlantString(Key("C:"), "1", "SKIP");
  StartTicker('C');
  StartPastFirstRescan();
  ShowWindowFromTray();
  ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'C'));
  ASSERT_TRUE(ClickDrive(IDC_AVAILABLE_DRIVES, 'D'));
  sim::ClickListEntry(Main(), IDC_EXCLUDE_LIST, 0);
  os::Sleep(300);
  sim::Click(Main(), IDC_REMOVE_EXCLUSION);
  os::Sleep(300);
  EXPECT_EQ(Stored("C:", "1"), "");
  WriteFragmentedFile(c, "skip\\now.dat", 3);
  ASSERT_TRUE(RunUntil([&] { return FragmentsOf(c, "skip\\now.dat") == 1; }, 5 * kMinute));
}

}  // namespace
}  // namespace kestrel::testing
