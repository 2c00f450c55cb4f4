/*
 * Each test starts on a newly reset simulated machine and ends with a check of its COM and BSTR
 * counts, while the helpers between act on that same current machine through its simulated waits.
 */
#include "monitor_fixture.h"

#include "platform/files.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sync.h"
#include "platform/threads.h"

namespace kestrel {

void MonitorTest::SetUp() { sim::Machine::Reset(Seed()); }

// Derived fixtures release their COM sessions, Watchers and programs before calling this, or the
// counts would still include them.
void MonitorTest::TearDown() {
  sim::PhysicalDisks& d = disks();
  EXPECT_EQ(d.liveComObjects, 0) << "COM objects left unreleased";
  EXPECT_EQ(d.liveBstrs, 0) << "BSTRs left unfreed";
  EXPECT_EQ(d.comInitializations, 0) << "COM joined and not left";
  for (const std::string& misuse : d.comMisuses) ADD_FAILURE() << misuse;
}

sim::SimVolume& MonitorTest::AddVolume(char letter, int64_t clusters) {
  sim::VolumeConfig config;
  config.letter = letter;
  config.totalClusters = clusters;
  return machine().fileSystem().AddVolume(config);
}

os::Handle MonitorTest::Start(unsigned(KESTREL_WINAPI* proc)(void*), Watcher& watcher) {
  return os::BeginThreadEx(proc, &watcher);
}

bool MonitorTest::StopAndJoin(Watcher& watcher, os::Handle thread, uint32_t milliseconds) {
  watcher.stopEvent.Set();
  const bool ended = os::WaitForSingleObject(thread, milliseconds) == os::kWaitObject0;
  // On a timeout the handle stays open and remains the caller's; after true it must not be used
  // again.
  if (ended) os::CloseHandle(thread);
  return ended;
}

bool MonitorTest::HasEnded(os::Handle thread) {
  return os::WaitForSingleObject(thread, 0) == os::kWaitObject0;
}

bool MonitorTest::IsSignalled(os::Handle event) {
  return os::WaitForSingleObject(event, 0) == os::kWaitObject0;
}

int MonitorTest::Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

uint64_t MonitorTest::NowMs() { return machine().kernel().NowMs(); }

}  // namespace kestrel
