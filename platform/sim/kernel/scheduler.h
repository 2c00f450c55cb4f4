// The deterministic scheduler of the simulated kernel.
//
// Every simulated thread is a fiber on the OS thread that runs the test (fiber.h), so only
// one ever runs and control passes by switching fibers. Control changes hands only inside
// platform calls, when a thread blocks, ends, or meets a preemption point. When several
// threads could run, a generator seeded for the machine picks one, so a seed replays a run
// exactly. The clock moves only when every thread is blocked, straight to the earliest
// deadline.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace kestrel::sim {

class Fiber;  // only the scheduler itself switches fibers
class KernelObject;
struct SimThread;

namespace detail {
// Its address tells OS threads apart without a call into the C library.
inline thread_local const char osThreadMark = 0;
}  // namespace detail

constexpr uint32_t kStillActive = 259;

// A CRITICAL_SECTION: recursive for its owner. A thread waiting to enter keeps it.
struct CriticalSectionState : std::enable_shared_from_this<CriticalSectionState> {
  SimThread* owner = nullptr;
  int recursion = 0;
};

// What a blocked thread waits for.
struct WaitRecord {
  enum class Kind { Sleep, Objects, Section };
  Kind kind = Kind::Sleep;
  // The objects hold no reference of the wait's own: the handles keep them, and once a
  // handle is closed while the thread waits, `kept` does.
  std::vector<KernelObject*> objects;
  const os::Handle* handles = nullptr;  // the caller's list, for reports
  os::Handle one = nullptr;             // the list of a wait for one handle
  std::vector<std::shared_ptr<KernelObject>> kept;
  bool waitAll = false;
  bool alertable = false;
  bool timed = false;
  uint64_t deadline = 0;
  std::shared_ptr<CriticalSectionState> section;
};

struct SimThread : std::enable_shared_from_this<SimThread> {
  enum class State { Ready, Running, Blocked, Exited };

  uint32_t id = 0;
  std::string name;
  int priority = 0;
  State state = State::Ready;
  uint32_t lastError = 0;
  uint32_t exitCode = kStillActive;
  // Wow64DisableWow64FsRedirection's per-thread switch.
  bool fileSystemRedirectionOff = false;

  std::unique_ptr<Fiber> fiber;  // what carries it
  std::function<uint32_t()> body;

  WaitRecord wait;
  uint64_t blockOrder = 0;  // waits are satisfied first come, first served
  uint64_t turns = 0;       // how often it was given the processor
  // The list of blocked threads, in the order they blocked, runs through the threads.
  SimThread* previousBlocked = nullptr;
  SimThread* nextBlocked = nullptr;
  uint32_t waitResult = 0;
  std::string deadlock;  // set when the thread is woken to report a deadlock

  // Completion routines queued to the thread; they run in its next alertable wait.
  std::deque<std::function<void()>> apcs;

  std::string Label() const;
};

class Scheduler {
 public:
  explicit Scheduler(uint64_t seed);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  uint64_t seed() const { return seed_; }
  uint64_t NowMs() const { return nowMs_; }
  SimThread& Current() { return *running_; }
  std::shared_ptr<SimThread> CurrentShared() { return running_->shared_from_this(); }
  SimThread& MainThread() { return *main_; }
  // Threads started and not yet ended, the test's own thread excluded.
  size_t LiveThreadCount() const { return threads_.size() - 1; }
  std::vector<std::string> LiveThreadLabels() const;
  uint64_t SwitchCount() const { return switches_; }
  // How often any thread was given the processor (also again after its own wait).
  uint64_t TurnCount() const { return turns_; }

  // Starts a thread; it is ready at once and runs when the generator picks it.
  std::shared_ptr<SimThread> Spawn(std::string name, std::function<uint32_t()> body);

  // At platform-call entry: may hand control to another ready thread. Every platform call
  // passes here, so the common case stays inline.
  void PreemptionPoint() {
    if (&detail::osThreadMark != osThread_) [[unlikely]]
      StopForeignThread();
    if (!ready_.empty() && RandomBelow(kPreemptOneIn) == 0) Yield();
  }
  // Sleep(0): offers the rest of the turn to the other ready threads.
  void Yield();
  // Blocks the current thread for `milliseconds` (kInfinite: until a deadlock is reported).
  void Sleep(uint32_t milliseconds);

  // WaitForMultipleObjectsEx on the objects the caller has put in the current thread's
  // wait record, one for each of `handles`.
  uint32_t WaitForObjects(const os::Handle* handles, bool waitAll, uint32_t milliseconds,
                          bool alertable);
  // An object whose handle was just closed: every thread waiting for it keeps it until
  // its wait ends.
  void KeepWhileWaitedFor(const std::shared_ptr<KernelObject>& object);
  // A section that is free or already the caller's is entered inline; only a wait for one
  // held by another thread needs more.
  void EnterSection(CriticalSectionState& section) {
    SimThread* self = running_;
    if (section.owner == self) {
      ++section.recursion;
    } else if (section.owner == nullptr) {
      section.owner = self;
      section.recursion = 1;
    } else {
      WaitForSection(section);
    }
  }
  void LeaveSection(CriticalSectionState& section) {
    if (section.owner != running_) [[unlikely]]
      RaiseNotOwner();
    if (--section.recursion > 0) return;
    section.owner = nullptr;
    if (sectionWaiters_ != 0) HandOverSection(section);
  }

  // Re-examines every blocked wait after objects changed state (events set, semaphores
  // released, threads ended, I/O completed).
  void ObjectsChanged();
  // Queues a completion routine to a thread, waking it if it is in an alertable wait.
  void QueueApc(SimThread& thread, std::function<void()> routine);

  // For a machine replaced while threads still live: they never run again, and they and
  // their stacks are kept for good, so nothing on those stacks is ever unwound.
  void ParkLiveThreads();

 private:
  // One platform call in this many hands control to another ready thread.
  static constexpr uint64_t kPreemptOneIn = 8;

  // A platform call from an OS thread the simulation did not start: stops the run.
  [[noreturn]] void StopForeignThread() const;
  uint64_t NextRandom() {
    // splitmix64: small, fast, and the same on every compiler.
    uint64_t z = (random_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The same as NextRandom() % n, without a division when n is a power of two (two
  // candidates, above all): a 64-bit division costs more than the rest of a hand-over.
  uint64_t RandomBelow(uint64_t n) {
    const uint64_t r = NextRandom();
    return (n & (n - 1)) == 0 ? r & (n - 1) : r % n;
  }

  // Blocks the current thread until it owns `section`, held by another thread now.
  void WaitForSection(CriticalSectionState& section);
  // Gives the section just left to the first thread in line for it, if any.
  void HandOverSection(CriticalSectionState& section);
  // A thread leaves a section it does not own: a fault of the program.
  [[noreturn]] static void RaiseNotOwner();
  // Blocks the current thread with its wait record filled in; returns the wait result.
  uint32_t Block(SimThread& self);
  // Satisfies the thread's wait if it can be satisfied now; returns the wait result, or
  // kNotSatisfied (a plain value: an optional's flag byte stalls the hot path).
  static constexpr uint32_t kNotSatisfied = 0xFFFFFFFEu;
  uint32_t Evaluate(SimThread& thread);
  uint32_t EvaluateOther(SimThread& thread);  // all but a wait for any of some objects
  // Takes a blocked thread off the blocked list and its timer, and undoes what Block
  // counted.
  void Unblock(SimThread& thread);
  void AddTimer(SimThread& thread);
  void RemoveTimer(SimThread& thread);
  // Unblocks a thread and makes it ready, with `result` as its wait's.
  void Wake(SimThread& thread, uint32_t result);
  void RunApcs(SimThread& self);
  // Picks the next thread to run when `self` cannot go on; advances the clock when
  // nothing is ready.
  SimThread& PickNext();
  SimThread& PickAfterTime();  // when nothing is ready
  [[noreturn]] void RaiseDeadlock(SimThread& self);
  SimThread& Choose();
  SimThread& ChooseAmong();  // of two or more ready threads
  SimThread& MakeRunning(SimThread& chosen);
  SimThread& ReportDeadlock();
  void SwitchTo(SimThread& self, SimThread& next);
  // The body of a simulated thread's fiber; returns the fiber to go on with.
  Fiber& Run(SimThread& self);
  Fiber& Exit(SimThread& self, uint32_t exitCode);

  uint64_t seed_;
  uint64_t random_;
  uint64_t nowMs_ = 0;
  uint64_t switches_ = 0;
  uint64_t turns_ = 0;
  uint64_t nextBlockOrder_ = 0;
  uint32_t nextThreadId_ = 1;
  std::vector<std::shared_ptr<SimThread>> threads_;  // live threads, main first
  SimThread* main_;
  SimThread* running_;
  std::vector<SimThread*> ready_;
  // The blocked threads, in the order they blocked (see SimThread::nextBlocked).
  SimThread* firstBlocked_ = nullptr;
  SimThread* lastBlocked_ = nullptr;
  // The deadline of a blocked thread's wait.
  struct Timer {
    uint64_t deadline;
    SimThread* thread;
  };
  // The blocked threads whose waits have a deadline, the next to time out last: sorted by
  // deadline, latest first, and of waits with the same deadline the one that blocked last
  // first, as the clock wakes those in the order they blocked.
  std::vector<Timer> timers_;
  size_t sectionWaiters_ = 0;  // blocked threads entering a critical section
  // The thread that ended last: kept until its fiber has been left for good.
  std::shared_ptr<SimThread> ended_;
  const void* osThread_;  // marks the OS thread that carries every fiber
};

}  // namespace kestrel::sim
