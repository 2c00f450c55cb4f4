#include "platform/sim/kernel/scheduler.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "platform/format.h"
#include "platform/sim/kernel/fiber.h"
#include "platform/sim/kernel/kernel.h"

namespace kestrel::sim {
namespace {

// One choice in this many ignores priorities, as Windows boosts starving threads now and
// then; otherwise only the highest-priority ready threads are candidates.
constexpr uint64_t kIgnorePriorityOneIn = 16;

std::string DescribeWait(const SimThread& t) {
  const WaitRecord& w = t.wait;
  switch (w.kind) {
    case WaitRecord::Kind::Sleep:
      return "sleeps with no time-out";
    case WaitRecord::Kind::Section:
      return w.section && w.section->owner
                 ? "enters a critical section held by " + w.section->owner->Label()
                 : std::string("enters a critical section");
    case WaitRecord::Kind::Objects: {
      std::string text = w.waitAll ? "waits for all of" : "waits for any of";
      for (size_t i = 0; i < w.objects.size(); ++i)
        text += Format(" %s 0x%x", w.objects[i]->TypeName(),
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w.handles[i])));
      if (w.alertable) text += " (alertable)";
      return text;
    }
  }
  return {};
}

}  // namespace

std::string SimThread::Label() const {
  if (id == 0) return "main (thread 0)";
  return Format("%s (thread %d)", name.c_str(), static_cast<int>(id));
}

Scheduler::Scheduler(uint64_t seed) : seed_(seed), random_(seed), osThread_(&detail::osThreadMark) {
  auto mainThread = std::make_shared<SimThread>();
  mainThread->id = 0;
  mainThread->name = "main";
  mainThread->state = SimThread::State::Running;
  mainThread->fiber = std::make_unique<Fiber>();
  main_ = running_ = mainThread.get();
  threads_.push_back(std::move(mainThread));
}

Scheduler::~Scheduler() = default;

std::vector<std::string> Scheduler::LiveThreadLabels() const {
  std::vector<std::string> labels;
  for (const auto& t : threads_)
    if (t.get() != main_) labels.push_back(t->Label());
  return labels;
}

std::shared_ptr<SimThread> Scheduler::Spawn(std::string name, std::function<uint32_t()> body) {
  auto t = std::make_shared<SimThread>();
  t->id = nextThreadId_++;
  t->name = name.empty() ? Format("thread %d", static_cast<int>(t->id)) : std::move(name);
  t->body = std::move(body);
  t->state = SimThread::State::Ready;
  SimThread* self = t.get();
  // Only making the fiber may throw (no memory for its stack): nothing is registered yet,
  // and registering cannot throw once there is room.
  auto makeRoom = [](auto& list) {
    if (list.size() == list.capacity()) list.reserve(2 * list.size() + 1);
  };
  makeRoom(threads_);
  makeRoom(ready_);
  t->fiber = std::make_unique<Fiber>([this, self]() -> Fiber& { return Run(*self); }, t->Label());
  threads_.push_back(t);
  ready_.push_back(t.get());
  return t;
}

Fiber& Scheduler::Run(SimThread& self) {
  uint32_t exitCode = 0;
  try {
    exitCode = self.body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simulated thread %s ended by an exception (seed %llu): %s\n",
                 self.Label().c_str(), static_cast<unsigned long long>(seed_), e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "simulated thread %s ended by an exception (seed %llu)\n",
                 self.Label().c_str(), static_cast<unsigned long long>(seed_));
    std::abort();
  }
  return Exit(self, exitCode);
}

Fiber& Scheduler::Exit(SimThread& self, uint32_t exitCode) {
  self.body = nullptr;
  self.apcs.clear();
  self.exitCode = exitCode;
  self.state = SimThread::State::Exited;
  auto it = std::find_if(threads_.begin(), threads_.end(),
                         [&](const auto& t) { return t.get() == &self; });
  ended_ = std::move(*it);  // the thread that ended before is gone for good by now
  threads_.erase(it);
  ObjectsChanged();  // the thread's handle is now signalled
  SimThread& next = PickNext();
  ++switches_;
  return *next.fiber;
}

void Scheduler::ParkLiveThreads() {
  // Never freed: what parked threads refer to stays reachable for leak checkers.
  static auto* parked = new std::vector<std::shared_ptr<SimThread>>;
  for (auto& t : threads_) {
    if (t.get() == main_) continue;
    t->fiber->Park();
    parked->push_back(t);
  }
  threads_.erase(std::remove_if(threads_.begin(), threads_.end(),
                                [&](const auto& t) { return t.get() != main_; }),
                 threads_.end());
  ready_.clear();
  firstBlocked_ = lastBlocked_ = nullptr;
  timers_.clear();
  sectionWaiters_ = 0;
}

// Only simulated threads may call the platform: any other OS thread would run beside the
// simulation and break the one-at-a-time rule.
void Scheduler::StopForeignThread() const {
  std::fprintf(stderr, "platform call from a thread the simulation did not start (seed %llu)\n",
               static_cast<unsigned long long>(seed_));
  std::abort();
}

void Scheduler::Yield() {
  if (ready_.empty()) return;
  SimThread& self = *running_;
  self.state = SimThread::State::Ready;
  ready_.push_back(&self);
  SwitchTo(self, Choose());
}

void Scheduler::Sleep(uint32_t milliseconds) {
  if (milliseconds == 0) return Yield();
  SimThread& self = *running_;
  self.wait.kind = WaitRecord::Kind::Sleep;
  self.wait.timed = milliseconds != os::kInfinite;
  self.wait.deadline = nowMs_ + milliseconds;
  Block(self);
}

uint32_t Scheduler::WaitForObjects(const os::Handle* handles, bool waitAll, uint32_t milliseconds,
                                   bool alertable) {
  SimThread& self = *running_;
  WaitRecord& w = self.wait;
  w.kind = WaitRecord::Kind::Objects;
  w.handles = handles;
  w.waitAll = waitAll;
  w.alertable = alertable;
  w.timed = milliseconds != os::kInfinite;
  w.deadline = nowMs_ + milliseconds;
  uint32_t result;
  if (uint32_t now = Evaluate(self); now != kNotSatisfied) {
    result = now;
  } else if (milliseconds == 0) {
    result = os::kWaitTimeout;
  } else {
    result = Block(self);
  }
  w.objects.clear();
  w.handles = nullptr;
  if (!w.kept.empty()) w.kept.clear();
  if (result == os::kWaitIoCompletion) RunApcs(self);
  return result;
}

void Scheduler::KeepWhileWaitedFor(const std::shared_ptr<KernelObject>& object) {
  for (SimThread* t = firstBlocked_; t != nullptr; t = t->nextBlocked) {
    WaitRecord& w = t->wait;
    if (w.kind == WaitRecord::Kind::Objects &&
        std::find(w.objects.begin(), w.objects.end(), object.get()) != w.objects.end())
      w.kept.push_back(object);
  }
}

void Scheduler::WaitForSection(CriticalSectionState& section) {
  SimThread& self = *running_;
  self.wait.kind = WaitRecord::Kind::Section;
  self.wait.timed = false;
  self.wait.section = section.shared_from_this();
  Block(self);
}

void Scheduler::RaiseNotOwner() {
  throw std::logic_error("LeaveCriticalSection by a thread that does not own the section");
}

// Only a thread entering this section can go on now: the first in line takes it.
void Scheduler::HandOverSection(CriticalSectionState& section) {
  for (SimThread* t = firstBlocked_; t != nullptr; t = t->nextBlocked) {
    const WaitRecord& w = t->wait;
    if (w.kind == WaitRecord::Kind::Section && w.section.get() == &section) {
      section.owner = t;
      section.recursion = 1;
      Wake(*t, 0);
      return;
    }
  }
}

void Scheduler::QueueApc(SimThread& thread, std::function<void()> routine) {
  if (thread.state == SimThread::State::Exited) return;
  thread.apcs.push_back(std::move(routine));
  if (thread.state == SimThread::State::Blocked && thread.wait.kind == WaitRecord::Kind::Objects &&
      thread.wait.alertable) {
    Wake(thread, os::kWaitIoCompletion);
  }
}

void Scheduler::RunApcs(SimThread& self) {
  while (!self.apcs.empty()) {
    auto routine = std::move(self.apcs.front());
    self.apcs.pop_front();
    routine();
  }
}

// Waits for any of some objects are most of them: those are told apart inline.
inline uint32_t Scheduler::Evaluate(SimThread& t) {
  WaitRecord& w = t.wait;
  if (w.kind != WaitRecord::Kind::Objects || w.waitAll) [[unlikely]]
    return EvaluateOther(t);
  for (size_t i = 0; i < w.objects.size(); ++i) {
    if (w.objects[i]->IsSignaled()) {
      w.objects[i]->OnWaitSatisfied();
      return os::kWaitObject0 + static_cast<uint32_t>(i);
    }
  }
  if (w.alertable && !t.apcs.empty()) return os::kWaitIoCompletion;
  return kNotSatisfied;
}

uint32_t Scheduler::EvaluateOther(SimThread& t) {
  WaitRecord& w = t.wait;
  switch (w.kind) {
    case WaitRecord::Kind::Sleep:
      return kNotSatisfied;
    case WaitRecord::Kind::Section:
      if (w.section->owner != nullptr) return kNotSatisfied;
      w.section->owner = &t;
      w.section->recursion = 1;
      return 0;
    case WaitRecord::Kind::Objects:
      break;
  }
  // A wait for all of some objects: a wait for any of them is Evaluate's own.
  if (std::all_of(w.objects.begin(), w.objects.end(),
                  [](const auto& o) { return o->IsSignaled(); })) {
    for (auto& o : w.objects) o->OnWaitSatisfied();
    return os::kWaitObject0;
  }
  if (w.alertable && !t.apcs.empty()) return os::kWaitIoCompletion;
  return kNotSatisfied;
}

void Scheduler::ObjectsChanged() {
  for (SimThread *t = firstBlocked_, *next; t != nullptr; t = next) {
    next = t->nextBlocked;
    if (uint32_t result = Evaluate(*t); result != kNotSatisfied) Wake(*t, result);
  }
}

// Inline in every caller, so that no call of its own is active across the switch.
[[gnu::always_inline]] inline uint32_t Scheduler::Block(SimThread& self) {
  self.state = SimThread::State::Blocked;
  self.blockOrder = nextBlockOrder_++;
  self.previousBlocked = lastBlocked_;
  self.nextBlocked = nullptr;
  (lastBlocked_ ? lastBlocked_->nextBlocked : firstBlocked_) = &self;
  lastBlocked_ = &self;
  if (self.wait.timed) AddTimer(self);
  if (self.wait.kind == WaitRecord::Kind::Section) ++sectionWaiters_;
  if (self.wait.kind == WaitRecord::Kind::Objects)
    for (KernelObject* o : self.wait.objects) ++o->blockedWaits;
  SwitchTo(self, PickNext());
  self.wait.section.reset();
  if (!self.deadlock.empty()) [[unlikely]]
    RaiseDeadlock(self);
  return self.waitResult;
}

void Scheduler::RaiseDeadlock(SimThread& self) {
  std::string message = std::move(self.deadlock);
  self.deadlock.clear();
  self.wait.objects.clear();
  self.wait.handles = nullptr;
  self.wait.kept.clear();
  throw DeadlockError(message);
}

// The objects are still there: a closed handle's object is kept by the waits that name it
// until they leave the blocked list.
inline void Scheduler::Unblock(SimThread& t) {
  (t.previousBlocked ? t.previousBlocked->nextBlocked : firstBlocked_) = t.nextBlocked;
  (t.nextBlocked ? t.nextBlocked->previousBlocked : lastBlocked_) = t.previousBlocked;
  if (t.wait.timed) RemoveTimer(t);
  if (t.wait.kind == WaitRecord::Kind::Section) --sectionWaiters_;
  if (t.wait.kind == WaitRecord::Kind::Objects)
    for (KernelObject* o : t.wait.objects) --o->blockedWaits;
}

inline void Scheduler::Wake(SimThread& t, uint32_t result) {
  Unblock(t);
  t.waitResult = result;
  t.state = SimThread::State::Ready;
  ready_.push_back(&t);
}

// Placed from the back, where the shortest waits (the most of them) go, after the timers
// that run out later or at the same time: this wait blocked last.
inline void Scheduler::AddTimer(SimThread& t) {
  const uint64_t deadline = t.wait.deadline;
  timers_.push_back({deadline, &t});
  for (auto it = timers_.end() - 1; it != timers_.begin() && (it - 1)->deadline <= deadline; --it)
    std::swap(*it, *(it - 1));
}

// Mostly the thread is woken by the clock, and its timer is the last.
inline void Scheduler::RemoveTimer(SimThread& t) {
  if (timers_.back().thread == &t) return timers_.pop_back();
  timers_.erase(std::find_if(timers_.begin(), timers_.end(),
                             [&](const Timer& timer) { return timer.thread == &t; }));
}

inline SimThread& Scheduler::PickNext() {
  if (ready_.empty()) [[unlikely]]
    return PickAfterTime();
  return Choose();
}

SimThread& Scheduler::PickAfterTime() {
  if (timers_.empty()) return ReportDeadlock();
  nowMs_ = std::max(nowMs_, timers_.back().deadline);
  do {
    SimThread& t = *timers_.back().thread;
    Wake(t, t.wait.kind == WaitRecord::Kind::Objects ? os::kWaitTimeout : 0);
  } while (!timers_.empty() && timers_.back().deadline <= nowMs_);
  return Choose();
}

inline SimThread& Scheduler::MakeRunning(SimThread& chosen) {
  chosen.state = SimThread::State::Running;
  ++chosen.turns;
  ++turns_;
  running_ = &chosen;
  return chosen;
}

inline SimThread& Scheduler::Choose() {
  if (ready_.size() != 1) return ChooseAmong();
  SimThread& chosen = *ready_.back();
  ready_.pop_back();
  return MakeRunning(chosen);
}

SimThread& Scheduler::ChooseAmong() {
  size_t pick = 0;
  if (ready_.size() == 2) {
    // The common case, worked out directly: the same draws and the same pick as below.
    const bool ignorePriority = RandomBelow(kIgnorePriorityOneIn) == 0;
    const uint64_t k = RandomBelow(2);
    const int first = ready_[0]->priority, second = ready_[1]->priority;
    pick = ignorePriority || first == second ? k : (second > first ? 1 : 0);
    SimThread& chosen = *ready_[pick];
    ready_[0] = ready_[1 - pick];
    ready_.pop_back();
    return MakeRunning(chosen);
  }
  if (RandomBelow(kIgnorePriorityOneIn) == 0) {
    pick = RandomBelow(ready_.size());
  } else {
    int best = INT_MIN;
    size_t candidates = 0;
    for (SimThread* t : ready_) {
      if (t->priority > best) {
        best = t->priority;
        candidates = 0;
      }
      if (t->priority == best) ++candidates;
    }
    uint64_t k = RandomBelow(candidates);
    for (pick = 0;; ++pick)
      if (ready_[pick]->priority == best && k-- == 0) break;
  }
  SimThread& chosen = *ready_[pick];
  ready_.erase(ready_.begin() + static_cast<std::ptrdiff_t>(pick));
  return MakeRunning(chosen);
}

// Nothing is ready and no wait has a deadline: nothing can ever happen again. The test's
// thread is woken to raise the error; the others stay blocked.
SimThread& Scheduler::ReportDeadlock() {
  std::string message =
      Format("simulated deadlock (seed %I64u): every thread waits with no time-out", seed_);
  for (const auto& t : threads_)
    if (t->state == SimThread::State::Blocked)
      message += "\n  " + t->Label() + " " + DescribeWait(*t);
  if (main_->state != SimThread::State::Blocked) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();  // the test's thread always waits here; anything else is a kernel fault
  }
  Unblock(*main_);
  main_->deadlock = message;
  main_->state = SimThread::State::Running;
  running_ = main_;
  return *main_;
}

inline void Scheduler::SwitchTo(SimThread& self, SimThread& next) {
  if (&next == &self) return;
  ++switches_;
  self.fiber->SwitchTo(*next.fiber);
}

}  // namespace kestrel::sim
