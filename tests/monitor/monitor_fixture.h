// A fresh simulated workstation for the monitor tests, with helpers to build drives and
// Watchers and to run a monitor thread; every test also checks that no COM object, BSTR
// or COM apartment was left behind and that every COM call had the expected arguments.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/types.h"
#include "watcher/watcher.h"

namespace kestrel {

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The simulation seed the machine is built with.
  virtual uint64_t Seed() const { return 1; }
  void TearDown() override;

  // Always the current machine: some tests build a fresh one of their own.
  sim::Machine& machine() { return sim::Machine::Current(); }
  sim::PhysicalDisks& disks() { return sim::PhysicalDisks::Current(); }
  const std::string& debugOutput() { return machine().debugOutput; }
  const std::string& standardOutput() { return machine().standardOutput; }

  // An NTFS volume of `clusters` clusters.
  sim::SimVolume& AddVolume(char letter, int64_t clusters = 8192);

  // Starts a thread procedure of `watcher` on its own simulated thread.
  static os::Handle Start(unsigned(KESTREL_WINAPI* proc)(void*), Watcher& watcher);
  // Sets the stop event and waits for the thread to end; false if it did not within
  // `milliseconds` of simulated time.
  static bool StopAndJoin(Watcher& watcher, os::Handle thread, uint32_t milliseconds = 10000);
  // Whether the thread has ended.
  static bool HasEnded(os::Handle thread);
  static bool IsSignalled(os::Handle event);
  static int Count(const std::string& text, const std::string& what);
  uint64_t NowMs();
};

}  // namespace kestrel
