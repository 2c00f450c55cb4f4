// The main window reads a Watcher's counters from its own thread, without a lock, while the
// Watcher's threads write them. Here a real thread outside the simulation polls them as the
// window's timers do, while the Watcher works on simulated time; the thread sanitizer build
// checks every one of those reads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/sync.h"
#include "tests/watcher/watcher_support.h"

namespace kestrel::testing {
namespace {

constexpr int64_t kClusters = 8192;

struct Reading {
  int32_t filesLeft = 0;
  int32_t fragmentsSaved = 0;
  int32_t largestFragmentSaved = 0;
  int32_t freeClusters = 0;
  int32_t totalClusters = 0;
};

Reading Read(Watcher& watcher) {
  Reading r;
  r.filesLeft = watcher.filesLeft.load(std::memory_order_relaxed);
  r.fragmentsSaved = watcher.fragmentsSaved.load(std::memory_order_relaxed);
  r.largestFragmentSaved = watcher.largestFragmentSaved.load(std::memory_order_relaxed);
  r.freeClusters = watcher.freeClusters.load(std::memory_order_relaxed);
  r.totalClusters = watcher.GetTotalClusters();
  return r;
}

TEST(WindowReadsCounters, WhileTheWatcherWorksOnSimulatedTime) {
  std::atomic<Watcher*> shown{nullptr};
  std::atomic<bool> closing{false};
  std::vector<std::string> oddities;
  Reading last;
  long reads = 0;
  // A real OS thread of its own, while every simulated thread runs on this test's thread:
  // the two really run side by side. It reads only the counters, and makes no platform call.
  std::thread window([&] {
    for (bool more = true; more;) {
      more = !closing.load(std::memory_order_acquire);
      Watcher* watcher = shown.load(std::memory_order_acquire);
      if (watcher == nullptr) continue;
      const Reading r = Read(*watcher);
      ++reads;
      if (r.filesLeft < 0) oddities.push_back("filesLeft " + std::to_string(r.filesLeft));
      if (r.fragmentsSaved < 0)
        oddities.push_back("fragmentsSaved " + std::to_string(r.fragmentsSaved));
      if (r.largestFragmentSaved < 0)
        oddities.push_back("largestFragmentSaved " + std::to_string(r.largestFragmentSaved));
      if (r.freeClusters < 0 || r.freeClusters > kClusters)
        oddities.push_back("freeClusters " + std::to_string(r.freeClusters));
      if (r.totalClusters != 0 && r.totalClusters != kClusters)
        oddities.push_back("GetTotalClusters " + std::to_string(r.totalClusters));
      last = r;
      std::this_thread::yield();
    }
  });

  sim::Machine::Reset(61);
  SCOPED_TRACE(sim::SeedNote());
  sim::SimVolume& volume = AddDrive('C', kClusters);
  auto watcher = std::make_unique<Watcher>("C", "");
  shown.store(watcher.get(), std::memory_order_release);
  watcher->StartThreads();
  for (int i = 0; i < 6; ++i) {
    WriteFragmentedFile(volume, "file" + std::to_string(i) + ".dat", 4, 20, 2000 + 400 * i);
    os::Sleep(60000);
  }
  os::Sleep(10 * 60000);  // every file settled and worked on, two free-space counts since

  closing.store(true, std::memory_order_release);
  window.join();
  const Reading now = Read(*watcher);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(oddities, std::vector<std::string>{});
  // The window's last look saw what the Watcher holds now.
  EXPECT_EQ(last.filesLeft, now.filesLeft);
  EXPECT_EQ(last.fragmentsSaved, now.fragmentsSaved);
  EXPECT_EQ(last.largestFragmentSaved, now.largestFragmentSaved);
  EXPECT_EQ(last.freeClusters, now.freeClusters);
  EXPECT_EQ(last.totalClusters, now.totalClusters);
  // And the Watcher did work meanwhile.
  // The last file waits for a later change to wake the worker once it has settled.
  EXPECT_LE(now.filesLeft, 1);
  EXPECT_GT(now.fragmentsSaved, 0);
  EXPECT_GT(now.freeClusters, 0);
  EXPECT_EQ(now.totalClusters, kClusters);
  watcher.reset();
  EXPECT_EQ(sim::LiveThreadCount(), 0u);
}

}  // namespace
}  // namespace kestrel::testing
