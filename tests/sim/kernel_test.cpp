// The simulated kernel's scheduling: determinism, the clock, deadlocks, machine resets.
#include "platform/sim/kernel/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/process.h"
#include "platform/sim/desktop/person.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"
#include "platform/sim/registry/registry.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sync.h"
#include "platform/threads.h"

namespace kestrel::sim {
namespace {

uint64_t Now() { return Machine::Current().kernel().NowMs(); }

void Join(os::Handle thread) {
  ASSERT_EQ(os::WaitForSingleObject(thread, os::kInfinite), os::kWaitObject0);
  os::CloseHandle(thread);
}

// Three workers share a semaphore, an auto-reset event and a critical section; each
// records what it saw and when. The trace captures the interleaving.
std::vector<std::string> RunScenario(uint64_t seed) {
  Machine::Reset(seed);
  std::vector<std::string> trace;
  os::Handle semaphore = os::CreateSemaphoreA(0, 100, nullptr);
  os::Handle event = os::CreateEventA(false, false, nullptr);
  os::CriticalSection lock;
  os::InitializeCriticalSection(&lock);
  std::vector<os::Handle> threads;
  for (int w = 0; w < 3; ++w) {
    threads.push_back(StartThread(
        [&, w] {
          for (int i = 0; i < 6; ++i) {
            os::Handle both[2] = {semaphore, event};
            uint32_t r = os::WaitForMultipleObjects(2, both, false, 700 + 300 * w);
            os::EnterCriticalSection(&lock);
            trace.push_back(Format("w%d i%d r%x t%I64u", w, i, r, Now()));
            os::LeaveCriticalSection(&lock);
            os::ReleaseSemaphore(semaphore, 1, nullptr);
            if (i % 2 == w % 2) os::SetEvent(event);
          }
        },
        Format("worker %d", w)));
  }
  for (int i = 0; i < 4; ++i) {
    os::Sleep(500);
    trace.push_back(Format("main t%I64u", Now()));
    os::ReleaseSemaphore(semaphore, 2, nullptr);
  }
  for (os::Handle t : threads) Join(t);
  os::DeleteCriticalSection(&lock);
  os::CloseHandle(semaphore);
  os::CloseHandle(event);
  return trace;
}

TEST(Scheduling, SameSeedReplaysTheRunAndSeedsChangeTheInterleaving) {
  std::set<std::vector<std::string>> distinct;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(Format("seed %I64u", seed));
    std::vector<std::string> first = RunScenario(seed);
    EXPECT_EQ(first.size(), 3u * 6u + 4u);
    EXPECT_EQ(RunScenario(seed), first);
    distinct.insert(first);
  }
  EXPECT_GT(distinct.size(), 3u);
}

TEST(Scheduling, ClockJumpsToTheEarliestDeadlineOnlyWhenAllAreBlocked) {
  Machine& machine = Machine::Reset(3);
  std::vector<uint64_t> wakes;
  os::Handle never = os::CreateEventA(true, false, nullptr);
  os::Handle sleeper = StartThread([&] {
    for (int i = 0; i < 5; ++i) {
      os::Sleep(1000);
      wakes.push_back(Now());
    }
  });
  os::Handle waiter = StartThread([&] {
    EXPECT_EQ(os::WaitForSingleObject(never, 2500), os::kWaitTimeout);
    wakes.push_back(Now());
  });
  os::Sleep(3600000);
  EXPECT_EQ(Now(), 3600000u);
  EXPECT_EQ(os::GetTickCount(), 3600000u);
  EXPECT_EQ(os::CurrentTime(), machine.bootTime + 3600);
  EXPECT_EQ(wakes, (std::vector<uint64_t>{1000, 2000, 2500, 3000, 4000, 5000}));
  Join(sleeper);
  Join(waiter);
  EXPECT_EQ(Now(), 3600000u);  // joining ended threads takes no time
}

TEST(Scheduling, TheTestThreadAloneSleepsAtOnce) {
  Machine::Reset(1);
  os::Sleep(86400000);
  os::Sleep(0);
  EXPECT_EQ(Now(), 86400000u);
  os::Handle event = os::CreateEventA(false, false, nullptr);
  EXPECT_EQ(os::WaitForSingleObject(event, 250), os::kWaitTimeout);
  EXPECT_EQ(Now(), 86400250u);
  os::CloseHandle(event);
}

TEST(Scheduling, IdlePriorityThreadRunsMostlyWhenOthersAreBlocked) {
  Machine::Reset(11);
  int idleSteps = 0, busyDone = 0;
  bool stop = false;
  os::Handle event = os::CreateEventA(true, false, nullptr);
  os::Handle idle = StartThread([&] {
    while (!stop) {
      os::ResetEvent(event);  // any platform call is a chance to be preempted
      ++idleSteps;
    }
  });
  ASSERT_TRUE(os::SetThreadPriority(idle, os::kThreadPriorityIdle));
  os::Handle busy = StartThread([&] {
    for (int i = 0; i < 2000; ++i) os::SetEvent(event);
    busyDone = idleSteps;
  });
  Join(busy);
  stop = true;
  Join(idle);
  // The idle thread gets a turn now and then (as a starving thread would be boosted) but
  // far less often than the normal thread.
  EXPECT_LT(busyDone, 400);
}

TEST(Deadlock, EveryThreadWaitingForeverIsReportedWithSeedAndThreads) {
  Machine::Reset(4242);
  os::Handle a = os::CreateEventA(true, false, nullptr);
  os::Handle b = os::CreateEventA(true, false, nullptr);
  os::Handle stuck = StartThread([&] { os::WaitForSingleObject(b, os::kInfinite); }, "stuck");
  try {
    os::WaitForSingleObject(a, os::kInfinite);
    FAIL() << "no deadlock reported";
  } catch (const DeadlockError& e) {
    std::string text = e.what();
    EXPECT_NE(text.find("seed 4242"), std::string::npos) << text;
    EXPECT_NE(text.find("main (thread 0) waits for any of event"), std::string::npos) << text;
    EXPECT_NE(text.find("stuck (thread 1) waits for any of event"), std::string::npos) << text;
  }
  // The machine goes on: the stuck thread can still be released.
  os::SetEvent(b);
  Join(stuck);
  EXPECT_EQ(LiveThreadCount(), 0u);
}

TEST(Deadlock, CriticalSectionsTakenInOppositeOrders) {
  Machine::Reset(5);
  os::CriticalSection first, second;
  os::InitializeCriticalSection(&first);
  os::InitializeCriticalSection(&second);
  os::Handle go = os::CreateEventA(true, false, nullptr);
  os::Handle other = StartThread(
      [&] {
        os::EnterCriticalSection(&second);
        os::WaitForSingleObject(go, os::kInfinite);
        os::EnterCriticalSection(&first);
      },
      "other");
  os::EnterCriticalSection(&first);
  os::Sleep(10);  // let the other thread take its section
  os::SetEvent(go);
  try {
    os::EnterCriticalSection(&second);
    FAIL() << "no deadlock reported";
  } catch (const DeadlockError& e) {
    std::string text = e.what();
    EXPECT_NE(text.find("main (thread 0) enters a critical section held by other (thread 1)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("other (thread 1) enters a critical section held by main (thread 0)"),
              std::string::npos)
        << text;
  }
  os::LeaveCriticalSection(&first);  // the other thread can now finish
  Join(other);
  EXPECT_EQ(LiveThreadCount(), 0u);
}

TEST(Deadlock, SleepForeverAloneIsADeadlock) {
  Machine::Reset(9);
  EXPECT_THROW(os::Sleep(os::kInfinite), DeadlockError);
}

// Counts destructors run while a parked thread's stack would be unwound.
struct UnwindWitness {
  static inline int unwound = 0;
  ~UnwindWitness() { ++unwound; }
};

TEST(MachineReset, ThreadsStillRunningAreParkedAndReported) {
  Machine::Reset(77);
  os::Handle never = os::CreateEventA(true, false, nullptr);
  int ran = 0;
  StartThread(
      [&] {
        UnwindWitness witness;
        os::WaitForSingleObject(never, os::kInfinite);
        ++ran;
      },
      "left behind");
  StartThread([&] { ++ran; }, "finishes");
  os::Sleep(1);
  EXPECT_EQ(ran, 1);
  StartThread([&] { ++ran; }, "never ran");  // ready, but the machine goes first
  testing::internal::CaptureStderr();
  Machine::Reset(78);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("seed 77"), std::string::npos) << report;
  EXPECT_NE(report.find("left behind (thread 1)"), std::string::npos) << report;
  EXPECT_NE(report.find("never ran (thread 3)"), std::string::npos) << report;
  // Nothing on a parked thread's stack is unwound: its objects belong to the old machine.
  EXPECT_EQ(UnwindWitness::unwound, 0);

  // The fresh machine is unaffected: its own threads run and its clock starts at zero.
  EXPECT_EQ(LiveThreadCount(), 0u);
  EXPECT_EQ(Now(), 0u);
  // The new machine's first handles take the old one's numbers: signalling them wakes
  // nothing parked.
  os::Handle again = os::CreateEventA(true, false, nullptr);
  os::SetEvent(again);
  os::Handle t = StartThread([&] { os::Sleep(5); });
  Join(t);
  EXPECT_EQ(Now(), 5u);
  EXPECT_EQ(ran, 1);
  os::CloseHandle(again);
}

// A fixture or a volume that keeps the machine from one reset and uses it after the next
// one sees the new machine, not freed memory.
TEST(MachineReset, AMachineKeptAcrossAResetIsTheNewOne) {
  Machine& kept = Machine::Reset(31);
  kept.debugOutput = "from the first machine";
  kept.fileSystem().AddVolume(VolumeConfig{});
  os::Sleep(250);
  Machine& fresh = Machine::Reset(32);
  EXPECT_EQ(&kept, &fresh);
  EXPECT_EQ(&kept, &Machine::Current());
  EXPECT_EQ(kept.seed(), 32u);
  EXPECT_EQ(kept.debugOutput, "");
  EXPECT_EQ(kept.fileSystem().Volume('C'), nullptr);
  EXPECT_EQ(kept.kernel().NowMs(), 0u);
}

// Whatever the old machine owns and reaches for the machine while a reset takes it apart
// would see half of it: the run stops instead.
TEST(MachineResetDeathTest, UsingTheMachineWhileAResetTakesItApartStopsTheRun) {
  EXPECT_DEATH(
      {
        Machine::Reset(35);
        struct ReachesForTheMachine {
          ~ReachesForTheMachine() { Machine::Current().debugOutput += "too late"; }
        };
        auto late = std::make_shared<ReachesForTheMachine>();
        Machine::Current()
            .fileSystem()
            .AddVolume(VolumeConfig{})
            .AddMoveListener([late](int64_t, int64_t) {});
        late.reset();
        Machine::Reset(36);
      },
      "the simulated machine was used while a reset took it apart");
}

// The program's side of the machine is rebuilt too: the registry starts empty, the
// processes and windows of the old machine are gone, and a process still running at the
// reset is parked with its threads, never to touch the new machine.
TEST(MachineReset, RegistryProcessesAndDesktopAreRebuilt) {
  Machine& kept = Machine::Reset(33);
  registry::PlantString("Software\\Old", "Value", "from the first machine");
  int woke = 0;
  os::Handle process = StartProcess([&woke](os::Handle, const char*, int) {
    os::Sleep(os::kInfinite);
    ++woke;
    Machine::Current().debugOutput += "the old process ran on";
    return 0;
  });
  os::Sleep(10);
  ASSERT_FALSE(StateOf(process).ended);
  testing::internal::CaptureStderr();
  Machine::Reset(34);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(registry::KeyExists("Software\\Old"));
  EXPECT_TRUE(registry::Everything().empty());
  EXPECT_TRUE(TopLevelWindows(true).empty());
  os::Handle fresh = StartProcess([](os::Handle, const char*, int) { return 7; });
  EXPECT_EQ(WaitForExit(fresh, 1000), 7u);
  os::CloseHandle(fresh);
  os::Sleep(60000);
  EXPECT_EQ(woke, 0);
  EXPECT_EQ(kept.debugOutput, "");
  EXPECT_EQ(LiveThreadCount(), 0u);
}

TEST(Threads, ExceptionsBeingHandledStayWithTheirOwnThread) {
  Machine::Reset(21);
  std::vector<std::string> seen;
  auto catchAndRethrow = [&seen](std::string name) {
    return [&seen, name] {
      try {
        try {
          throw std::runtime_error(name);
        } catch (const std::runtime_error&) {
          os::Sleep(10);  // the other thread throws and catches meanwhile
          throw;
        }
      } catch (const std::runtime_error& e) {
        os::Sleep(5);
        seen.push_back(name + " caught " + e.what());
      }
    };
  };
  // A destructor that waits while its thread unwinds leaves the others with nothing in
  // flight.
  struct WaitsWhileUnwinding {
    ~WaitsWhileUnwinding() { os::Sleep(7); }
  };
  std::vector<int> inFlightElsewhere;
  os::Handle threads[3] = {
      StartThread(catchAndRethrow("a"), "a"),
      StartThread(catchAndRethrow("b"), "b"),
      StartThread([] {
        try {
          WaitsWhileUnwinding waits;
          throw 3;
        } catch (int) {
        }
      }),
  };
  for (int i = 0; i < 20; ++i) {
    os::Sleep(1);
    inFlightElsewhere.push_back(std::uncaught_exceptions());
  }
  for (os::Handle t : threads) Join(t);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"a caught a", "b caught b"}));
  EXPECT_EQ(inFlightElsewhere, std::vector<int>(20, 0));
}

TEST(ThreadsDeathTest, AnExceptionLeavingAThreadStopsTheRunNamingThreadAndSeed) {
  EXPECT_DEATH(
      {
        Machine::Reset(31);
        os::Handle t =
            StartThread([] { throw std::runtime_error("the disk is on fire"); }, "arsonist");
        os::WaitForSingleObject(t, os::kInfinite);
      },
      "arsonist \\(thread 1\\) ended by an exception \\(seed 31\\): the disk is on fire");
}

TEST(ThreadsDeathTest, APlatformCallFromAnOsThreadOutsideTheSimulationStopsTheRun) {
  EXPECT_DEATH(
      {
        Machine::Reset(51);
        os::Handle event = os::CreateEventA(true, false, nullptr);
        std::thread([event] { os::SetEvent(event); }).join();
      },
      "platform call from a thread the simulation did not start \\(seed 51\\)");
}

// Recurses with a kilobyte of its own on every level.
int Descend(int levels) {
  volatile char buffer[1024];
  buffer[0] = static_cast<char>(levels);
  return levels == 0 ? 0 : Descend(levels - 1) + buffer[0] + buffer[levels % 1024];
}

TEST(ThreadsDeathTest, ThreadsHaveAWindowsThreadsStackAndAnOverflowStopsTheRun) {
  Machine::Reset(41);
  int result = -1;
  os::Handle t = StartThread([&] { result = Descend(600); });  // some 600 KiB deep
  Join(t);
  EXPECT_GE(result, 0);
  EXPECT_DEATH(
      {
        Machine::Reset(42);
        os::Handle runaway = StartThread([] { Descend(1 << 30); });
        os::WaitForSingleObject(runaway, os::kInfinite);
      },
      "");
}

TEST(Threads, EndedThreadSignalsItsHandleAndKeepsItsExitCode) {
  Machine::Reset(2);
  static unsigned exitCode = 42;
  os::Handle t = os::BeginThreadEx(
      [](void* p) -> unsigned {
        os::Sleep(100);
        return *static_cast<unsigned*>(p);
      },
      &exitCode);
  uint32_t code = 0;
  ASSERT_TRUE(os::GetExitCodeThread(t, &code));
  EXPECT_EQ(code, kStillActive);
  EXPECT_EQ(os::WaitForSingleObject(t, os::kInfinite), os::kWaitObject0);
  EXPECT_EQ(Now(), 100u);
  ASSERT_TRUE(os::GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(os::WaitForSingleObject(t, 0), os::kWaitObject0);  // stays signalled
  size_t handles = Machine::Current().kernel().OpenHandleCount();
  EXPECT_TRUE(os::CloseHandle(t));
  EXPECT_EQ(Machine::Current().kernel().OpenHandleCount(), handles - 1);
}

// A thread's turns move exactly when it runs: not while it waits, whatever else runs.
TEST(Threads, ATurnIsCountedEachTimeAThreadRunsAndOnlyThen) {
  Machine::Reset(3);
  os::Handle go = os::CreateEventA(false, false, nullptr);
  int rounds = 0;
  os::Handle waiter = StartThread([&] {
    while (os::WaitForSingleObject(go, os::kInfinite) == os::kWaitObject0 && ++rounds < 3) {
    }
  });
  os::Handle busy = StartThread([] {
    for (int i = 0; i < 40; ++i) os::Sleep(1);  // runs all through the first 40 ms
  });
  os::Sleep(10);  // the waiter has run as far as it can
  const uint64_t blocked = TurnsOf(waiter);
  EXPECT_GT(blocked, 0u);
  os::Sleep(10);
  EXPECT_EQ(TurnsOf(waiter), blocked);
  for (int round = 1; round <= 3; ++round) {
    os::SetEvent(go);
    os::Sleep(10);
    EXPECT_EQ(rounds, round);
    EXPECT_GT(TurnsOf(waiter), blocked + static_cast<uint64_t>(round) - 1);
  }
  Join(waiter);
  Join(busy);
  os::CloseHandle(go);
  EXPECT_EQ(TurnsOf(nullptr), 0u);
}

// Waits hold no references of their own: an object whose last handle is closed while threads
// wait for it lives on for them, stays findable by its name, and ends their waits when set;
// a wait for all of two such objects and one that times out keep theirs too.
TEST(Waits, AnObjectWhoseHandleIsClosedLivesOnForItsWaiters) {
  Machine::Reset(3);
  os::Handle named = os::CreateEventA(true, false, "closed while waited for");
  os::Handle other = os::CreateEventA(true, false, nullptr);
  os::Handle timed = os::CreateEventA(false, false, nullptr);
  uint32_t anyResult = 0, allResult = 0, timedResult = 0;
  std::vector<os::Handle> threads = {
      StartThread([&] { anyResult = os::WaitForSingleObject(named, os::kInfinite); }),
      StartThread([&] {
        const os::Handle both[2] = {named, other};
        allResult = os::WaitForMultipleObjects(2, both, true, os::kInfinite);
      }),
      StartThread([&] { timedResult = os::WaitForSingleObject(timed, 500); }),
  };
  os::Sleep(10);  // all three wait now
  for (os::Handle h : {named, other, timed}) ASSERT_TRUE(os::CloseHandle(h));
  os::Handle reopened = os::CreateEventA(true, false, "closed while waited for");
  EXPECT_EQ(os::GetLastError(), os::kErrorAlreadyExists);
  os::Sleep(1000);
  EXPECT_EQ(timedResult, os::kWaitTimeout);
  EXPECT_EQ(anyResult, 0u);
  ASSERT_TRUE(os::SetEvent(reopened));
  Join(threads[0]);
  EXPECT_EQ(anyResult, os::kWaitObject0);
  // The second event has no handle left: its waiter stays until the machine goes.
  EXPECT_EQ(allResult, 0u);
  EXPECT_EQ(LiveThreadCount(), 1u);
  Join(threads[2]);
  os::CloseHandle(reopened);
  os::CloseHandle(threads[1]);
  testing::internal::CaptureStderr();
  Machine::Reset(3);  // parks the thread still waiting
  EXPECT_NE(testing::internal::GetCapturedStderr().find("parked"), std::string::npos);
}

}  // namespace
}  // namespace kestrel::sim
