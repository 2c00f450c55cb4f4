// Whole Watchers with all four threads on simulated time: the worker runs only while its
// physical disk is idle, drives of one disk share the idle flag, and the free-cluster
// figure follows what the worker did.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor_fixture.h"
#include "platform/files.h"
#include "platform/fsctl.h"
#include "platform/process.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sync.h"
#include "watcher/watcher.h"

namespace kestrel {
namespace {

constexpr uint32_t kMinute = 60000;

// Each case runs under several seeds, so under several interleavings of the threads.
class WatcherMonitoringTest : public MonitorTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  uint64_t Seed() const override { return GetParam(); }

  void TearDown() override {
    stopPrograms_ = true;
    for (os::Handle program : programs_) {
      os::WaitForSingleObject(program, os::kInfinite);
      os::CloseHandle(program);
    }
    watchers_.clear();
    MonitorTest::TearDown();
  }

  // A drive with a file in three pieces, "frag.dat", and a record of the moments its
  // files' layouts were read or moved.
  sim::SimVolume& Drive(char letter, const sim::VolumeConfig* custom = nullptr) {
    sim::VolumeConfig config;
    if (custom) config = *custom;
    config.letter = letter;
    config.totalClusters = 8192;
    sim::SimVolume& volume = machine().fileSystem().AddVolume(config);
    volume.CreateFileWithExtents("frag.dat", {{0, 10, 4000}, {10, 10, 5000}, {20, 10, 6000}});
    volume.beforeControlCall = [this, letter](uint32_t code, const void*) {
      if (code == os::kFsctlGetRetrievalPointers || code == os::kFsctlMoveFile)
        fileWork_[letter].push_back(NowMs());
    };
    return volume;
  }

  // A Watcher with frag.dat handed in, its threads running.
  Watcher& Watch(char letter, const std::string& instance) {
    watchers_.push_back(std::make_unique<Watcher>(std::string(1, letter), instance));
    Watcher& watcher = *watchers_.back();
    watcher.AddFileToDefragList(std::string(1, letter) + ":\\frag.dat");
    watcher.StartThreads();
    return watcher;
  }

  // Another program that appends to a log on the drive every 20 seconds; its changes
  // keep waking the worker, as a live workstation does.
  void StartTicker(char letter) {
    programs_.push_back(sim::StartThread(
        [this, letter] {
          sim::SimVolume* volume = machine().fileSystem().Volume(letter);
          volume->WriteFile("ticker.log", 1);
          while (!stopPrograms_) {
            os::Sleep(20000);
            volume->ExtendFile("ticker.log", 1);
          }
        },
        std::string("ticker ") + letter));
  }

  // A program working the disk for `milliseconds` from now.
  void KeepBusy(int disk, uint32_t milliseconds) {
    programs_.push_back(sim::StartThread(
        [this, disk, milliseconds] {
          disks().BeginIo(disk);
          os::Sleep(milliseconds);
          disks().EndIo(disk);
        },
        "busy program"));
  }

  bool Defragmented(char letter) {
    return machine().fileSystem().Volume(letter)->Extents("frag.dat").size() == 1;
  }

  // Runs the machine until `done` holds, looking every 10 ms, for at most `milliseconds`.
  bool RunUntil(const std::function<bool()>& done, uint32_t milliseconds) {
    for (uint32_t waited = 0; waited < milliseconds; waited += 10) {
      if (done()) return true;
      os::Sleep(10);
    }
    return done();
  }

  // Layout reads and moves on a drive within [from, to).
  int FileWorkBetween(char letter, uint64_t from, uint64_t to) {
    int n = 0;
    for (uint64_t at : fileWork_[letter])
      if (at >= from && at < to) ++n;
    return n;
  }

 private:
  std::vector<std::unique_ptr<Watcher>> watchers_;
  std::vector<os::Handle> programs_;
  bool stopPrograms_ = false;
  std::map<char, std::vector<uint64_t>> fileWork_;
};

TEST_P(WatcherMonitoringTest, BusyDiskHoldsTheWorkerBackUntilTheProgramStops) {
  SCOPED_TRACE(sim::SeedNote());
  Drive('C');
  const int disk = disks().AddDisk("C");
  KeepBusy(disk, 10 * kMinute);
  Watcher& watcher = Watch('C', "0 C:");
  StartTicker('C');

  os::Sleep(10 * kMinute - 100);
  EXPECT_EQ(FileWorkBetween('C', 0, NowMs()), 0) << "a file was examined on a busy disk";
  EXPECT_FALSE(Defragmented('C'));
  EXPECT_FALSE(IsSignalled(watcher.idleEvent.handle()));

  // Within one cycle of the program's end (five seconds after a busy reading) the disk
  // counts as idle, and the worker, waiting inside its pass, goes on: with the file at
  // once, or, when the pass had gone beyond it, after the pause that ends the pass.
  ASSERT_TRUE(RunUntil([&] { return IsSignalled(watcher.idleEvent.handle()); }, 5200));
  const uint64_t idleAt = NowMs();
  EXPECT_GT(idleAt, 10u * kMinute);
  EXPECT_LE(idleAt, 10u * kMinute + 5001 + 10);
  ASSERT_TRUE(RunUntil([&] { return Defragmented('C'); }, 12000));
  EXPECT_EQ(FileWorkBetween('C', 0, idleAt - 10), 0);
  EXPECT_GT(watcher.fragmentsSaved, 0);
}

TEST_P(WatcherMonitoringTest, DrivesOfOneDiskShareTheFlagAndAnotherDiskIsNotHeldBack) {
  SCOPED_TRACE(sim::SeedNote());
  Drive('C');
  Drive('D');
  Drive('E');
  const int first = disks().AddDisk("CD");
  disks().AddDisk("E");
  KeepBusy(first, 10 * kMinute);
  Watcher& c = Watch('C', "0 C: D:");
  Watcher& d = Watch('D', "0 C: D:");
  Watcher& e = Watch('E', "1 E:");
  for (char letter : {'C', 'D', 'E'}) StartTicker(letter);

  // The other disk's worker gets on with its file while the first disk is busy.
  ASSERT_TRUE(RunUntil([&] { return Defragmented('E'); }, 2 * kMinute));
  EXPECT_TRUE(IsSignalled(e.idleEvent.handle()));
  os::Sleep(10 * kMinute - NowMs() - 100);
  EXPECT_FALSE(IsSignalled(c.idleEvent.handle()));
  EXPECT_FALSE(IsSignalled(d.idleEvent.handle()));
  EXPECT_EQ(FileWorkBetween('C', 0, NowMs()), 0);
  EXPECT_EQ(FileWorkBetween('D', 0, NowMs()), 0);

  // One flag: setting it through one Watcher's handle frees the other's worker too.
  ASSERT_TRUE(RunUntil([&] { return IsSignalled(c.idleEvent.handle()); }, 5200));
  EXPECT_TRUE(IsSignalled(d.idleEvent.handle()));
  EXPECT_TRUE(RunUntil([&] { return Defragmented('C') && Defragmented('D'); }, kMinute));
}

TEST_P(WatcherMonitoringTest, WithoutAnInstanceNameTheWorkerIsNotThrottled) {
  SCOPED_TRACE(sim::SeedNote());
  Drive('C');
  const int disk = disks().AddDisk("C");
  KeepBusy(disk, 10 * kMinute);
  Watcher& watcher = Watch('C', "");
  StartTicker('C');
  os::Sleep(10);
  EXPECT_TRUE(HasEnded(watcher.idleMonitorThread));
  EXPECT_TRUE(disks().comCalls.empty());
  EXPECT_TRUE(RunUntil([&] { return Defragmented('C'); }, 2 * kMinute));
  EXPECT_TRUE(disks().IsBusy(disk));
}

TEST_P(WatcherMonitoringTest, MonitorWithoutCountersLeavesTheFlagAsItWasForGood) {
  SCOPED_TRACE(sim::SeedNote());
  Drive('C');
  const int disk = disks().AddDisk("C");
  KeepBusy(disk, kMinute);
  Watcher& watcher = Watch('C', "0 C:");
  StartTicker('C');
  os::Sleep(10000);
  EXPECT_FALSE(IsSignalled(watcher.idleEvent.handle()));

  // Both counter classes go away: the monitor ends in its next cycle and the disk stays
  // counted as busy, even once it is idle.
  disks().formattedClassPresent = false;
  disks().rawClassPresent = false;
  os::Sleep(10000);
  EXPECT_TRUE(HasEnded(watcher.idleMonitorThread));
  EXPECT_NE(debugOutput().find("Did not retrieve the object\n"), std::string::npos);
  os::Sleep(10 * kMinute);
  EXPECT_FALSE(disks().IsBusy(disk));
  EXPECT_FALSE(IsSignalled(watcher.idleEvent.handle()));
  EXPECT_EQ(FileWorkBetween('C', 0, NowMs()), 0);
}

TEST_P(WatcherMonitoringTest, MonitorWithoutCountersFromTheStartLeavesTheDiskIdle) {
  SCOPED_TRACE(sim::SeedNote());
  Drive('C');
  const int disk = disks().AddDisk("C");
  disks().formattedClassPresent = false;
  disks().rawClassPresent = false;
  KeepBusy(disk, 10 * kMinute);
  Watcher& watcher = Watch('C', "0 C:");
  StartTicker('C');
  os::Sleep(10);
  EXPECT_TRUE(HasEnded(watcher.idleMonitorThread));
  EXPECT_TRUE(IsSignalled(watcher.idleEvent.handle()));
  EXPECT_TRUE(RunUntil([&] { return Defragmented('C'); }, 2 * kMinute));
}

TEST_P(WatcherMonitoringTest, FreeClustersFollowTheWorkersMovesAtTheNextMeasurement) {
  SCOPED_TRACE(sim::SeedNote());
  sim::VolumeConfig config;
  config.mftZoneStart = 1000;
  config.mftZoneEnd = 1999;
  sim::SimVolume& volume = Drive('C', &config);
  // A file in one piece inside the MFT zone, which the worker will move lower and so out
  // of the zone: that takes 40 clusters from the free space outside it.
  volume.CreateFileWithExtents("zoned.dat", {{0, 40, 1500}});
  disks().AddDisk("C");
  Watcher& watcher = Watch('C', "0 C:");
  watcher.AddFileToDefragList("C:\\zoned.dat");
  StartTicker('C');

  os::Sleep(100);
  const int32_t first = watcher.freeClusters;
  ASSERT_GT(first, 0);
  ASSERT_TRUE(RunUntil([&] { return volume.Extents("zoned.dat")[0].lcn < 1000; }, 3 * kMinute));
  ASSERT_TRUE(Defragmented('C'));
  EXPECT_EQ(watcher.freeClusters, first) << "measured before five minutes";
  os::Sleep(300000 - static_cast<uint32_t>(NowMs()) + 100);
  // The ticker's log grew meanwhile by a cluster every 20 seconds; what the worker did to
  // frag.dat changes nothing outside the zone.
  int64_t logLength = 0;
  for (const sim::Extent& extent : volume.Extents("ticker.log")) logLength += extent.length;
  EXPECT_EQ(watcher.freeClusters, first - 40 - static_cast<int32_t>(logLength - 1));
}

INSTANTIATE_TEST_SUITE_P(Seeds, WatcherMonitoringTest, ::testing::Range<uint64_t>(1, 9));

}  // namespace
}  // namespace kestrel
