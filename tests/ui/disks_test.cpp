// The disks of today's Windows as the window treats them: a drive on a solid-state disk is
// watched only after the person says so, the window names such drives and the watched
// drives with restore points, and on 2000/XP none of it shows.
#include <gtest/gtest.h>

#include "platform/message_box.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/kernel/kernel.h"
#include "program_fixture.h"

namespace kestrel::testing {
namespace {

class DisksTest : public ProgramTest {
 protected:
  // C: on a solid-state disk, D: on a rotating one.
  void AddDrives(sim::WindowsVersion windows) {
    machine().windowsVersion = windows;
    AddDrive('C');
    AddDrive('D');
    sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
    disks.SetSolidState(disks.AddDisk("C"), true);
    disks.AddDisk("D");
  }
  bool Watched(char letter) {
    for (const std::string& entry : Entries(IDC_WATCHING_DRIVES))
      if (entry == std::string(1, letter) + ":\\") return true;
    return false;
  }
};

TEST_F(DisksTest, WatchingADriveOnASolidStateDiskAsksFirstAndKeepsAYes) {
  struct Case {
    const char* name;
    sim::WindowsVersion windows;
    bool asks;  // the disk can say it has no seek penalty
  };
  for (const Case& c :
       {Case{"Windows 2000", sim::kWindows2000, false}, Case{"Windows XP", sim::kWindowsXp, false},
        Case{"Vista", sim::kWindowsVista, false}, Case{"Windows 7", sim::kWindows7, true},
        Case{"Windows 10", sim::kWindows10, true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    AddDrives(c.windows);
    StartPastFirstRescan();
    ShowWindowFromTray();

    // The rotating disk's drive is watched without a question anywhere.
    ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'D'));
    EXPECT_FALSE(sim::OpenMessageBox());
    EXPECT_TRUE(Watched('D'));

    ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
    const auto question = sim::OpenMessageBox();
    ASSERT_EQ(question.has_value(), c.asks);
    if (!c.asks) {
      EXPECT_TRUE(Watched('C'));
      EXPECT_EQ(Text(IDC_DISK_NOTES), "");
      continue;
    }
    EXPECT_NE(question->text.find("C:\\ is on a solid-state disk"), std::string::npos)
        << question->text;
    // No is the default button: Enter alone leaves the drive alone.
    EXPECT_EQ(question->type & 0xF0F, os::kMbYesNo | os::kMbDefButton2);
    EXPECT_NE(Text(IDC_DISK_NOTES).find("On a solid-state disk: C:\\"), std::string::npos);

    sim::AnswerMessageBox(os::kIdNo);
    os::Sleep(500);
    EXPECT_FALSE(Watched('C'));
    EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), std::vector<std::string>{"C:\\"});
    EXPECT_EQ(Stored("WatchingDrives", "3"), std::nullopt);
    EXPECT_EQ(machine().kernel().OpenHandlesOnVolume('C'), 0u);

    // Yes is kept for the drive: taken off the list and watched again, it is not asked.
    ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
    ASSERT_TRUE(sim::OpenMessageBox());
    sim::AnswerMessageBox(os::kIdYes);
    os::Sleep(500);
    EXPECT_TRUE(Watched('C'));
    const auto kept = sim::registry::Read(Key("C:"), "SolidState");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Number(), 1u);
    ASSERT_TRUE(DoubleClickDrive(IDC_WATCHING_DRIVES, 'C'));
    ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'C'));
    EXPECT_FALSE(sim::OpenMessageBox());
    EXPECT_TRUE(Watched('C'));
  }
}

TEST_F(DisksTest, AWatchedDriveNowOnASolidStateDiskIsNotRestoredWithoutAYes) {
  struct Case {
    const char* name;
    sim::WindowsVersion windows;
    bool yesStored;
    bool restored;
  };
  for (const Case& c : {Case{"Windows XP", sim::kWindowsXp, false, true},
                        Case{"Windows 10, never asked", sim::kWindows10, false, false},
                        Case{"Windows 10, Yes kept", sim::kWindows10, true, true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    AddDrives(c.windows);
    sim::registry::PlantString(Key("WatchingDrives"), "3", "1");
    sim::registry::PlantString(Key("FilesFor C:"), "0", "C:\\waiting.txt");
    if (c.yesStored) sim::registry::PlantNumber(Key("C:"), "SolidState", 1);
    StartPastFirstRescan();

    EXPECT_EQ(Watched('C'), c.restored);
    EXPECT_FALSE(sim::OpenMessageBox());  // nobody is asked at a rescan
    if (!c.restored) {
      EXPECT_EQ(Entries(IDC_AVAILABLE_DRIVES), (std::vector<std::string>{"C:\\", "D:\\"}));
      // The drive stays marked, its waiting files stay kept.
      EXPECT_EQ(Stored("WatchingDrives", "3"), "1");
      EXPECT_EQ(Stored("FilesFor C:", "0"), "C:\\waiting.txt");
    }
  }
}

TEST_F(DisksTest, TheWindowNamesWatchedDrivesWithRestorePoints) {
  for (sim::WindowsVersion windows : {sim::kWindowsXp, sim::kWindows10}) {
    SCOPED_TRACE(windows.major < 6 ? "Windows XP" : "Windows 10");
    TearDown();
    SetUp();
    AddDrives(windows);
    machine().fileSystem().Volume('D')->TakeSnapshot();
    StartPastFirstRescan();
    ShowWindowFromTray();
    ASSERT_TRUE(DoubleClickDrive(IDC_AVAILABLE_DRIVES, 'D'));
    os::Sleep(kMinute);
    const std::string notes = Text(IDC_DISK_NOTES);
    if (windows.major < 6) {
      EXPECT_EQ(notes, "");
    } else {
      EXPECT_EQ(notes, "On a solid-state disk: C:\\\nHas restore points that moves may cost: D:\\");
    }
  }
}

}  // namespace
}  // namespace kestrel::testing
