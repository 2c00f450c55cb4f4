// The free-space searches on volumes of 2^28, 2^30 and 2^32 clusters (1, 4 and 16 TiB at
// 4 KiB) with fragmented free space, each timed against a cluster-at-a-time walk of the same
// search in the same run, and against one plain pass over the bitmap's bytes (the memory
// floor). The engine holds such a bitmap one window at a time, so its searches include the
// reading of every window they reach; the same searches on the whole bitmap held at once
// are timed too. Prints the most heap the engine holds for one watched drive, and counts
// the heap allocations of an extent query. Prints its results; it asserts nothing about
// timing.
//
// Usage: kestrel_bench [seed] [largest size as a power of two, 28 to 32]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <vector>

#include "defrag/volume.h"
#include "platform/files.h"
#include "platform/fsctl.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"

// Every heap allocation of the process is counted, so that a stretch of code can be shown
// to allocate nothing, and the bytes held are followed with their peak.
namespace {
std::atomic<uint64_t> allocations{0};
std::atomic<int64_t> heldBytes{0};
std::atomic<int64_t> peakBytes{0};
// Each block carries its size in front, in a header that keeps the alignment new gives.
constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t size, bool nothrow) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  std::memcpy(block, &size, sizeof size);
  const int64_t held = heldBytes.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t peak = peakBytes.load();
  while (held > peak && !peakBytes.compare_exchange_weak(peak, held)) {
  }
  return block + kHeader;
}
void Release(void* p) {
  if (!p) return;
  unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  heldBytes.fetch_sub(static_cast<int64_t>(size));
  std::free(block);
}
}  // namespace
void* operator new(size_t size) { return Allocate(size, false); }
void* operator new[](size_t size) { return Allocate(size, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace kestrel {
namespace {

// Every timing is the best of as many runs (fewer on the largest volumes, where one
// cluster-at-a-time walk takes seconds), so that noise on a busy machine favours neither
// side of a ratio.
int Repetitions(int64_t clusters) { return clusters <= (int64_t{1} << 28) ? 5 : 3; }

// A Volume on C: built while the window has the given size.
std::unique_ptr<Volume> VolumeWithWindow(int64_t windowClusters) {
  const int64_t saved = Volume::bitmapWindowClusters;
  Volume::bitmapWindowClusters = windowClusters;
  auto volume = std::make_unique<Volume>("C:\\");
  Volume::bitmapWindowClusters = saved;
  return volume;
}

// The searches as a cluster-at-a-time walk over a Volume's bitmap held whole.
class ReferenceSearch {
 public:
  explicit ReferenceSearch(const Volume& volume)
      : bits_(volume.bitmapBuffer.get() + os::kBitmapHeaderSize), total_(volume.totalClusters()) {}

  bool InUse(int64_t lcn) const {
    return lcn >= 0 && lcn < total_ && ((bits_[lcn >> 3] >> (lcn & 7)) & 1);
  }

  int64_t FindFreeRun(int64_t after, uint32_t minLength, uint32_t& runLength, int64_t limit) const {
    int64_t pos = after + 1;
    if (limit == 0) limit = total_;
    while (pos < limit) {
      while (pos < limit && InUse(pos)) ++pos;
      runLength = 0;
      if (pos >= limit) return 0;
      const int64_t start = pos;
      while (!InUse(pos)) {
        ++runLength;
        ++pos;
        if (pos >= limit) {
          if (runLength >= minLength) return start;
          runLength = 0;
          return 0;
        }
      }
      if (runLength >= minLength) return start;
    }
    runLength = 0;
    return 0;
  }

  int64_t FindBiggestFreeSpace(uint32_t& length) const {
    int64_t best = 0;
    for (int64_t after = 1;;) {
      uint32_t runLength = 0;
      const int64_t start = FindFreeRun(after, 1, runLength, 0);
      if (start == 0) break;
      if (runLength > length) {
        best = start;
        length = runLength;
      }
      after = start + runLength;
    }
    if (best == 0) length = 0;
    return best;
  }

 private:
  const unsigned char* bits_;
  int64_t total_;
};

// What each search computes; compared between the two implementations.
struct Outcome {
  uint64_t value = 0;
  uint64_t detail = 0;
  bool operator==(const Outcome&) const = default;
};

// The drive-values walk: every free run in LCN order.
template <typename Searcher>
Outcome WalkFreeRuns(Searcher& searcher) {
  Outcome outcome;
  int64_t after = 0;
  for (;;) {
    uint32_t length = 0;
    const int64_t start = searcher.FindFreeRun(after, 0, length, 0);
    if (start == 0) break;
    outcome.value += length;
    ++outcome.detail;
    after = start + length;
  }
  return outcome;
}

template <typename Searcher>
Outcome BiggestFreeSpace(Searcher& searcher) {
  uint32_t length = 0;
  const int64_t start = searcher.FindBiggestFreeSpace(length);
  return {static_cast<uint64_t>(start), length};
}

// The worker's table of lowest positions by size class.
template <typename Searcher>
Outcome StartingPositions(Searcher& searcher) {
  Outcome outcome;
  int64_t last = 1;
  for (uint32_t k = 0; k < 256; ++k) {
    uint32_t length = 0;
    last = searcher.FindFreeRun(last - 1, 64 * k, length, 0);
    if (last == 0) break;
    outcome.value = outcome.value * 31 + static_cast<uint64_t>(last);
    ++outcome.detail;
  }
  return outcome;
}

// The memory floor: one pass over the bitmap's bytes, counting free clusters with the
// processor's own population count where it has one.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt")))
#endif
uint64_t
CountFreeClusters(const Volume& volume) {
  // The Volume holds the whole bitmap.
  const unsigned char* bits = volume.bitmapBuffer.get() + os::kBitmapHeaderSize;
  const int64_t words = volume.totalClusters() / 64;
  uint64_t used = 0;
  for (int64_t i = 0; i < words; ++i) {
    uint64_t word;
    std::memcpy(&word, bits + i * 8, sizeof word);
    used += static_cast<uint64_t>(__builtin_popcountll(word));
  }
  return static_cast<uint64_t>(words * 64) - used;
}

// The processor time of the calling thread: unlike the wall clock it does not count the
// time other programs of a busy machine take from this one.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename F>
double BestSeconds(int repetitions, F&& run) {
  double best = 1e30;
  for (int i = 0; i < repetitions; ++i) {
    const double start = ThreadSeconds();
    run();
    best = std::min(best, ThreadSeconds() - start);
  }
  return best;
}

// How the clusters are laid out: used runs (files) and free gaps alternate from the end of
// the boot clusters on, their lengths log-uniform up to the given maxima; one gap in a
// thousand is a big hole of up to 65536 clusters.
struct Profile {
  const char* name;
  double longestUsed;
  double longestGap;
};

void Fragment(sim::SimVolume& disk, uint64_t seed, const Profile& profile, int64_t clusters) {
  std::mt19937_64 random(seed);
  auto logUniform = [&](double top) {
    return static_cast<int64_t>(
        std::exp(std::uniform_real_distribution<double>(0, std::log(top))(random)));
  };
  int64_t lcn = 16;
  while (lcn < clusters) {
    const int64_t used = std::min(logUniform(profile.longestUsed), clusters - lcn);
    disk.AllocateClusters(lcn, used);
    lcn += used;
    lcn += random() % 1000 == 0 ? logUniform(65536) : logUniform(profile.longestGap);
  }
}

double MiB(int64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

void MeasureSearches(uint64_t seed, const Profile& profile, int64_t clusters) {
  sim::Machine& machine = sim::Machine::Reset(seed);
  sim::VolumeConfig config;
  config.letter = 'C';
  config.totalClusters = clusters;
  config.storeContent = false;
  config.mftZoneStart = clusters / 1024;
  config.mftZoneEnd = config.mftZoneStart + clusters / 8 - 1;
  Fragment(machine.fileSystem().AddVolume(config), seed, profile, clusters);
  const int repetitions = Repetitions(clusters);

  // The whole bitmap at once, as a reference for the answers and the timings.
  std::unique_ptr<Volume> whole = VolumeWithWindow(clusters + 64);
  const ReferenceSearch reference(*whole);

  // The engine as it runs: the worker's volume, and the drive values' volume that is built
  // for each count while the worker's exists.
  const int64_t before = heldBytes.load();
  peakBytes.store(before);
  std::unique_ptr<Volume> volume = std::make_unique<Volume>("C:\\");
  const Outcome walk = WalkFreeRuns(*volume);
  std::printf("%s, %lld clusters: %llu free outside the MFT zone (%.1f%%) in %llu runs\n",
              profile.name, static_cast<long long>(clusters),
              static_cast<unsigned long long>(walk.value),
              100.0 * static_cast<double>(walk.value) / static_cast<double>(clusters),
              static_cast<unsigned long long>(walk.detail));

  volatile uint64_t sink = 0;
  const double floor = BestSeconds(repetitions, [&] { sink = sink + CountFreeClusters(*whole); });
  std::printf("  %-32s %9.2f ms\n", "plain pass (count free clusters)", floor * 1e3);
  std::printf("  %-32s %12s %12s %9s %8s   %s\n", "", "in windows", "reference", "speed-up",
              "vs floor", "held whole: time, vs floor");

  struct Search {
    const char* name;
    Outcome (*fast)(Volume&);
    Outcome (*slow)(const ReferenceSearch&);
  } searches[] = {
      {"walk of all free runs", [](Volume& v) { return WalkFreeRuns(v); },
       [](const ReferenceSearch& r) { return WalkFreeRuns(r); }},
      {"FindBiggestFreeSpace", [](Volume& v) { return BiggestFreeSpace(v); },
       [](const ReferenceSearch& r) { return BiggestFreeSpace(r); }},
      {"lowest positions by size (256)", [](Volume& v) { return StartingPositions(v); },
       [](const ReferenceSearch& r) { return StartingPositions(r); }},
  };
  for (const Search& search : searches) {
    Outcome fastOutcome, slowOutcome, wholeOutcome;
    const double fast = BestSeconds(repetitions, [&] { fastOutcome = search.fast(*volume); });
    const double slow = BestSeconds(repetitions, [&] { slowOutcome = search.slow(reference); });
    const double held = BestSeconds(repetitions, [&] { wholeOutcome = search.fast(*whole); });
    std::printf(
        "  %-32s %9.2f ms %9.1f ms %8.1fx %7.2fx   %9.2f ms %6.2fx%s\n", search.name, fast * 1e3,
        slow * 1e3, slow / fast, fast / floor, held * 1e3, held / floor,
        fastOutcome == slowOutcome && wholeOutcome == slowOutcome ? "" : "  RESULTS DIFFER");
  }
  {
    // The drive values' count, on a Volume of its own built for it as the thread does.
    Volume driveValues("C:\\");
    uint64_t sum = 0;
    const double count = BestSeconds(repetitions, [&] { sum = driveValues.SumOfFreeRuns(); });
    std::printf("  %-32s %9.2f ms %34.2fx%s\n", "drive values' count", count * 1e3, count / floor,
                sum == walk.value ? "" : "  RESULTS DIFFER");
  }
  volume.reset();
  std::printf(
      "  the engine's peak heap for one watched drive: %.2f MiB (the whole bitmap: %.0f MiB)\n\n",
      MiB(peakBytes.load() - before), MiB(clusters / 8));
}

// Extent queries write into the Volume's own buffer: no allocation in the engine.
void CountExtentQueryAllocations() {
  sim::Machine& machine = sim::Machine::Reset(1);
  sim::VolumeConfig config;
  config.letter = 'C';
  sim::SimVolume& disk = machine.fileSystem().AddVolume(config);
  std::vector<sim::Extent> extents;
  for (int64_t i = 0; i < 6000; ++i) extents.push_back({i, 1, 100 + 3 * i});
  disk.CreateFileWithExtents("fragmented.dat", extents);
  Volume volume("C:\\");
  os::Handle file = volume.OpenFileForQuery("C:\\fragmented.dat");
  bool virtualRuns = false;
  int64_t firstLcn = 0;
  // The simulated volume counts calls by control code: its first call of a kind adds an
  // entry to that table. One query first, so that only the engine's own calls are counted.
  volume.CountFragments(file);
  const uint64_t before = allocations.load();
  const int32_t fragments = volume.CountFragments(file);
  const int32_t length = volume.GetClusterLength(file, virtualRuns, firstLcn);
  const int32_t allocated = volume.GetAllocatedClusters(file, virtualRuns, firstLcn);
  const uint64_t byHandle = allocations.load() - before;
  os::CloseHandle(file);
  std::printf(
      "extent queries of a %d-fragment file (%d clusters, %d allocated): %llu heap "
      "allocations\n",
      fragments, length, allocated, static_cast<unsigned long long>(byHandle));
}

int Run(uint64_t seed, int largest) {
  const Profile profiles[] = {
      {"moderately fragmented free space", 65536, 8192},
      {"heavily fragmented free space", 2048, 1024},
  };
  std::printf(
      "Free-space searches; reference: the same search one cluster at a time.\n"
      "Goals: speed-up at least 20x, within 3x of the plain pass, at most 16 MiB held.\n\n");
  for (int power = 28; power <= largest; power += 2)
    for (const Profile& profile : profiles) MeasureSearches(seed, profile, int64_t{1} << power);
  CountExtentQueryAllocations();
  return 0;
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
  const int largest = argc > 2 ? std::atoi(argv[2]) : 32;
  return kestrel::Run(argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1, largest < 28   ? 28
                                                                          : largest > 32 ? 32
                                                                                         : largest);
}
