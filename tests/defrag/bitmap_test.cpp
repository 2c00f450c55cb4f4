// The cached cluster bitmap: reading and resizing it, the MFT zone, and the searches.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "engine_fixture.h"

namespace kestrel {
namespace {

using BitmapTest = EngineTest;

struct Hit {
  int64_t start;
  uint32_t length;
  bool operator==(const Hit&) const = default;
};
void PrintTo(const Hit& h, std::ostream* os) { *os << "{" << h.start << "," << h.length << "}"; }

Hit Find(Volume& volume, int64_t after, uint32_t minLength, int64_t limit) {
  uint32_t length = 12345;
  const int64_t start = volume.FindFreeRun(after, minLength, length, limit);
  return {start, length};
}

TEST_F(BitmapTest, FindFreeRunTakesTheLowestQualifyingRunInTheWindow) {
  // Runs placed across word boundaries: [60,70), [120,184), [300,310), end run [4000,4096).
  sim::VolumeConfig config;
  config.totalClusters = 4096;
  MakeVolume(config);
  LeaveFree({{60, 10}, {120, 64}, {300, 10}, {4000, 96}});
  Volume volume("C:\\");
  struct Case {
    int64_t after;
    uint32_t minLength;
    int64_t limit;
    Hit hit;
  } cases[] = {
      {0, 0, 0, {60, 10}},  // any run
      {0, 1, 0, {60, 10}},
      {0, 10, 0, {60, 10}},  // exactly minLength qualifies
      {0, 11, 0, {120, 64}},
      {60, 0, 0, {61, 9}},  // the window starts inside a run
      {69, 0, 0, {120, 64}},
      {0, 65, 0, {4000, 96}},  // the last run ends at the volume's end
      {0, 97, 0, {0, 0}},
      {69, 5, 125, {120, 5}},  // clipped at the limit and still long enough
      {69, 6, 125, {0, 0}},    // clipped too short: nothing after it counts
      {100, 1, 120, {0, 0}},   // a run starting at the limit is outside the window
      {4095, 0, 0, {0, 0}},    // nothing after the last cluster
      {-1, 0, 70, {60, 10}},
      {0, 1, 100000, {60, 10}},   // a limit beyond the volume
      {310, 97, 100000, {0, 0}},  // clusters beyond the volume are not free space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.after << " " << c.minLength << " " << c.limit);
    EXPECT_EQ(Find(volume, c.after, c.minLength, c.limit), c.hit);
  }
}

TEST_F(BitmapTest, BiggestFreeSpaceIsTheLowestOfTheLongestRuns) {
  sim::VolumeConfig config;
  config.totalClusters = 4096;
  MakeVolume(config);
  LeaveFree({{100, 30}, {500, 64}, {1000, 64}, {2000, 10}});
  Volume volume("C:\\");
  ClearChannels();
  uint32_t length = 0;
  EXPECT_EQ(volume.FindBiggestFreeSpace(length), 500);
  EXPECT_EQ(length, 64u);
  EXPECT_EQ(debug(), "in FindBiggestFreeSpace\n");

  disk().AllocateClusters(100, 30);
  disk().AllocateClusters(500, 64);
  disk().AllocateClusters(1000, 64);
  disk().AllocateClusters(2000, 10);
  volume.bitmapStale = true;
  length = 0;
  EXPECT_EQ(volume.FindBiggestFreeSpace(length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Find(volume, 0, 0, 0), (Hit{0, 0}));
}

TEST_F(BitmapTest, MftZoneCountsAsUsed) {
  sim::VolumeConfig config;
  config.totalClusters = 4096;
  config.mftZoneStart = 70;
  config.mftZoneEnd = 1000;
  MakeVolume(config);
  disk().AllocateClusters(1200, 100);
  Volume volume("C:\\");
  EXPECT_EQ(Find(volume, 0, 0, 0), (Hit{16, 54}));       // cut at the zone's start
  EXPECT_EQ(Find(volume, 16, 55, 0), (Hit{1001, 199}));  // from the zone's end on
  EXPECT_EQ(Find(volume, 1001, 200, 0), (Hit{1300, 4096 - 1300}));
  uint32_t length = 0;
  EXPECT_EQ(volume.FindBiggestFreeSpace(length), 1300);
  // The zone is marked again after every read.
  volume.bitmapStale = true;
  EXPECT_EQ(Find(volume, 70, 0, 0), (Hit{1001, 199}));
}

// The bitmap metafile's size can fall far short of the bitmap. The answer that does not fit
// says how big the bitmap is, so the buffer grows to that at once: growing 16402 bytes at a
// time, every request reading the bitmap from its start, would cost time quadratic in its
// size (128 requests for the 2 MiB bitmap of this volume).
TEST_F(BitmapTest, UnderestimatedBitmapSizeGrowsTheBufferToTheSizeTheAnswerReports) {
  sim::VolumeConfig config;
  config.totalClusters = int64_t{1} << 24;  // 2 MiB of bitmap
  config.bitmapFileSize = 100;
  config.storeContent = false;
  MakeVolume(config);
  disk().AllocateClusters(16, config.totalClusters - 16 - 10);
  Volume volume("C:\\");
  EXPECT_EQ(volume.bitmapBufferSize, (int64_t{1} << 21) + 160);
  EXPECT_EQ(calls(os::kFsctlGetVolumeBitmap), 2);
  EXPECT_EQ(Find(volume, 0, 0, 0), (Hit{config.totalClusters - 10, 10}));
}

// A file system that keeps answering "too small", or keeps changing the size it reports,
// is given up after a bounded number of requests, without finding free space it never
// described and without taking memory beyond a bound. (Each misbehaviour stops after 1000
// requests, so that a read without a bound ends too.)
TEST_F(BitmapTest, AReadThatNeverSettlesIsGivenUp) {
  struct Case {
    const char* what;
    std::function<void(sim::SimVolume&)> misbehave;
  } const cases[] = {
      {"always too small, nothing written",
       [](sim::SimVolume& v) {
         v.InjectStatus(os::kFsctlGetVolumeBitmap, os::kStatusBufferOverflow, 1000);
       }},
      {"a new size in every answer",
       [](sim::SimVolume& v) {
         v.beforeControlCall = [&v, n = 0](uint32_t code, const void*) mutable {
           if (code != os::kFsctlGetVolumeBitmap) return;
           v.ReportBitmapClusters(++n < 1000 ? std::optional<int64_t>(60000 + 8 * n)
                                             : std::nullopt);
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeVolume();
    Volume volume("C:\\");
    const int before = calls(os::kFsctlGetVolumeBitmap);
    c.misbehave(disk());
    volume.bitmapStale = true;
    ClearChannels();
    EXPECT_FALSE(volume.ReadBitmap());
    EXPECT_LE(calls(os::kFsctlGetVolumeBitmap) - before, 12);
    EXPECT_LE(volume.bitmapBufferSize, 64 << 20);
    EXPECT_EQ(debug(), "Could not read the volume bitmap\n");
    EXPECT_EQ(Find(volume, 0, 0, 0), (Hit{0, 0}));
    disk().beforeControlCall = nullptr;
  }
}

TEST_F(BitmapTest, NothingIsFreeUntilARead) {
  // A first read that fails at once leaves no bitmap; an underestimated buffer must not
  // be read past either.
  sim::VolumeConfig config;
  config.totalClusters = int64_t{1} << 20;
  config.bitmapFileSize = 100;
  MakeVolume(config);
  // Both the read while binding and the one before the first search fail.
  disk().InjectStatus(os::kFsctlGetVolumeBitmap, os::kStatusInvalidDeviceRequest, 2);
  Volume volume("C:\\");
  EXPECT_EQ(Find(volume, 0, 0, 0), (Hit{0, 0}));
  uint32_t length = 0;
  EXPECT_EQ(volume.FindBiggestFreeSpace(length), 0);
  volume.bitmapStale = true;
  EXPECT_EQ(Find(volume, 0, 0, 0), (Hit{16, static_cast<uint32_t>(config.totalClusters - 16)}));
}

TEST_F(BitmapTest, FailedReadKeepsTheLastCopy) {
  Volume volume("C:\\");
  disk().AllocateClusters(16, 100);
  volume.bitmapStale = true;
  disk().InjectStatus(os::kFsctlGetVolumeBitmap, os::kStatusInvalidDeviceRequest);
  EXPECT_TRUE(volume.ReadBitmap());
  EXPECT_FALSE(volume.bitmapStale);
  EXPECT_EQ(Find(volume, 0, 0, 0).start, 16);  // as last read
  volume.bitmapStale = true;
  EXPECT_EQ(Find(volume, 0, 0, 0).start, 116);
}

// A bitmap answer whose size no volume can have (negative, or more clusters than the
// buffer's size can count) is not believed: the read fails, nothing counts as free, and
// the volume keeps its size (found by fuzzing the bitmap answers).
TEST_F(BitmapTest, ASizeNoVolumeCanHaveFailsTheRead) {
  for (const int64_t size : {int64_t{-8}, std::numeric_limits<int64_t>::min(), int64_t{1} << 40}) {
    SCOPED_TRACE(size);
    MakeVolume();
    Volume volume("C:\\");
    ASSERT_EQ(Find(volume, 0, 0, 0).start, 16);
    disk().answerControlCall =
        [size](uint32_t code, const void*, uint32_t, void* output, uint32_t outputLength,
               uintptr_t& information) -> std::optional<sim::SimVolume::MadeUpAnswer> {
      if (code != os::kFsctlGetVolumeBitmap) return std::nullopt;
      const int64_t header[2] = {0, size};
      std::memcpy(output, header, sizeof header);
      std::memset(static_cast<uint8_t*>(output) + sizeof header, 0, outputLength - sizeof header);
      information = outputLength;
      return sim::SimVolume::MadeUpAnswer{os::kStatusSuccess};
    };
    volume.bitmapStale = true;
    EXPECT_FALSE(volume.ReadBitmap());
    EXPECT_EQ(volume.totalClusters(), disk().totalClusters());
    EXPECT_EQ(Find(volume, 0, 0, 0), (Hit{0, 0}));
    disk().answerControlCall = nullptr;
    volume.bitmapStale = true;
    EXPECT_EQ(Find(volume, 0, 0, 0).start, 16);
  }
}

TEST_F(BitmapTest, PendingReads) {
  Volume volume("C:\\");
  disk().AllocateClusters(16, 100);

  // Completes: the answer is taken from the status block.
  disk().InjectPending(os::kFsctlGetVolumeBitmap);
  volume.bitmapStale = true;
  EXPECT_TRUE(volume.ReadBitmap());
  EXPECT_EQ(Find(volume, 0, 0, 0).start, 116);

  // Completes with an error: named on the debugger channel.
  disk().InjectPending(os::kFsctlGetVolumeBitmap);
  disk().InjectStatus(os::kFsctlGetVolumeBitmap, os::kStatusInvalidParameter);
  volume.bitmapStale = true;
  ClearChannels();
  EXPECT_FALSE(volume.ReadBitmap());
  EXPECT_EQ(debug(), "STATUS_INVALID_PARAMETER\n");

  // Never completes: given up after a minute.
  disk().InjectPending(os::kFsctlGetVolumeBitmap, false);
  volume.bitmapStale = true;
  const uint64_t before = nowMs();
  EXPECT_FALSE(volume.ReadBitmap());
  EXPECT_EQ(nowMs() - before, 60000u);
}

TEST_F(BitmapTest, PendingPartialAnswerGrowsTheBufferLikeAnImmediateOne) {
  sim::VolumeConfig config;
  config.totalClusters = int64_t{1} << 20;
  config.bitmapFileSize = 100;
  MakeVolume(config);
  disk().AllocateClusters(16, config.totalClusters - 16 - 10);
  disk().InjectPending(os::kFsctlGetVolumeBitmap, true, 3);
  Volume volume("C:\\");
  EXPECT_EQ(volume.bitmapBufferSize, (1 << 17) + 160);
  EXPECT_EQ(calls(os::kFsctlGetVolumeBitmap), 2);
  EXPECT_EQ(Find(volume, 0, 0, 0), (Hit{config.totalClusters - 10, 10}));
}

TEST_F(BitmapTest, WaitWhileClusterInUse) {
  Volume volume("C:\\");
  disk().AllocateClusters(500, 1);
  ASSERT_TRUE(volume.ReadBitmap());
  const int readsBefore = calls(os::kFsctlGetVolumeBitmap);
  uint64_t before = nowMs();
  ClearChannels();
  volume.WaitWhileClusterInUse(500);
  EXPECT_EQ(nowMs() - before, 6000u);
  EXPECT_EQ(calls(os::kFsctlGetVolumeBitmap) - readsBefore, 60);
  EXPECT_EQ(out(), "WWWWWWWWWWWW\n");

  // Freed after the third poll.
  disk().beforeControlCall = [&, n = 0](uint32_t code, const void*) mutable {
    if (code == os::kFsctlGetVolumeBitmap && ++n == 3) disk().FreeClusters(500, 1);
  };
  before = nowMs();
  ClearChannels();
  volume.WaitWhileClusterInUse(500);
  EXPECT_EQ(nowMs() - before, 200u);
  EXPECT_EQ(out(), "");

  // A free cluster, and one past the end of the volume, need no wait.
  disk().beforeControlCall = nullptr;
  before = nowMs();
  volume.WaitWhileClusterInUse(600);
  volume.WaitWhileClusterInUse(disk().totalClusters() + 5);
  EXPECT_EQ(nowMs(), before);
  EXPECT_EQ(out(), "");
}

// The searches scan words; compare them with a cluster-at-a-time walk on random layouts.
TEST_F(BitmapTest, SearchesAgreeWithAClusterByClusterWalk) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 random(seed);
    sim::VolumeConfig config;
    config.totalClusters = 700 + static_cast<int64_t>(random() % 2000);
    if (seed % 2) {
      config.mftZoneStart = static_cast<int64_t>(random() % config.totalClusters);
      config.mftZoneEnd = std::min(config.totalClusters - 1,
                                   config.mftZoneStart + static_cast<int64_t>(random() % 300));
    }
    MakeVolume(config);
    const int64_t total = config.totalClusters;
    for (int64_t lcn = 16; lcn < total;) {
      const int64_t length = 1 + static_cast<int64_t>(random() % (random() % 2 ? 8 : 150));
      const int64_t used = std::min(length, total - lcn);
      if (random() % 2) disk().AllocateClusters(lcn, used);
      lcn += used;
    }
    Volume volume("C:\\");
    auto inUse = [&](int64_t lcn) {
      if (lcn < 0 || lcn >= total) return true;
      return disk().IsInUse(lcn) || (lcn >= config.mftZoneStart && lcn <= config.mftZoneEnd);
    };
    auto reference = [&](int64_t after, uint32_t minLength, int64_t limit) -> Hit {
      int64_t pos = after + 1;
      if (limit == 0) limit = total;
      while (pos < limit) {
        while (pos < limit && inUse(pos)) ++pos;
        if (pos >= limit) return {0, 0};
        const int64_t start = pos;
        uint32_t length = 0;
        while (pos < limit && !inUse(pos)) ++length, ++pos;
        if (length >= minLength) return {start, length};
      }
      return {0, 0};
    };
    for (int i = 0; i < 300; ++i) {
      const int64_t after = static_cast<int64_t>(random() % total);
      const uint32_t minLength = static_cast<uint32_t>(random() % 3 ? random() % 40 : 0);
      const int64_t limit = random() % 2 ? 0 : static_cast<int64_t>(random() % (total + 50));
      ASSERT_EQ(Find(volume, after, minLength, limit), reference(after, minLength, limit))
          << after << " " << minLength << " " << limit;
    }
    Hit best{0, 0};
    for (int64_t after = 1;;) {
      const Hit run = reference(after, 1, 0);
      if (run.start == 0) break;
      if (run.length > best.length) best = run;
      after = run.start + run.length;
    }
    uint32_t length = 0;
    EXPECT_EQ((Hit{volume.FindBiggestFreeSpace(length), length}), best);
  }
}

// Once a run of 126 clusters is known, FindBiggestFreeSpace only looks at runs holding enough
// whole free words. Volumes big enough for long runs, with the longest run repeated further
// up (the lower one must win), bettered by one cluster further up, or at the volume's end on
// and off a word boundary; the walk of all runs is compared on the same layouts.
TEST_F(BitmapTest, LongRunsAgreeWithAClusterByClusterWalk) {
  enum class Longest { RepeatedHigher, BetteredHigher, AtTheEnd };
  struct Case {
    int64_t clusters;
    int64_t longestRandomRun;
    Longest longest;
    bool mftZone;
  } cases[] = {
      {1 << 17, 2000, Longest::RepeatedHigher, false},
      {(1 << 17) + 37, 2000, Longest::BetteredHigher, true},
      {(1 << 17) + 37, 300, Longest::AtTheEnd, false},
      {1 << 17, 300, Longest::AtTheEnd, true},
      {(1 << 17) + 1, 100, Longest::RepeatedHigher, true},
      {(1 << 16) + 63, 5000, Longest::BetteredHigher, false},
  };
  uint64_t seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << seed);
    std::mt19937_64 random(++seed);
    auto logUniform = [&](int64_t top) {
      return static_cast<int64_t>(std::exp(
          std::uniform_real_distribution<double>(0, std::log(static_cast<double>(top)))(random)));
    };
    sim::VolumeConfig config;
    config.totalClusters = c.clusters;
    if (c.mftZone) {
      config.mftZoneStart = c.clusters / 3;
      config.mftZoneEnd = config.mftZoneStart + c.clusters / 10;
    }
    MakeVolume(config);
    const int64_t total = c.clusters;
    std::vector<bool> free(static_cast<size_t>(total));
    auto leave = [&](int64_t lcn, int64_t length, bool isFree) {
      for (int64_t i = lcn; i < lcn + length && i < total; ++i) free[i] = isFree;
    };
    for (int64_t lcn = 16 + logUniform(3000); lcn < total;) {
      const int64_t length = logUniform(c.longestRandomRun);
      leave(lcn, length, true);
      lcn += length + logUniform(3000);
    }
    // The planted runs are longer than any random one, with a cluster in use on either side.
    auto plant = [&](int64_t lcn, int64_t length) {
      leave(lcn - 1, length + 2, false);
      leave(lcn, length, true);
    };
    const int64_t planted = c.longestRandomRun + 700;
    plant(total / 4 + 5, planted);
    switch (c.longest) {
      case Longest::RepeatedHigher:
        plant(total / 4 * 3 + 9, planted);
        break;
      case Longest::BetteredHigher:
        plant(total / 4 * 3 + 9, planted + 1);
        break;
      case Longest::AtTheEnd:
        plant(total - planted - 64, planted + 64);
        break;
    }
    disk().AllocateClusters(16, total - 16);
    for (int64_t lcn = 16; lcn < total; ++lcn)
      if (free[lcn]) disk().FreeClusters(lcn, 1);
    Volume volume("C:\\");

    auto inUse = [&](int64_t lcn) {
      return disk().IsInUse(lcn) || (lcn >= config.mftZoneStart && lcn <= config.mftZoneEnd);
    };
    std::vector<Hit> runs;
    Hit best{0, 0};
    for (int64_t lcn = 1; lcn < total;) {
      if (inUse(lcn)) {
        ++lcn;
        continue;
      }
      const int64_t start = lcn;
      while (lcn < total && !inUse(lcn)) ++lcn;
      const Hit run{start, static_cast<uint32_t>(lcn - start)};
      runs.push_back(run);
      if (start >= 2 && run.length > best.length) best = run;
    }
    uint32_t length = 0;
    EXPECT_EQ((Hit{volume.FindBiggestFreeSpace(length), length}), best);

    std::vector<Hit> walked;
    for (Hit run = Find(volume, 0, 0, 0); run.start != 0;
         run = Find(volume, run.start + run.length, 0, 0))
      walked.push_back(run);
    EXPECT_EQ(walked, runs);
  }
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// Volumes at the edges of what 32-bit figures hold, up to the largest an NTFS volume can
// have: the bitmap is held in windows, the searches, moves and counts are right past 2^31
// and up to the last cluster, and the simulated volume holds memory only for the clusters
// written (each volume here would take 32 GiB with a content word for every cluster).
TEST_F(BitmapTest, VolumesOfUpToTwoToTheThirtyTwoMinusOneClusters) {
  for (const int64_t total : {(int64_t{1} << 31) - 1, int64_t{1} << 31, (int64_t{1} << 32) - 1}) {
    SCOPED_TRACE(total);
    sim::VolumeConfig config;
    config.totalClusters = total;
    MakeVolume(config);
    // A file across 2^31 where the volume reaches past it, and another holding the last
    // clusters; the rest is free.
    const int64_t middle = std::min((int64_t{1} << 31) - 700, total / 2);
    MakeFile("middle.dat", {{middle, 1000}});
    MakeFile("last.dat", {{total - 3000, 3000}});
    Volume volume("C:\\");
    EXPECT_EQ(volume.totalClusters(), total);
    EXPECT_LE(volume.bitmapBufferSize, (1 << 22) + 160) << "held in windows";

    EXPECT_EQ(Find(volume, middle - 1, 0, 0),
              (Hit{middle + 1000, static_cast<uint32_t>(total - 3000 - middle - 1000)}));
    EXPECT_EQ(Find(volume, 15, 0, 0), (Hit{16, static_cast<uint32_t>(middle - 16)}));
    EXPECT_EQ(Find(volume, 16, 0, 0), (Hit{17, static_cast<uint32_t>(middle - 17)}));
    EXPECT_EQ(Find(volume, total - 3001, 0, 0), (Hit{0, 0}));
    uint32_t length = 0;
    const int64_t biggest = volume.FindBiggestFreeSpace(length);
    const int64_t below = middle - 16, above = total - 3000 - middle - 1000;
    EXPECT_EQ(biggest, below >= above ? 16 : middle + 1000);
    EXPECT_EQ(length, static_cast<uint32_t>(std::max(below, above)));
    EXPECT_EQ(volume.SumOfFreeRuns(), static_cast<uint64_t>(total - 16 - 4000));

    // The last file moves to just past 2^31 and keeps its data; the freed end is found.
    const sim::FileContent content = disk().Content("last.dat");
    const int64_t target = middle + 1000 + 5;
    ASSERT_EQ(volume.MoveSegment("C:\\last.dat", 0, target, 3000), 1);
    EXPECT_EQ(disk().Extents("last.dat")[0].lcn, target);
    EXPECT_EQ(disk().Content("last.dat"), content);
    EXPECT_EQ(Find(volume, target + 2999, 0, 0),
              (Hit{target + 3000, static_cast<uint32_t>(total - target - 3000)}));
  }
}

}  // namespace
}  // namespace kestrel
