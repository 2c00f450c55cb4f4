// The free-space searches of a volume whose bitmap is held one window at a time give the
// answers of the same searches on the whole bitmap held at once, on random volumes from a
// few windows to thousands of them, with runs that cross windows and span many.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "defrag/volume.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"
#include "tests/property/property_seeds.h"

namespace kestrel {
namespace {

// A Volume built while the window has the given size.
std::unique_ptr<Volume> VolumeWithWindow(int64_t windowClusters) {
  // The size is a static shared by the whole process, so it is put back once the constructor has
  // returned; otherwise it would leak into volumes built later. The comparison relies on each
  // volume keeping the size it was built with.
  const int64_t saved = Volume::bitmapWindowClusters;
  Volume::bitmapWindowClusters = windowClusters;
  auto volume = std::make_unique<Volume>("C:\\");
  Volume::bitmapWindowClusters = saved;
  return volume;
}

// Holds one seed's comparison. The constructor resets the machine and lays a random pattern of
// used clusters; Compare then opens two volumes on that one disk and puts the same questions to
// both. Differences gather in problems_, and an empty text means the seed passed. Every random
// choice comes from random_ in turn, so adding or moving a draw changes what a given seed tests.
class SearchComparison {
 public:
  explicit SearchComparison(uint64_t seed) : random_(seed) {
    sim::Machine& machine = sim::Machine::Reset(seed);
    // A multiple of 64, from 64 to 4096 clusters.
    window_ = 64 * (1 + static_cast<int64_t>(Below(64)));
    // Small volumes of a few windows, large ones of thousands.
    const bool large = Below(4) == 0;
    sim::VolumeConfig config;
    config.letter = 'C';
    // Large volumes have 2^20 to just under 2^21 clusters, small ones 3 to just under 23 windows:
    // a window of 128 gives 384 to 2943.
    config.totalClusters = large ? (int64_t{1} << 20) + static_cast<int64_t>(Below(1 << 20))
                                 : 3 * window_ + static_cast<int64_t>(Below(20 * window_));
    config.storeContent = false;
    config.reservedAtStart = Below(3) ? 16 : 0;
    config.ntfs = Below(10) != 0;
    if (Below(2)) {
      config.mftZoneStart = static_cast<int64_t>(Below(config.totalClusters / 2));
      config.mftZoneEnd = config.mftZoneStart + static_cast<int64_t>(Below(3 * window_));
      // The zone may be empty or run past the end. With a window of 64 and 192 clusters, a start
      // of 95 plus 191 would give 286, which is cut to 191.
      config.mftZoneEnd = std::min(config.mftZoneEnd, config.totalClusters - 1);
    }
    disk_ = &machine.fileSystem().AddVolume(config);
    total_ = config.totalClusters;
    Lay();
  }

  // Runs every kind of search on both volumes; returns the differences.
  std::string Compare() {
    // A window larger than the volume holds the whole bitmap at once, which makes this volume the
    // reference.
    whole_ = VolumeWithWindow(total_ + 64);
    windowed_ = VolumeWithWindow(window_);
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 60; ++i) CompareFreeRun();
      CompareBiggest();
      CompareWalk();
      CompareSum();
      CompareStartingPositions();
      for (int i = 0; i < 20; ++i) CompareLookups();
      // A fresh read of both, as after a move.
      whole_->bitmapStale = windowed_->bitmapStale = true;
    }
    return problems_.str();
  }

 private:
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : random_() % n; }
  int64_t LogUniform(double top) {
    // The exponent is uniform, so every doubling is equally likely: for a top of 2000 about half
    // the results are below 45. The result is at least 1, which keeps Lay moving forward.
    return static_cast<int64_t>(
        std::exp(std::uniform_real_distribution<double>(0, std::log(top))(random_)));
  }

  // Used and free runs in turn, short and long against the window; now and then a run
  // that spans several windows.
  void Lay() {
    const double longest = Below(3) == 0 ? 8.0 * static_cast<double>(window_) : 2000.0;
    int64_t lcn = 0;
    while (lcn < total_) {
      const int64_t used = std::min(LogUniform(longest), total_ - lcn);
      // Only the run's first cluster is tested, and lcn moves past the run whether or not it was
      // laid. Cluster 0 is in use after the first pass in either case, and Walk depends on that.
      if (!disk_->IsInUse(lcn)) disk_->AllocateClusters(lcn, used);
      lcn += used;
      lcn += Below(50) == 0 ? LogUniform(6.0 * static_cast<double>(window_)) : LogUniform(longest);
    }
  }

  // Favours places where an off-by-one would show: -1 to 1, and within two clusters of a window's
  // edge, such as 190 to 194 for the edge at 192. The rest reach up to nine clusters past the end.
  int64_t SomeLcn() {
    switch (Below(4)) {
      case 0:
        return static_cast<int64_t>(Below(3)) - 1;
      case 1:  // about a window's edge
        return window_ * static_cast<int64_t>(Below(static_cast<uint64_t>(total_ / window_ + 1))) +
               static_cast<int64_t>(Below(5)) - 2;
      default:
        return static_cast<int64_t>(Below(static_cast<uint64_t>(total_ + 10)));
    }
  }

  template <typename T>
  void Expect(const T& whole, const T& windowed, const std::string& what) {
    // Equal answers are not counted; after five differences in a seed the rest are dropped.
    if (whole == windowed || ++differences_ > 5) return;
    problems_ << what << ": whole bitmap " << whole << ", in windows " << windowed << "\n";
  }

  void CompareFreeRun() {
    const int64_t after = SomeLcn();
    const uint32_t lengths[] = {
        0, 1, static_cast<uint32_t>(Below(64)),
        static_cast<uint32_t>(Below(static_cast<uint64_t>(window_))),
        static_cast<uint32_t>(LogUniform(8.0 * static_cast<double>(window_)))};
    const uint32_t minLength = lengths[Below(5)];
    const int64_t limit = Below(3) == 0 ? SomeLcn() : 0;
    // The lengths start out different, so a search that returns without setting its length shows
    // up as a difference.
    uint32_t wholeLength = 7, windowedLength = 9;
    const int64_t a = whole_->FindFreeRun(after, minLength, wholeLength, limit);
    const int64_t b = windowed_->FindFreeRun(after, minLength, windowedLength, limit);
    const std::string what = "FindFreeRun(" + std::to_string(after) + ", " +
                             std::to_string(minLength) + ", " + std::to_string(limit) + ")";
    Expect(a, b, what);
    Expect(wholeLength, windowedLength, what + " length");
  }

  void CompareBiggest() {
    uint32_t wholeLength = 0, windowedLength = 0;
    const int64_t a = whole_->FindBiggestFreeSpace(wholeLength);
    const int64_t b = windowed_->FindBiggestFreeSpace(windowedLength);
    Expect(a, b, "FindBiggestFreeSpace");
    Expect(wholeLength, windowedLength, "FindBiggestFreeSpace length");
  }

  static std::vector<int64_t> Walk(Volume& volume) {
    std::vector<int64_t> runs;
    int64_t after = 0;
    for (;;) {
      uint32_t length = 0;
      const int64_t start = volume.FindFreeRun(after, 0, length, 0);
      // Cluster 0 is never free here, so a start of 0 can only mean that no run is left.
      if (start == 0) return runs;
      runs.push_back(start);
      runs.push_back(length);
      after = start + length;
    }
  }

  void CompareWalk() {
    const std::vector<int64_t> a = Walk(*whole_), b = Walk(*windowed_);
    Expect(a.size(), b.size(), "walk: runs");
    // Vectors cannot be streamed into the message, so fixed words stand in for them.
    if (a != b) Expect(std::string("runs"), std::string("other runs"), "walk");
  }

  void CompareSum() {
    const uint64_t sum = whole_->SumOfFreeRuns();
    Expect(sum, windowed_->SumOfFreeRuns(), "sum");
    // And what the walk finds, added up.
    const std::vector<int64_t> runs = Walk(*whole_);
    uint64_t walked = 0;
    for (size_t i = 1; i < runs.size(); i += 2) walked += static_cast<uint64_t>(runs[i]);
    // Both numbers come from the whole volume: the message shows the walk's total first, then
    // SumOfFreeRuns.
    Expect(walked, sum, "sum against the walk");
  }

  static std::vector<int64_t> StartingPositions(Volume& volume) {
    std::vector<int64_t> table;
    int64_t last = 1;
    for (uint32_t k = 0; k < 256 && last != 0; ++k) {
      uint32_t length = 0;
      // A longer run cannot start below the lowest shorter one, so each search resumes just before
      // the last answer: after 500 for 64 clusters, the one for 128 starts from 499.
      last = volume.FindFreeRun(last - 1, 64 * k, length, 0);
      table.push_back(last);
    }
    return table;
  }

  void CompareStartingPositions() {
    if (StartingPositions(*whole_) != StartingPositions(*windowed_))
      Expect(std::string("a table"), std::string("another"), "lowest positions by size");
  }

  void CompareLookups() {
    const int64_t lcn = SomeLcn();
    Expect(whole_->Bits().InUse(lcn), windowed_->Bits().InUse(lcn),
           "InUse(" + std::to_string(lcn) + ")");
    const int64_t limit = lcn + LogUniform(4.0 * static_cast<double>(window_));
    Expect(whole_->Bits().NextInUse(lcn, limit), windowed_->Bits().NextInUse(lcn, limit),
           "NextInUse(" + std::to_string(lcn) + ", " + std::to_string(limit) + ")");
  }

  std::mt19937_64 random_;
  sim::SimVolume* disk_ = nullptr;
  int64_t total_ = 0;
  int64_t window_ = 64;
  std::unique_ptr<Volume> whole_, windowed_;
  std::ostringstream problems_;
  int differences_ = 0;
};

TEST(SearchProperty, WindowsGiveTheAnswersOfTheWholeBitmap) {
  testing::RunPropertySeeds([](uint64_t seed) { return SearchComparison(seed).Compare(); });
}

}  // namespace
}  // namespace kestrel
