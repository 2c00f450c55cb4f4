// The drive-values thread: the sum of the free runs, the figure's limit, and when the
// thread measures on the simulated clock.
#include "watcher/drive_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "defrag/volume.h"
#include "monitor_fixture.h"
#include "platform/files.h"
#include "platform/fsctl.h"
#include "platform/process.h"
#include "platform/sync.h"

namespace kestrel {
namespace {

// Checks the free-cluster figure at three levels: the summing loop alone over a scripted search,
// the count taken from a simulated volume, and the watcher thread that publishes the count in
// freeClusters. The scripted search logs its starting points, so the walk itself can be checked as
// well as its sum. The volume tests build known layouts by allocating everything around the wanted
// gaps. The thread tests advance the simulated clock and use the number of bitmap reads to tell
// whether a measurement took place.
struct FreeRun {
  int64_t lcn;
  uint32_t length;
};

// A search over a fixed list of runs that records where each search started.
FreeRunSearch Over(const std::vector<FreeRun>& runs, std::vector<int64_t>& afters) {
  // The runs are copied into the closure, but the log is held by reference and must outlive the
  // returned search.
  return [runs, &afters](int64_t after, uint32_t& runLength) -> int64_t {
    afters.push_back(after);
    // The runs must be in ascending order, since the first match is returned. The comparison is
    // strict, so a run starting exactly at the search point is passed over.
    for (const FreeRun& run : runs)
      if (run.lcn > after) {
        runLength = run.length;
        return run.lcn;
      }
    // Start 0 with length 0 means that no run is left.
    runLength = 0;
    return 0;
  };
}

TEST(SumFreeRuns, EachRunIsCountedOnce) {
  std::vector<int64_t> afters;
  EXPECT_EQ(SumFreeRuns(Over({{10, 5}, {100, 1}, {200, 300}}, afters)), 306);
  // Each search starts at the end of the run just found: 10+5=15, 100+1=101, 200+300=500. The
  // search from 500 finds nothing and ends the walk.
  EXPECT_EQ(afters, (std::vector<int64_t>{0, 15, 101, 500}));
  afters.clear();
  EXPECT_EQ(SumFreeRuns(Over({}, afters)), 0);
  EXPECT_EQ(afters, (std::vector<int64_t>{0}));
}

TEST(SumFreeRuns, TheFigureHoldsTheLargestVolumesCount) {
  const int64_t big = 0x100000000;
  struct Case {
    std::vector<FreeRun> runs;
    int64_t expected;
  };
  // The sums sit around the 32-bit limits: 0x7FFFFFFE+1 is the largest signed value, one more
  // passes it, and 0x7FFFFFFF twice plus 1 gives the largest unsigned one. The starts lie far
  // enough apart that no run reaches into the next.
  const Case cases[] = {
      {{{1, 0x7FFFFFFEu}, {big, 1}}, 0x7FFFFFFF},
      {{{1, 0x7FFFFFFEu}, {big, 2}}, 0x80000000},
      {{{1, 0x7FFFFFFFu}, {big, 0x7FFFFFFFu}, {2 * big, 1}}, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> afters;
    EXPECT_EQ(SumFreeRuns(Over(c.runs, afters)), c.expected);
  }
}

class DriveValuesTest : public MonitorTest {
 protected:
  // A volume whose only free clusters are the given runs.
  sim::SimVolume& VolumeWithFreeRuns(const std::vector<FreeRun>& runs, int64_t total = 1000) {
    sim::VolumeConfig config;
    config.letter = 'C';
    config.totalClusters = total;
    config.reservedAtStart = 1;
    sim::SimVolume& volume = machine().fileSystem().AddVolume(config);
    // Cluster 0 is already reserved, so filling starts at 1. The runs must be ascending and must
    // not overlap: {10,5} followed by {100,1} allocates 1..9 and then 15..99.
    int64_t from = 1;
    for (const FreeRun& run : runs) {
      if (run.lcn > from) volume.AllocateClusters(from, run.lcn - from);
      from = run.lcn + run.length;
    }
    if (from < total) volume.AllocateClusters(from, total - from);
    return volume;
  }

  // The count is cumulative for the volume, so callers compare it with an earlier reading or
  // divide by the reads of one measurement.
  int BitmapReads(sim::SimVolume& volume) {
    return volume.controlCallCounts[os::kFsctlGetVolumeBitmap];
  }
};

TEST_F(DriveValuesTest, CountsTheVolumesFreeRuns) {
  VolumeWithFreeRuns({{10, 5}, {100, 1}, {200, 300}});
  Volume volume("C:\\");
  EXPECT_EQ(CountFreeClusters(volume), 306);
}

TEST_F(DriveValuesTest, CountsWhatTheSearchesOfEachRunInTurnFind) {
  // Cluster 0 free, runs of one cluster, a run up to the volume's end, none at all.
  const std::vector<std::vector<FreeRun>> layouts = {
      {{0, 3}, {7, 1}, {9, 1}, {40, 60}, {950, 50}},
      {{1, 1}, {3, 1}, {5, 1}, {999, 1}},
      {{64, 64}, {129, 127}, {512, 488}},
      {},
  };
  for (size_t i = 0; i < layouts.size(); ++i) {
    machine().fileSystem().RemoveDrive('C');
    sim::VolumeConfig config;
    config.letter = 'C';
    config.totalClusters = 1000;
    // Nothing is reserved here, so a layout can leave cluster 0 itself free.
    config.reservedAtStart = 0;
    sim::SimVolume& sim = machine().fileSystem().AddVolume(config);
    int64_t from = 0;
    for (const FreeRun& run : layouts[i]) {
      if (run.lcn > from) sim.AllocateClusters(from, run.lcn - from);
      from = run.lcn + run.length;
    }
    if (from < 1000) sim.AllocateClusters(from, 1000 - from);
    Volume volume("C:\\");
    // The expected value comes from walking the same volume run by run, not from a constant, so
    // both ways must agree on edge cases such as a run at cluster 0.
    const int64_t walked = SumFreeRuns([&volume](int64_t after, uint32_t& runLength) {
      return volume.FindFreeRun(after, 0, runLength, 0);
    });
    EXPECT_EQ(CountFreeClusters(volume), walked) << "layout " << i;
  }
}

TEST_F(DriveValuesTest, LeavesTheMftZoneOut) {
  sim::VolumeConfig config;
  config.letter = 'C';
  config.totalClusters = 4096;
  config.mftZoneStart = 1000;
  config.mftZoneEnd = 1999;
  sim::SimVolume& sim = machine().fileSystem().AddVolume(config);
  Volume volume("C:\\");
  // The zone's bounds are inclusive: 1000..1999 is 1000 clusters, which the simulator still counts
  // as free.
  EXPECT_EQ(CountFreeClusters(volume), sim.FreeClusterCount() - 1000);
}

TEST_F(DriveValuesTest, MissingDriveCountsNothing) {
  Volume volume("Q:\\");
  // The result is the same 0 that a completely full volume gives.
  EXPECT_EQ(CountFreeClusters(volume), 0);
}

TEST_F(DriveValuesTest, MeasuresAtStartThenEveryFiveMinutes) {
  sim::SimVolume& sim = AddVolume('C', 8192);
  const int64_t before = sim.FreeClusterCount();
  Watcher watcher("C:\\", "");
  os::Handle thread = Start(Watcher::GetDriveValuesProc, watcher);
  os::Sleep(100);
  EXPECT_EQ(watcher.freeClusters, before);

  // The reads needed for one measurement are learned here instead of being assumed.
  const int perMeasurement = BitmapReads(sim);
  ASSERT_GT(perMeasurement, 0);

  sim.WriteFile("new.dat", 100);
  // This brings the clock to 299.1 s, just short of the second measurement; the next second takes
  // it past 300 s.
  os::Sleep(299000);
  EXPECT_EQ(watcher.freeClusters, before) << "measured again before five minutes";
  os::Sleep(1000);
  EXPECT_EQ(watcher.freeClusters, before - 100);
  EXPECT_EQ(BitmapReads(sim), 2 * perMeasurement);

  // A stop during the long wait ends the thread at once.
  const uint64_t stopAt = NowMs();
  ASSERT_TRUE(StopAndJoin(watcher, thread, 1));
  EXPECT_EQ(NowMs(), stopAt);
  EXPECT_EQ(watcher.freeClusters, before - 100) << "the figure stays after the end";
}

TEST_F(DriveValuesTest, VolumeWithoutFreeClustersIsMeasuredEverySecond) {
  sim::SimVolume& sim = VolumeWithFreeRuns({});
  Watcher watcher("C:\\", "");
  os::Handle thread = Start(Watcher::GetDriveValuesProc, watcher);
  os::Sleep(2);
  const int perMeasurement = BitmapReads(sim);
  ASSERT_GT(perMeasurement, 0);
  os::Sleep(10000);
  EXPECT_EQ(watcher.freeClusters, 0);
  // The first measurement is included, so ten seconds at one per second give 10 or 11, depending
  // on small drift.
  const int measurements = BitmapReads(sim) / perMeasurement;
  EXPECT_GE(measurements, 10);
  EXPECT_LE(measurements, 11);

  // Another program frees some: the next measurement sees them, and from then on the
  // figure is taken every five minutes.
  sim.FreeClusters(500, 50);
  os::Sleep(1100);
  EXPECT_EQ(watcher.freeClusters, 50);
  const int afterFound = BitmapReads(sim);
  // 250 s is far beyond the one-second retry but still inside the five-minute wait, so an
  // unchanged read count proves that the pace has switched.
  os::Sleep(250000);
  EXPECT_EQ(BitmapReads(sim), afterFound);
  EXPECT_TRUE(StopAndJoin(watcher, thread, 1));
}

TEST_F(DriveValuesTest, FollowsTheEnginesMovesAtTheNextMeasurement) {
  sim::VolumeConfig config;
  config.letter = 'C';
  config.totalClusters = 8192;
  config.mftZoneStart = 1000;
  config.mftZoneEnd = 1999;
  sim::SimVolume& sim = machine().fileSystem().AddVolume(config);
  // A file inside the MFT zone: its clusters count as in use either way.
  sim.CreateFileWithExtents("inzone.dat", {{0, 40, 1500}});
  Watcher watcher("C:\\", "");
  os::Handle thread = Start(Watcher::GetDriveValuesProc, watcher);
  os::Sleep(100);
  const int64_t before = watcher.freeClusters;
  // The simulator's count already leaves out the file's 40 clusters, while the thread leaves out
  // all 1000 of the zone. Adding 40 back avoids subtracting them twice.
  EXPECT_EQ(before, sim.FreeClusterCount() + 40 - 1000);

  // The engine moves it out of the zone: 40 clusters outside the zone are taken.
  {
    Volume engine("C:\\");
    ASSERT_EQ(engine.MoveSegment("C:\\inzone.dat", 0, 3000, 40), 1);
  }
  ASSERT_EQ(sim.Extents("inzone.dat")[0].lcn, 3000);
  // At about 200 s the old figure must still stand; only the measurement at 300 s picks up the
  // move. The 40 clusters vacated inside the zone do not offset those taken at 3000.
  os::Sleep(200000);
  EXPECT_EQ(watcher.freeClusters, before);
  os::Sleep(100000);
  EXPECT_EQ(watcher.freeClusters, before - 40);
  EXPECT_TRUE(StopAndJoin(watcher, thread, 1));
}

}  // namespace
}  // namespace kestrel
