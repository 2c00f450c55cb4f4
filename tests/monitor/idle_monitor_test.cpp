// The idle-monitor thread of a Watcher on the simulated workstation: the calls of one
// cycle, the ends of the thread and what they leave behind, and the idle event following
// the disk's activity over simulated time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "monitor_fixture.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sync.h"
#include "watcher/watcher.h"

namespace kestrel {
namespace {

class IdleMonitorTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    AddVolume('C');
    disk = disks().AddDisk("C");
  }

  int Calls(const std::string& prefix) {
    int n = 0;
    for (const std::string& call : disks().comCalls)
      if (call.rfind(prefix, 0) == 0) ++n;
    return n;
  }

  // Records every change of the idle event, polling every 10 ms of simulated time.
  struct Transition {
    uint64_t atMs;
    bool idle;
  };
  os::Handle StartObserver(os::Handle idleEvent, std::vector<Transition>& log, bool& stop) {
    return sim::StartThread(
        [this, idleEvent, &log, &stop] {
          bool last = IsSignalled(idleEvent);
          while (!stop) {
            os::Sleep(10);
            bool now = IsSignalled(idleEvent);
            if (now != last) log.push_back({NowMs(), now});
            last = now;
          }
        },
        "observer");
  }

  int disk = 0;
};

TEST_F(IdleMonitorTest, EmptyInstanceNameEndsAtOnceLeavingTheDiskIdle) {
  Watcher watcher("C:\\", "");
  EXPECT_EQ(Watcher::PerfDiskProc(&watcher), 1u);
  EXPECT_TRUE(disks().comCalls.empty());
  EXPECT_TRUE(IsSignalled(watcher.idleEvent.handle()));
  EXPECT_EQ(NowMs(), 0u);
}

TEST_F(IdleMonitorTest, OneCycleMakesTheCallsInOrder) {
  Watcher watcher("C:\\", "0 C:");
  // A stop already requested is seen in the cycle's 1 ms wait, before any decision.
  watcher.stopEvent.Set();
  watcher.idleEvent.Reset();
  EXPECT_EQ(Watcher::PerfDiskProc(&watcher), 1u);
  const std::vector<std::string> expected = {
      "CoInitializeEx(MTA)",
      "CoCreateInstance(WbemLocator, IWbemLocator)",
      "ConnectServer(\\\\.\\root\\cimv2)",
      "QueryInterface(IWbemServices, IUnknown)",
      "CoSetProxyBlanket(IWbemServices)",
      "CoSetProxyBlanket(IUnknown)",
      "CoCreateInstance(WbemRefresher, IWbemRefresher)",
      "QueryInterface(IWbemRefresher, IWbemConfigureRefresher)",
      "AddObjectByPath(Win32_PerfFormattedData_PerfDisk_PhysicalDisk.Name=\"0 C:\")",
      "QueryInterface(IWbemClassObject, IWbemObjectAccess)",
      "GetPropertyHandle(PercentIdleTime)",
      "Refresh",
      "ReadDWORD(PercentIdleTime)",
      "CoUninitialize",
  };
  EXPECT_EQ(disks().comCalls, expected);
  EXPECT_FALSE(IsSignalled(watcher.idleEvent.handle()));
}

// A whole cycle with either class: the second sample decides; the sampler and the
// refresher go before the pause, the namespace string too, while the locator and the
// connection stay, and COM is left only after the pause (which a stop ends).
TEST_F(IdleMonitorTest, WholeCycleReleasesBeforeThePauseAndLeavesComAfterIt) {
  const std::vector<std::string> opening = {
      "CoInitializeEx(MTA)",
      "CoCreateInstance(WbemLocator, IWbemLocator)",
      "ConnectServer(\\\\.\\root\\cimv2)",
      "QueryInterface(IWbemServices, IUnknown)",
      "CoSetProxyBlanket(IWbemServices)",
      "CoSetProxyBlanket(IUnknown)",
      "CoCreateInstance(WbemRefresher, IWbemRefresher)",
      "QueryInterface(IWbemRefresher, IWbemConfigureRefresher)",
      "AddObjectByPath(Win32_PerfFormattedData_PerfDisk_PhysicalDisk.Name=\"0 C:\")",
  };
  struct Case {
    bool formattedClass;
    std::vector<std::string> rest;
    std::string debug;
  };
  const Case cases[] = {
      {true,
       {"QueryInterface(IWbemClassObject, IWbemObjectAccess)", "GetPropertyHandle(PercentIdleTime)",
        "Refresh", "ReadDWORD(PercentIdleTime)", "Refresh", "ReadDWORD(PercentIdleTime)",
        "CoUninitialize"},
       // Over no time the formatted class gives the disk's state; then 100 twice says
       // nothing more.
       "Disk 0 C: is 100 percent idle\n"},
      {false,
       {"AddObjectByPath(Win32_PerfRawData_PerfDisk_PhysicalDisk.Name=\"0 C:\")",
        "QueryInterface(IWbemClassObject, IWbemObjectAccess)", "GetPropertyHandle(PercentIdleTime)",
        "GetPropertyHandle(PercentIdleTime_Base)", "Refresh", "ReadDWORD(PercentIdleTime)",
        "ReadDWORD(PercentIdleTime_Base)", "Refresh", "ReadDWORD(PercentIdleTime)",
        "ReadDWORD(PercentIdleTime_Base)", "CoUninitialize"},
       // The first raw sample, against zeroes, measures no time.
       "Could not add object. Error code: 0x80041010\nDisk 0 C: is 100 percent idle\n"},
  };
  for (const Case& c : cases) {
    sim::Machine::Reset(1);
    AddVolume('C');
    disks().AddDisk("C");
    disks().formattedClassPresent = c.formattedClass;
    Watcher watcher("C:\\", "0 C:");
    watcher.idleEvent.Reset();
    machine().debugOutput.clear();
    machine().standardOutput.clear();
    os::Handle monitor = Start(Watcher::PerfDiskProc, watcher);

    // An idle disk: the event is set and the pause is one second.
    os::Sleep(500);
    EXPECT_TRUE(IsSignalled(watcher.idleEvent.handle())) << c.formattedClass;
    EXPECT_EQ(disks().liveComObjects, 2) << "only the locator and the connection held";
    EXPECT_EQ(disks().liveBstrs, 0) << "namespace string freed before the pause";
    EXPECT_EQ(disks().comInitializations, 1) << "COM left before the pause";
    EXPECT_EQ(debugOutput(), c.debug);
    EXPECT_EQ(standardOutput(), "");
    ASSERT_TRUE(StopAndJoin(watcher, monitor));

    std::vector<std::string> expected = opening;
    expected.insert(expected.end(), c.rest.begin(), c.rest.end());
    // The stop ends the pause: no next cycle begins.
    EXPECT_EQ(disks().comCalls, expected) << c.formattedClass;
  }
}

// Each of these ends the thread in its first cycle, with everything released, COM left
// and the idle event as it was.
TEST_F(IdleMonitorTest, FailuresThatEndTheThread) {
  struct Case {
    const char* why;
    std::function<void(sim::PhysicalDisks&)> arrange;
    std::string out;
    std::string debug;
  };
  const Case cases[] = {
      {"COM cannot be joined",
       [](sim::PhysicalDisks& d) { d.coInitializeResult = os::kRpcEChangedMode; },
       "Failed to initialize COM library. Error code = 0x80010106\n", ""},
      {"no security on the connection",
       [](sim::PhysicalDisks& d) { d.proxyBlanketFailsOnCall = 1; },
       "Could not set proxy blanket. Error code: 0x80070005\n", ""},
      {"no security on its IUnknown", [](sim::PhysicalDisks& d) { d.proxyBlanketFailsOnCall = 2; },
       "Could not set proxy blanket. Error code: 0x80070005\n", ""},
      {"neither class",
       [](sim::PhysicalDisks& d) {
         d.formattedClassPresent = false;
         d.rawClassPresent = false;
       },
       "",
       "Could not add object. Error code: 0x80041010\n"
       "Could not add object. Error code: 0x80041010\n"
       "Did not retrieve the object\n"},
      {"objects without object access", [](sim::PhysicalDisks& d) { d.objectAccessMissing = true; },
       "", "Did not retrieve the object\n"},
      {"no refresher class (as under Wine)",
       [](sim::PhysicalDisks& d) { d.refresherRegistered = false; }, "",
       "Caught exception in Watcher::PerfDiskProc"},
      {"no locator class", [](sim::PhysicalDisks& d) { d.locatorRegistered = false; }, "",
       "Caught exception in Watcher::PerfDiskProc"},
  };
  for (bool idleBefore : {true, false}) {
    for (const Case& c : cases) {
      sim::Machine::Reset(1);
      AddVolume('C');
      disks().AddDisk("C");
      c.arrange(disks());
      Watcher watcher("C:\\", "0 C:");
      machine().debugOutput.clear();
      machine().standardOutput.clear();
      if (!idleBefore) watcher.idleEvent.Reset();

      EXPECT_EQ(Watcher::PerfDiskProc(&watcher), 1u) << c.why;
      EXPECT_EQ(standardOutput(), c.out) << c.why;
      EXPECT_EQ(debugOutput(), c.debug) << c.why;
      EXPECT_EQ(IsSignalled(watcher.idleEvent.handle()), idleBefore) << c.why;
      EXPECT_EQ(disks().liveComObjects, 0) << c.why;
      EXPECT_EQ(disks().liveBstrs, 0) << c.why;
      EXPECT_EQ(disks().comInitializations, 0) << c.why;
      EXPECT_TRUE(disks().comMisuses.empty()) << c.why;
    }
  }
}

TEST_F(IdleMonitorTest, IdleEventFollowsTheDiskWithinOneCycle) {
  Watcher watcher("C:\\", "0 C:");
  std::vector<Transition> log;
  bool stopObserver = false;
  os::Handle observer = StartObserver(watcher.idleEvent.handle(), log, stopObserver);
  os::Handle monitor = Start(Watcher::PerfDiskProc, watcher);

  os::Sleep(10000);
  EXPECT_TRUE(IsSignalled(watcher.idleEvent.handle()));
  EXPECT_TRUE(log.empty());

  // A program works the disk for a minute.
  const uint64_t busyFrom = NowMs();
  os::Handle program = sim::StartThread(
      [this] {
        disks().BeginIo(disk);
        os::Sleep(60000);
        disks().EndIo(disk);
      },
      "program");
  os::Sleep(70000);

  ASSERT_EQ(log.size(), 2u);
  // An idle disk is looked at every second; a busy one every five.
  EXPECT_FALSE(log[0].idle);
  EXPECT_GT(log[0].atMs, busyFrom);
  EXPECT_LE(log[0].atMs, busyFrom + 1000 + 20);
  EXPECT_TRUE(log[1].idle);
  EXPECT_GT(log[1].atMs, busyFrom + 60000);
  EXPECT_LE(log[1].atMs, busyFrom + 60000 + 5000 + 20);

  EXPECT_TRUE(StopAndJoin(watcher, monitor));
  stopObserver = true;
  os::WaitForSingleObject(observer, os::kInfinite);
  os::CloseHandle(observer);
  os::CloseHandle(program);
}

TEST_F(IdleMonitorTest, StopDuringThePauseEndsTheThreadAtOnce) {
  disks().MarkBusy(disk, 3600000);
  Watcher watcher("C:\\", "0 C:");
  os::Handle monitor = Start(Watcher::PerfDiskProc, watcher);
  // The first cycle measures a busy disk at 1 ms and pauses five seconds.
  os::Sleep(100);
  EXPECT_FALSE(IsSignalled(watcher.idleEvent.handle()));
  watcher.stopEvent.Set();
  ASSERT_EQ(os::WaitForSingleObject(monitor, 10000), os::kWaitObject0);
  EXPECT_LE(NowMs(), 100u + 2);
  EXPECT_EQ(Calls("CoInitializeEx"), 1);
  EXPECT_EQ(disks().comInitializations, 0) << "COM left on the way out";
  os::CloseHandle(monitor);
}

TEST_F(IdleMonitorTest, FormattedClassMissingFallsBackToTheRawClassEveryCycle) {
  disks().formattedClassPresent = false;
  Watcher watcher("C:\\", "0 C:");
  os::Handle monitor = Start(Watcher::PerfDiskProc, watcher);
  os::Sleep(5000);
  EXPECT_TRUE(IsSignalled(watcher.idleEvent.handle()));
  disks().MarkBusy(disk, 20000);
  os::Sleep(3000);
  EXPECT_FALSE(IsSignalled(watcher.idleEvent.handle()));
  os::Sleep(30000);
  EXPECT_TRUE(IsSignalled(watcher.idleEvent.handle()));
  ASSERT_TRUE(StopAndJoin(watcher, monitor));

  const int cycles = Calls("CoInitializeEx");
  EXPECT_GT(cycles, 10);
  EXPECT_EQ(Calls("AddObjectByPath(Win32_PerfFormattedData"), cycles);
  EXPECT_EQ(Calls("AddObjectByPath(Win32_PerfRawData"), cycles);
  EXPECT_EQ(Count(debugOutput(), "Could not add object. Error code: 0x80041010\n"), cycles);
}

// Counters declared as 64-bit properties, through the class each cycle ends up with: the
// idle event still follows the disk, and a busy disk is never taken for an idle one.
TEST_F(IdleMonitorTest, SixtyFourBitCountersOfEitherClassFollowTheDisk) {
  for (const bool formattedClass : {true, false}) {
    SCOPED_TRACE(formattedClass ? "formatted" : "raw");
    sim::Machine::Reset(1);
    AddVolume('C');
    disks().AddDisk("C");
    disks().formattedClassPresent = formattedClass;
    disks().formattedCountersAre64Bit = true;
    disks().rawCountersAre64Bit = true;
    os::Sleep(600000);  // the tick counts have outgrown 32 bits
    Watcher watcher("C:\\", "0 C:");
    os::Handle monitor = Start(Watcher::PerfDiskProc, watcher);
    os::Sleep(5000);
    EXPECT_TRUE(IsSignalled(watcher.idleEvent.handle()));
    disks().MarkBusy(0, 20000);
    os::Sleep(3000);
    EXPECT_FALSE(IsSignalled(watcher.idleEvent.handle()));
    os::Sleep(30000);
    EXPECT_TRUE(IsSignalled(watcher.idleEvent.handle()));
    ASSERT_TRUE(StopAndJoin(watcher, monitor));
    EXPECT_EQ(Calls("ReadDWORD"), 0);
    EXPECT_GT(Calls("ReadQWORD"), 10);
  }
}

TEST_F(IdleMonitorTest, FailedConnectionIsRetriedQuietlyAndStillHonoursAStop) {
  disks().connectResult = os::kEAccessDenied;
  Watcher watcher("C:\\", "0 C:");
  watcher.idleEvent.Reset();
  machine().debugOutput.clear();
  machine().standardOutput.clear();
  os::Handle monitor = Start(Watcher::PerfDiskProc, watcher);
  os::Sleep(10000);
  const int tries = Calls("ConnectServer");
  EXPECT_GE(tries, 9);
  EXPECT_LE(tries, 11);
  EXPECT_EQ(debugOutput(), "");
  EXPECT_EQ(standardOutput(), "");
  EXPECT_FALSE(IsSignalled(watcher.idleEvent.handle()));
  // Without a stop check on this path a Watcher of such a machine could never be deleted.
  EXPECT_TRUE(StopAndJoin(watcher, monitor, 1100));
}

TEST_F(IdleMonitorTest, ConnectionThatComesBackIsUsed) {
  disks().connectResult = os::kEAccessDenied;
  disks().MarkBusy(disk, 3600000);
  Watcher watcher("C:\\", "0 C:");
  os::Handle monitor = Start(Watcher::PerfDiskProc, watcher);
  os::Sleep(5000);
  EXPECT_TRUE(IsSignalled(watcher.idleEvent.handle()));  // nothing measured yet
  disks().connectResult = os::kSOk;
  os::Sleep(2000);
  EXPECT_FALSE(IsSignalled(watcher.idleEvent.handle()));
  EXPECT_TRUE(StopAndJoin(watcher, monitor));
}

}  // namespace
}  // namespace kestrel
