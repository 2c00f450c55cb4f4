// The simulated disks that the monitor tests stand on: instance names as Windows 2000 and
// XP build them, and idle time accounted from the programs' activity.
#include <gtest/gtest.h>

#include "monitor_fixture.h"
#include "platform/process.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sync.h"

namespace kestrel {
namespace {

class DiskActivityTest : public MonitorTest {};

TEST_F(DiskActivityTest, InstanceNamesNumberTheDisksAndListTheirLetters) {
  EXPECT_EQ(disks().AddDisk("cd"), 0);
  EXPECT_EQ(disks().AddDisk("E"), 1);
  EXPECT_EQ(disks().AddDisk(""), 2);
  EXPECT_EQ(disks().InstanceNames(), (std::vector<std::string>{"0 C: D:", "1 E:", "2", "_Total"}));
  EXPECT_EQ(disks().DiskOfLetter('d'), 0);
  EXPECT_EQ(disks().DiskOfLetter('F'), -1);
  EXPECT_THROW(disks().AddDisk("E"), std::logic_error);
}

TEST_F(DiskActivityTest, OverlappingSpansAndNestedIoAreCountedOnce) {
  const int disk = disks().AddDisk("C");
  os::Sleep(1000);
  disks().MarkBusy(disk, 500);  // 1000..1500
  os::Sleep(200);
  disks().MarkBusy(disk, 500);  // 1200..1700: joins the first
  disks().BeginIo(disk);        // 1200..
  os::Sleep(100);
  disks().BeginIo(disk);
  os::Sleep(700);
  disks().EndIo(disk);
  EXPECT_TRUE(disks().IsBusy(disk));
  disks().EndIo(disk);  // ..2000
  EXPECT_FALSE(disks().IsBusy(disk));
  os::Sleep(1000);
  disks().MarkBusy(disk, 250);  // 3000..3250
  os::Sleep(1000);
  EXPECT_EQ(NowMs(), 4000u);
  EXPECT_EQ(disks().IdleMs(disk), 4000u - 1000u - 250u);
}

TEST_F(DiskActivityTest, TotalIsTheMeanOverTheDisks) {
  const int first = disks().AddDisk("C");
  disks().AddDisk("D");
  disks().MarkBusy(first, 1000);
  os::Sleep(2000);
  EXPECT_EQ(disks().IdleMs(sim::PhysicalDisks::kTotal), (1000u + 2000u) / 2);
}

TEST_F(DiskActivityTest, VolumeChangesCanCountAsActivity) {
  AddVolume('C');
  const int disk = disks().AddDisk("C");
  disks().CountVolumeChangesAsActivity('C', 300);
  sim::SimVolume& volume = *machine().fileSystem().Volume('C');
  volume.WriteFile("a.txt", 4);
  EXPECT_TRUE(disks().IsBusy(disk));
  os::Sleep(300);
  EXPECT_FALSE(disks().IsBusy(disk));
  volume.ExtendFile("a.txt", 4);
  os::Sleep(1000);
  EXPECT_EQ(disks().IdleMs(disk), 1300u - 600u);
}

// A program writing a file every half second, each write keeping the disk busy for a
// second, holds a monitored disk busy; once it stops, the disk is idle again.
TEST_F(DiskActivityTest, AWritingProgramKeepsTheMonitoredDiskBusy) {
  AddVolume('C');
  const int disk = disks().AddDisk("C");
  disks().CountVolumeChangesAsActivity('C', 1000);
  Watcher watcher("C:\\", "0 C:");
  os::Handle monitor = Start(Watcher::PerfDiskProc, watcher);
  bool stop = false;
  os::Handle writer = sim::StartThread(
      [this, &stop] {
        sim::SimVolume& volume = *machine().fileSystem().Volume('C');
        volume.WriteFile("log.txt", 1);
        while (!stop) {
          os::Sleep(500);
          volume.ExtendFile("log.txt", 1);
        }
      },
      "writer");
  os::Sleep(30000);
  EXPECT_TRUE(disks().IsBusy(disk));
  EXPECT_FALSE(IsSignalled(watcher.idleEvent.handle()));
  stop = true;
  os::WaitForSingleObject(writer, os::kInfinite);
  os::CloseHandle(writer);
  os::Sleep(7000);
  EXPECT_TRUE(IsSignalled(watcher.idleEvent.handle()));
  EXPECT_TRUE(StopAndJoin(watcher, monitor));
}

}  // namespace
}  // namespace kestrel
