// The free-space searches on a 1 TiB volume (2^28 clusters of 4 KiB) with fragmented free
// space, each timed against a cluster-at-a-time walk of the same search in the same run, and
// against one plain pass over the bitmap's bytes (the memory floor). Also counts the heap
// allocations of an extent query. Prints its results; it asserts nothing about timing.
//
// Usage: kestrel_bench [seed]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "defrag/volume.h"
#include "platform/files.h"
#include "platform/fsctl.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"

// Every heap allocation of the process is counted, so that a stretch of code can be shown
// to allocate nothing.
namespace {
std::atomic<uint64_t> allocations{0};
}
void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace kestrel {
namespace {

constexpr int64_t kClusters = int64_t{1} << 28;
// Every timing is the best of as many runs, so that noise on a busy machine favours neither
// side of a ratio.
constexpr int kRepetitions = 5;

// The searches as a cluster-at-a-time walk over the same cached bitmap.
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

template <typename F>
double BestSeconds(int repetitions, F&& run) {
  double best = 1e30;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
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

void Fragment(sim::SimVolume& disk, uint64_t seed, const Profile& profile) {
  std::mt19937_64 random(seed);
  auto logUniform = [&](double top) {
    return static_cast<int64_t>(
        std::exp(std::uniform_real_distribution<double>(0, std::log(top))(random)));
  };
  int64_t lcn = 16;
  while (lcn < kClusters) {
    const int64_t used = std::min(logUniform(profile.longestUsed), kClusters - lcn);
    disk.AllocateClusters(lcn, used);
    lcn += used;
    lcn += random() % 1000 == 0 ? logUniform(65536) : logUniform(profile.longestGap);
  }
}

void Report(const char* name, double fast, double reference, double floor, bool agree) {
  std::printf("  %-34s %9.2f ms  reference %9.1f ms  speed-up %6.1fx  vs floor %5.2fx%s\n", name,
              fast * 1e3, reference * 1e3, reference / fast, fast / floor,
              agree ? "" : "  RESULTS DIFFER");
}

void MeasureSearches(uint64_t seed, const Profile& profile) {
  sim::Machine& machine = sim::Machine::Reset(seed);
  sim::VolumeConfig config;
  config.letter = 'C';
  config.totalClusters = kClusters;
  config.storeContent = false;
  config.mftZoneStart = kClusters / 1024;
  config.mftZoneEnd = config.mftZoneStart + kClusters / 8 - 1;
  Fragment(machine.fileSystem().AddVolume(config), seed, profile);

  Volume volume("C:\\");
  volume.ReadBitmap();
  const ReferenceSearch reference(volume);
  const Outcome walk = WalkFreeRuns(volume);
  std::printf("%s: %lld clusters, %llu free outside the MFT zone (%.1f%%) in %llu runs\n",
              profile.name, static_cast<long long>(kClusters),
              static_cast<unsigned long long>(walk.value),
              100.0 * static_cast<double>(walk.value) / static_cast<double>(kClusters),
              static_cast<unsigned long long>(walk.detail));

  volatile uint64_t sink = 0;
  const double floor = BestSeconds(kRepetitions, [&] { sink = sink + CountFreeClusters(volume); });
  std::printf("  %-34s %9.2f ms\n", "plain pass (count free clusters)", floor * 1e3);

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
    Outcome fastOutcome, slowOutcome;
    const double fast = BestSeconds(kRepetitions, [&] { fastOutcome = search.fast(volume); });
    const double slow = BestSeconds(kRepetitions, [&] { slowOutcome = search.slow(reference); });
    Report(search.name, fast, slow, floor, fastOutcome == slowOutcome);
  }
  std::printf("\n");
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

int Run(uint64_t seed) {
  const Profile profiles[] = {
      {"moderately fragmented free space", 65536, 8192},
      {"heavily fragmented free space", 2048, 1024},
  };
  std::printf(
      "Free-space searches on a 1 TiB volume; reference: the same search one cluster at a "
      "time.\nGoals: speed-up at least 20x, within 3x of the plain pass.\n\n");
  for (const Profile& profile : profiles) MeasureSearches(seed, profile);
  CountExtentQueryAllocations();
  return 0;
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
  return kestrel::Run(argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1);
}
