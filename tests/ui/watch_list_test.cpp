// Watching drives and taking them off the watch list, removable drives that come and go,
// the exclude list, "Defragment Only" and the statistics.
#include <gtest/gtest.h>

#include "platform/fsctl.h"
#include "platform/registry.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/process/process.h"
#include "program_fixture.h"

namespace kestrel::testing {
namespace {

class WatchListTest : public ProgramTest {
 protected:
  // C: on one disk, started, past the first rescan, window shown.
  void StartWithDrives() {
    c_ = &AddDrive('C');
    sim::PhysicalDisks::Current().AddDisk("C");
    StartTicker('C');
    StartPastFirstRescan();
    ShowWindowFromTray();
  }
  void AddExclusion(const std::string& name) {
    ClearAndType(IDC_EXCLUDE_EDIT, name);
    sim::Click(Main(), IDC_ADD_EXCLUSION);
    os::Sleep(300);
  }
  size_t HandlesOn(char letter) { return machine().kernel().OpenHandlesOnVolume(letter); }
  bool ListHasEntry(int listId, char letter) {
    for (const std::string& entry : Entries(listId))
      if (!entry.empty() && entry[0] == letter) return true;
    return false;
  }

  sim::SimVolume* c_ = nullptr;
};

TEST_F(WatchListTest, WatchingAndUnwatchingMovesTheDriveAndWritesWatchingDrives) {
  AddDrive('D');
  StartWithDrives();
  ASSERT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "D:\\"}));
  EXPECT_EQ(HandlesOn('C'), 0u);

  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'D'));
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
  // Appended in the order added, the watch list is not sorted.
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"D:\\", "C:\\"}));
  EXPECT_TRUE(Entries(IDC_AVAILABLE_DRIVES).empty());
  EXPECT_EQ(Stored("WatchingDrives", "3"), "1");
  EXPECT_EQ(Stored("WatchingDrives", "4"), "1");
  EXPECT_GT(HandlesOn('C'), 0u);  // its watcher holds the root

  // The button takes the selected drive (or the first) back; every handle on it goes.
  sim::ClickListEntry(Main(), IDC_WATCHING_DRIVES, 1);
  os::Sleep(300);
  sim::Click(Main(), IDC_REMOVE_DRIVE);
  os::Sleep(500);
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"D:\\"}));
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\"}));
  EXPECT_EQ(Stored("WatchingDrives", "3"), "");
  EXPECT_EQ(HandlesOn('C'), 0u);
  // The first remaining drive is selected and current: its statistics show.
  EXPECT_EQ(sim::ListSelection(Main(), IDC_WATCHING_DRIVES), 0);
  EXPECT_EQ(Text(IDC_FILES_LEFT_LABEL), "Files Left to Process on D:\\");

  // Removing the last one stops the statistics and blanks them.
  ASSERT_TRUE(DoubleClickDrive(IDC_WATCHING_DRIVES, 'D'));
  EXPECT_EQ(Stored("WatchingDrives", "4"), "");
  EXPECT_EQ(HandlesOn('D'), 0u);
  for (int id : {IDC_FILES_LEFT, IDC_FRAGMENTS_SAVED, IDC_LARGEST_FRAGMENT, IDC_TOTAL_FILES_LEFT,
                 IDC_TOTAL_FRAGMENTS, IDC_FILES_LEFT_LABEL, IDC_FRAGMENTS_SAVED_LABEL,
                 IDC_LARGEST_FRAGMENT_LABEL})
    EXPECT_EQ(Text(id), "") << "control " << id;
  EXPECT_EQ(Text(IDC_PERCENT_FREE), "No calc");
  os::Sleep(kMinute);
  EXPECT_EQ(Text(IDC_PERCENT_FREE), "No calc");
}

TEST_F(WatchListTest, UnpluggedWatchedDriveGoesAfterTheBroadcastAndComesBackWatched) {
  StartWithDrives();
  sim::PlugDrive(DriveConfig('U'));
  os::Sleep(11 * kSecond);
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'U'));
  ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'U'));
  AddExclusion("cache");
  ASSERT_GT(HandlesOn('U'), 0u);

  const uint64_t unplugged = NowMs();
  sim::UnplugDrive('U');
  os::Sleep(9 * kSecond);
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"U:\\"}));
  ASSERT_TRUE(RunUntil([&] { return Entries(IDC_WATCHING_DRIVES).empty(); }, 3 * kSecond));
  EXPECT_GE(NowMs() - unplugged, 10 * kSecond);
  EXPECT_EQ(HandlesOn('U'), 0u);
  EXPECT_TRUE(Entries(IDC_AVAILABLE_DRIVES) == (std::vector<std::string>{"C:\\"}));
  EXPECT_EQ(Stored("WatchingDrives", "21"), "1");  // still marked

  sim::PlugDrive(DriveConfig('U'));
  os::Sleep(9 * kSecond);
  EXPECT_TRUE(Entries(IDC_WATCHING_DRIVES).empty());
  ASSERT_TRUE(RunUntil([&] { return !Entries(IDC_WATCHING_DRIVES).empty(); }, 3 * kSecond));
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"U:\\"}));
  EXPECT_GT(HandlesOn('U'), 0u);
  ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'U'));
  EXPECT_EQ(Entries(IDC_EXCLUDE_LIST), (std::vector<std::string>{"CACHE"}));

  // Taken off the watch list it can be stopped: nothing of the program holds it.
  ASSERT_TRUE(DoubleClickDrive(IDC_WATCHING_DRIVES, 'U'));
  EXPECT_EQ(HandlesOn('U'), 0u);
}

// A watched mark the program did not write, or one that stayed because writing "" failed
// when the person took the drive off, must not put a drive listed in Available Drives into
// Watching Drives as well, nor give it a second watcher.
TEST_F(WatchListTest, ADriveStaysInOneListWithOneWatcherWhateverTheMarkSays) {
  AddDrive('D');
  StartWithDrives();
  const auto rescan = [&] {
    sim::Click(Main(), IDC_RESCAN);
    os::Sleep(2 * kSecond);
  };
  ASSERT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "D:\\"}));
  sim::registry::PlantString(Key("WatchingDrives"), "4", "1");
  rescan();
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "D:\\"}));
  EXPECT_TRUE(Entries(IDC_WATCHING_DRIVES).empty());
  EXPECT_EQ(HandlesOn('D'), 0u);

  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'D'));
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"D:\\"}));
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\"}));
  const size_t oneWatcher = HandlesOn('D');
  ASSERT_GT(oneWatcher, 0u);

  sim::registry::FailCalls("RegSetValueExA", 5);
  ASSERT_TRUE(DoubleClickDrive(IDC_WATCHING_DRIVES, 'D'));
  sim::registry::StopFailing();
  ASSERT_EQ(Stored("WatchingDrives", "4"), "1");
  rescan();
  EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "D:\\"}));
  EXPECT_TRUE(Entries(IDC_WATCHING_DRIVES).empty());
  EXPECT_EQ(HandlesOn('D'), 0u);
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'D'));
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"D:\\"}));
  EXPECT_EQ(HandlesOn('D'), oneWatcher);
}

// A watched stick pulled and plugged back before the rescan that would have removed it:
// nothing spins on the dead handles meanwhile, and afterwards it is watched for real, with
// nothing left open on the volume that went and the file that was waiting still queued.
TEST_F(WatchListTest, AStickPulledAndPluggedBackBeforeTheRescanIsWatchedForReal) {
  StartWithDrives();
  sim::PlugDrive(DriveConfig('U'));
  os::Sleep(11 * kSecond);
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'U'));
  os::Sleep(5 * kSecond);
  const size_t oneWatcher = HandlesOn('U');
  ASSERT_GT(oneWatcher, 0u);
  sim::Scheduler& scheduler = machine().kernel().scheduler();
  const auto turnsOver = [&](uint32_t milliseconds) {
    const uint64_t before = scheduler.TurnCount();
    os::Sleep(milliseconds);
    return scheduler.TurnCount() - before;
  };
  // Written just now, so it waits for its 30 s to pass.
  WriteFragmentedFile(*machine().fileSystem().Volume('U'), "waiting.dat", 3);
  const uint64_t quiet = turnsOver(5 * kSecond);

  sim::UnplugDrive('U');
  const uint64_t pulled = turnsOver(5 * kSecond);
  EXPECT_LT(pulled, 2 * quiet + 100)
      << "a thread spins on the pulled drive: " << pulled << " turns, " << quiet << " before";
  sim::PlugDrive(DriveConfig('U'));
  sim::SimVolume& u = *machine().fileSystem().Volume('U');
  // The same stick: the waiting file is on it as it was (which reports no change).
  u.CreateFileWithExtents("waiting.dat", {{0, 4, 3000}, {4, 4, 3010}, {8, 4, 3020}});
  StartTicker('U');
  os::Sleep(12 * kSecond);  // the rescan 10 s after the arrival
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"U:\\"}));
  EXPECT_EQ(machine().kernel().OpenHandlesOnRemovedVolumes(), 0u);
  EXPECT_EQ(HandlesOn('U'), oneWatcher);

  WriteFragmentedFile(u, "photo.jpg", 4);
  ASSERT_TRUE(RunUntil(
      [&] { return FragmentsOf(u, "photo.jpg") == 1 && FragmentsOf(u, "waiting.dat") == 1; },
      5 * kMinute));
}

// A drive that vanishes takes what the window showed of it along: the exclusions, the
// check box and the statistics shown are those of a drive still listed, or none.
TEST_F(WatchListTest, AVanishedWatchedDriveLeavesNothingOfItsOwnShown) {
  StartWithDrives();
  sim::PlugDrive(DriveConfig('U'));
  os::Sleep(11 * kSecond);
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'U'));
  ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'U'));
  AddExclusion("cache");
  sim::Click(Main(), IDC_DEFRAGMENT_ONLY);
  os::Sleep(6 * kSecond);
  ASSERT_EQ(Entries(IDC_EXCLUDE_LIST), (std::vector<std::string>{"CACHE"}));
  ASSERT_TRUE(sim::IsChecked(Main(), IDC_DEFRAGMENT_ONLY));
  ASSERT_EQ(Text(IDC_FILES_LEFT_LABEL), "Files Left to Process on U:\\");

  // With C: left, C: is shown.
  sim::UnplugDrive('U');
  ASSERT_TRUE(RunUntil([&] { return !ListHasEntry(IDC_WATCHING_DRIVES, 'U'); }, 15 * kSecond));
  os::Sleep(6 * kSecond);
  EXPECT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"C:\\"}));
  EXPECT_EQ(sim::ListSelection(Main(), IDC_WATCHING_DRIVES), 0);
  EXPECT_TRUE(Entries(IDC_EXCLUDE_LIST).empty());
  EXPECT_FALSE(sim::IsChecked(Main(), IDC_DEFRAGMENT_ONLY)) << "C:'s own setting";
  EXPECT_EQ(Text(IDC_FILES_LEFT_LABEL), "Files Left to Process on C:\\");

  // Alone, nothing is shown; it comes back watched with its settings.
  ASSERT_TRUE(DoubleClickDrive(IDC_WATCHING_DRIVES, 'C'));
  sim::PlugDrive(DriveConfig('U'));
  ASSERT_TRUE(RunUntil([&] { return ListHasEntry(IDC_WATCHING_DRIVES, 'U'); }, 15 * kSecond));
  ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'U'));
  EXPECT_EQ(Entries(IDC_EXCLUDE_LIST), (std::vector<std::string>{"CACHE"}));
  sim::UnplugDrive('U');
  ASSERT_TRUE(RunUntil([&] { return !ListHasEntry(IDC_WATCHING_DRIVES, 'U'); }, 15 * kSecond));
  EXPECT_TRUE(Entries(IDC_WATCHING_DRIVES).empty());
  EXPECT_TRUE(Entries(IDC_EXCLUDE_LIST).empty());
  EXPECT_EQ(Text(IDC_FILES_LEFT_LABEL), "");
  EXPECT_EQ(Text(IDC_PERCENT_FREE), "No calc");

  // Back again, its statistics run again.
  sim::PlugDrive(DriveConfig('U'));
  ASSERT_TRUE(RunUntil([&] { return ListHasEntry(IDC_WATCHING_DRIVES, 'U'); }, 15 * kSecond));
  os::Sleep(11 * kSecond);
  EXPECT_EQ(Text(IDC_FILES_LEFT_LABEL), "Files Left to Process on U:\\");
  EXPECT_TRUE(sim::IsChecked(Main(), IDC_DEFRAGMENT_ONLY));
}

// Watching a second drive of a busy disk must not tell the first drive's worker that the
// disk is idle: the two share one idle flag, which stays what the disk's monitors measured.
TEST_F(WatchListTest, WatchingASecondDriveOfABusyDiskDoesNotStartTheFirstOnesWork) {
  c_ = &AddDrive('C');
  sim::SimVolume& d = AddDrive('D');
  sim::PhysicalDisks::Current().AddDisk("CD");
  StartTicker('D');
  StartPastFirstRescan();
  ShowWindowFromTray();
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'D'));
  WriteFragmentedFile(d, "busy.dat", 4);
  sim::PhysicalDisks::Current().MarkBusy(0, 60 * kMinute);
  os::Sleep(2 * kMinute);  // settled, and the disk's monitor has seen it busy
  const int movesBefore = d.controlCallCounts[os::kFsctlMoveFile];

  // Which thread runs first after the new watcher is made varies: watch C: again and again.
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
    os::Sleep(20 * kSecond);
    ASSERT_TRUE(DoubleClickDrive(IDC_WATCHING_DRIVES, 'C'));
    os::Sleep(10 * kSecond);
  }
  EXPECT_EQ(d.controlCallCounts[os::kFsctlMoveFile], movesBefore) << "D: worked on a busy disk";
  EXPECT_EQ(FragmentsOf(d, "busy.dat"), 4u);
  // Once the disk is idle again, the file's turn comes.
  ASSERT_TRUE(RunUntil([&] { return FragmentsOf(d, "busy.dat") == 1; }, 40 * kMinute));
}

TEST_F(WatchListTest, ExclusionsAreUpperCaseInTheFirstFreeSlotAndRemovalClosesTheGap) {
  StartWithDrives();
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
  ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'C'));

  AddExclusion("temp\\logs");
  AddExclusion("Backup");
  AddExclusion("TEMP\\Logs");  // already there, in another case
  AddExclusion("");            // nothing to add
  AddExclusion("zz");
  // The list box sorts; the slots keep the order added.
  EXPECT_EQ(Entries(IDC_EXCLUDE_LIST), (std::vector<std::string>{"BACKUP", "TEMP\\LOGS", "ZZ"}));
  EXPECT_EQ(Stored("C:", "1"), "TEMP\\LOGS");
  EXPECT_EQ(Stored("C:", "2"), "BACKUP");
  EXPECT_EQ(Stored("C:", "3"), "ZZ");
  EXPECT_FALSE(Stored("C:", "4").has_value());
  EXPECT_EQ(Text(IDC_EXCLUDE_EDIT), "zz");  // the field keeps its text

  // Picking an entry puts it in the field; removing it moves the later names down.
  sim::ClickListEntry(Main(), IDC_EXCLUDE_LIST, 1);
  os::Sleep(300);
  EXPECT_EQ(Text(IDC_EXCLUDE_EDIT), "TEMP\\LOGS");
  sim::Click(Main(), IDC_REMOVE_EXCLUSION);
  os::Sleep(300);
  EXPECT_EQ(Entries(IDC_EXCLUDE_LIST), (std::vector<std::string>{"BACKUP", "ZZ"}));
  EXPECT_EQ(Stored("C:", "1"), "BACKUP");
  EXPECT_EQ(Stored("C:", "2"), "ZZ");
  EXPECT_EQ(Stored("C:", "3"), "");

  // A change under an excluded name is not queued; one under the removed name is.
  sim::SimVolume& c = *c_;
  c.WriteFile("backup\\a.dat", 4);
  os::Sleep(6 * kSecond);
  EXPECT_EQ(Text(IDC_FILES_LEFT), "0");
  c.WriteFile("temp\\logs\\b.dat", 4);
  ASSERT_TRUE(RunUntil([&] { return Text(IDC_FILES_LEFT) == "1"; }, 10 * kSecond));

  // Selecting the drive again lists every stored name, also one past an empty slot.
  sim::registry::PlantString(Key("C:"), "3", "");
  sim::registry::PlantString(Key("C:"), "4", "Later");
  ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'C'));
  EXPECT_EQ(Entries(IDC_EXCLUDE_LIST), (std::vector<std::string>{"BACKUP", "LATER", "ZZ"}));
}

// Names stored twice in two cases, or after an empty slot, as an earlier version or a
// person with an editor left them: what the list shows, what the registry holds and what
// the watcher excludes stay the same thing through adding and removing.
TEST_F(WatchListTest, ExclusionsStoredTwiceOrAfterAGapAgreeEverywhere) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> planted;
    std::vector<std::string> listed;
    const char* added;  // typed and added before the removal; nullptr: none
    std::vector<std::string> storedAfterAdding;
    std::vector<std::string> listedAfterRemoving;
    std::vector<std::string> storedAfterRemoving;
  } kCases[] = {
      {"twice in two cases",
       {{"1", "temp"}, {"2", "TEMP"}, {"3", "logs"}},
       {"LOGS", "TEMP"},
       nullptr,
       {"temp", "TEMP", "logs"},
       {"LOGS"},
       {"logs", "", ""}},
      {"after a gap",
       {{"1", "LOGS"}, {"2", ""}, {"3", "TEMP"}},
       {"LOGS", "TEMP"},
       "temp",
       {"LOGS", "", "TEMP"},
       {"LOGS"},
       {"LOGS", "", ""}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    TearDown();
    SetUp();
    for (const auto& [slot, text] : test.planted) sim::registry::PlantString(Key("C:"), slot, text);
    StartWithDrives();
    ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
    ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'C'));
    EXPECT_EQ(Entries(IDC_EXCLUDE_LIST), test.listed);
    auto stored = [this] {
      std::vector<std::string> texts;
      for (const char* slot : {"1", "2", "3"}) texts.push_back(Stored("C:", slot).value_or("-"));
      return texts;
    };
    if (test.added) AddExclusion(test.added);
    EXPECT_EQ(Entries(IDC_EXCLUDE_LIST), test.listed);
    EXPECT_EQ(stored(), test.storedAfterAdding);

    // TEMP sorts after LOGS in the list.
    sim::ClickListEntry(Main(), IDC_EXCLUDE_LIST, 1);
    os::Sleep(300);
    sim::Click(Main(), IDC_REMOVE_EXCLUSION);
    os::Sleep(300);
    EXPECT_EQ(Entries(IDC_EXCLUDE_LIST), test.listedAfterRemoving);
    EXPECT_EQ(stored(), test.storedAfterRemoving);
    ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'C'));
    EXPECT_EQ(Entries(IDC_EXCLUDE_LIST), test.listedAfterRemoving) << "selected again";

    // The watcher excludes LOGS and no longer TEMP.
    WriteFragmentedFile(*c_, "logs\\kept.dat", 3);
    WriteFragmentedFile(*c_, "temp\\freed.dat", 3, 3000);
    ASSERT_TRUE(RunUntil([&] { return FragmentsOf(*c_, "temp\\freed.dat") == 1; }, 5 * kMinute));
    os::Sleep(kMinute);
    EXPECT_EQ(FragmentsOf(*c_, "logs\\kept.dat"), 3u);
  }
}

// A drive just watched, by a double click or the "-->" button, is the selected and current
// drive: the check box, the exclusions and the statistics are its own, and what the box
// shows is what is stored and what its worker does.
TEST_F(WatchListTest, ADriveJustWatchedIsTheSelectedDriveWithItsOwnSettings) {
  const struct {
    const char* name;
    bool button;
  } kWays[] = {{"double click", false}, {"the --> button", true}};
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.name);
    TearDown();
    SetUp();
    sim::SimVolume& d = AddDrive('D');
    sim::registry::PlantString(Key("D:"), "1", "LOGS");
    sim::registry::PlantNumber(Key("D:"), "Move", 0);
    StartTicker('D');
    StartWithDrives();
    ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
    if (way.button) {
      ASSERT_TRUE(ClickDrive(IDC_AVAILABLE_DRIVES, 'D'));
      sim::Click(Main(), IDC_ADD_DRIVE);
      os::Sleep(500);
    } else {
      ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'D'));
    }
    ASSERT_EQ(Entries(IDC_WATCHING_DRIVES), (std::vector<std::string>{"C:\\", "D:\\"}));
    EXPECT_EQ(sim::ListSelection(Main(), IDC_WATCHING_DRIVES), 1);
    EXPECT_TRUE(sim::IsChecked(Main(), IDC_DEFRAGMENT_ONLY));
    EXPECT_EQ(Entries(IDC_EXCLUDE_LIST), (std::vector<std::string>{"LOGS"}));
    EXPECT_EQ(Text(IDC_FILES_LEFT_LABEL), "Files Left to Process on D:\\");
    AddExclusion("cache");
    EXPECT_EQ(Stored("D:", "2"), "CACHE");

    // The box acts on D: and its worker follows it: a whole file is moved lower again.
    sim::Click(Main(), IDC_DEFRAGMENT_ONLY);
    os::Sleep(300);
    EXPECT_FALSE(sim::IsChecked(Main(), IDC_DEFRAGMENT_ONLY));
    EXPECT_EQ(sim::registry::Read(Key("D:"), "Move")->Number(), 1u);
    EXPECT_FALSE(sim::registry::Read(Key("C:"), "Move").has_value());
    WriteContiguousFileAt(d, "whole.dat", 6000, 16);
    os::Sleep(3 * kMinute);
    const auto extents = d.Extents("whole.dat");
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_LT(extents[0].lcn, 6000);
    // A click in the exclude list keeps the box as it is.
    sim::ClickListEntry(Main(), IDC_EXCLUDE_LIST, 0);
    os::Sleep(300);
    EXPECT_FALSE(sim::IsChecked(Main(), IDC_DEFRAGMENT_ONLY));
    EXPECT_EQ(sim::registry::Read(Key("D:"), "Move")->Number(), 1u);
  }
}

// The statistics refresh every 5 s while a person types an exclusion a key at a time:
// what is typed stays as typed.
TEST_F(WatchListTest, AnExclusionTypedWhileTheStatisticsRefreshStaysAsTyped) {
  StartWithDrives();
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
  const std::string typed = "documents and settings";
  sim::TypeInto(Main(), IDC_EXCLUDE_EDIT, typed.substr(0, 1));
  for (char key : typed.substr(1)) {
    os::Sleep(400);
    sim::TypeKeys(std::string(1, key));
  }
  os::Sleep(300);
  EXPECT_EQ(Text(IDC_EXCLUDE_EDIT), typed);
  sim::Click(Main(), IDC_ADD_EXCLUSION);
  os::Sleep(300);
  EXPECT_EQ(Stored("C:", "1"), "DOCUMENTS AND SETTINGS");
}

TEST_F(WatchListTest, TheHundredthExclusionIsRefused) {
  for (int k = 1; k <= 99; ++k)
    sim::registry::PlantString(Key("C:"), std::to_string(k), "NAME" + std::to_string(k));
  StartWithDrives();
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
  ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'C'));
  ASSERT_EQ(Entries(IDC_EXCLUDE_LIST).size(), 99u);
  AddExclusion("one too many");
  EXPECT_EQ(Entries(IDC_EXCLUDE_LIST).size(), 99u);
  EXPECT_EQ(Stored("C:", "99"), "NAME99");
  EXPECT_FALSE(Stored("C:", "100").has_value());
  // Removing the first makes room at the end.
  sim::ClickListEntry(Main(), IDC_EXCLUDE_LIST, 0);
  os::Sleep(300);
  sim::Click(Main(), IDC_REMOVE_EXCLUSION);
  os::Sleep(300);
  EXPECT_EQ(Stored("C:", "99"), "");
  AddExclusion("one too many");
  EXPECT_EQ(Stored("C:", "99"), "ONE TOO MANY");
}

// "Move" as the window shows it is what the drive's watcher does: a file in one piece
// high on the volume is moved lower only while moving is allowed.
TEST_F(WatchListTest, DefragmentOnlyFollowsTheStoredMoveValueAlsoForADriveAddedByHand) {
  const struct {
    const char* name;
    std::optional<uint32_t> stored;
    bool clickCheckBox;
    bool expectChecked;
    uint32_t expectStored;
    bool expectMoved;
    uint32_t storedType = os::kRegDword;
  } kCases[] = {
      {"no value", std::nullopt, false, false, 1, true},
      {"stored 0", 0, false, true, 0, false},
      {"no value, clicked", std::nullopt, true, true, 0, false},
      {"stored 0, clicked", 0, true, false, 1, true},
      // Four zero bytes that are no number: the value counts as missing.
      {"stored 0 as binary", 0, false, false, 0, true, os::kRegBinary},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    TearDown();
    SetUp();
    if (test.stored && test.storedType == os::kRegDword)
      sim::registry::PlantNumber(Key("C:"), "Move", *test.stored);
    else if (test.stored)
      sim::registry::Plant(Key("C:"), "Move", test.storedType, std::vector<uint8_t>(4, 0));
    StartWithDrives();
    ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
    ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'C'));
    if (test.clickCheckBox) {
      sim::Click(Main(), IDC_DEFRAGMENT_ONLY);
      os::Sleep(300);
    }
    EXPECT_EQ(sim::IsChecked(Main(), IDC_DEFRAGMENT_ONLY), test.expectChecked);
    if (test.stored || test.clickCheckBox) {
      const auto move = sim::registry::Read(Key("C:"), "Move");
      ASSERT_TRUE(move.has_value());
      EXPECT_EQ(move->Number(), test.expectStored);
    }
    WriteContiguousFileAt(*c_, "whole.dat", 6000, 16);
    os::Sleep(3 * kMinute);
    const auto extents = c_->Extents("whole.dat");
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_EQ(extents[0].lcn < 6000, test.expectMoved) << "at " << extents[0].lcn;
    EXPECT_EQ(c_->CheckConsistency(), "");
  }
}

// The free-space figure of volumes at and past what 32-bit counts hold, up to the largest
// an NTFS volume can have. A quarter of each is its MFT zone, so three quarters are free
// outside it (less the boot clusters).
TEST_F(WatchListTest, FreeSpaceOfTheLargestVolumes) {
  for (const int64_t total : {(int64_t{1} << 31) - 1, int64_t{1} << 31, (int64_t{1} << 32) - 1}) {
    SCOPED_TRACE(total);
    TearDown();
    SetUp();
    sim::VolumeConfig config = DriveConfig('D', total);
    config.mftZoneStart = total / 2;
    config.mftZoneEnd = config.mftZoneStart + total / 4 - 1;
    machine().fileSystem().AddVolume(config);
    StartWithDrives();
    ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'D'));
    ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'D'));
    ASSERT_TRUE(RunUntil([&] { return Text(IDC_PERCENT_FREE) != "No calc"; }, 6 * kMinute));
    EXPECT_EQ(Text(IDC_PERCENT_FREE), "75.00");
  }
}

TEST_F(WatchListTest, StatisticsShowTheSelectedDriveAndTheTotals) {
  sim::SimVolume& d = AddDrive('D');
  AddDrive('E');
  StartTicker('D');
  StartWithDrives();
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
  ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'D'));
  ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'C'));
  EXPECT_EQ(Text(IDC_FILES_LEFT_LABEL), "Files Left to Process on C:\\");
  EXPECT_EQ(Text(IDC_FRAGMENTS_SAVED_LABEL), "Fragments Saved on C:\\");
  EXPECT_EQ(Text(IDC_LARGEST_FRAGMENT_LABEL), "Largest Fragment Saved on C:\\");

  WriteFragmentedFile(*c_, "c1.dat", 3);
  WriteFragmentedFile(*c_, "c2.dat", 4, 3000);
  WriteFragmentedFile(d, "d1.dat", 5);
  os::Sleep(6 * kSecond);
  EXPECT_EQ(Text(IDC_FILES_LEFT), "2");
  EXPECT_EQ(Text(IDC_TOTAL_FILES_LEFT), "3");

  ASSERT_TRUE(RunUntil(
      [&] {
        return FragmentsOf(*c_, "c1.dat") == 1 && FragmentsOf(*c_, "c2.dat") == 1 &&
               FragmentsOf(d, "d1.dat") == 1;
      },
      5 * kMinute));
  os::Sleep(6 * kSecond);
  EXPECT_EQ(Text(IDC_FRAGMENTS_SAVED), "5");  // 2 + 3 on C:
  EXPECT_EQ(Text(IDC_TOTAL_FRAGMENTS), "9");  // and 4 on D:
  EXPECT_NE(Text(IDC_LARGEST_FRAGMENT), "");
  // Selecting a drive updates every field at once.
  ASSERT_TRUE(ClickDrive(IDC_WATCHING_DRIVES, 'D'));
  EXPECT_EQ(Text(IDC_FRAGMENTS_SAVED), "4");
  EXPECT_EQ(Text(IDC_FILES_LEFT_LABEL), "Files Left to Process on D:\\");

  // The free space outside the MFT zone, once the drive-values thread has counted it.
  ASSERT_TRUE(RunUntil([&] { return Text(IDC_PERCENT_FREE) != "No calc"; }, 6 * kMinute));
  const double expected = 100.0 * static_cast<double>(d.FreeClusterCount()) / 8192.0;
  EXPECT_NEAR(std::stod(Text(IDC_PERCENT_FREE)), expected, 0.6);
  EXPECT_EQ(Text(IDC_PERCENT_FREE).find('.') + 3, Text(IDC_PERCENT_FREE).size());

  // A drive picked in Available Drives has no watcher: the numbers stay as they were.
  ASSERT_TRUE(ClickDrive(IDC_AVAILABLE_DRIVES, 'E'));
  const std::string frozen = Text(IDC_FRAGMENTS_SAVED);
  WriteFragmentedFile(d, "d2.dat", 3, 3000);
  ASSERT_TRUE(RunUntil([&] { return FragmentsOf(d, "d2.dat") == 1; }, 5 * kMinute));
  os::Sleep(20 * kSecond);
  EXPECT_EQ(Text(IDC_FRAGMENTS_SAVED), frozen);
  EXPECT_EQ(Text(IDC_TOTAL_FRAGMENTS), "9");  // the timers post nothing meanwhile
}

}  // namespace
}  // namespace kestrel::testing
