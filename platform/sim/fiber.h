// What carries a simulated thread: a fiber on the one OS thread that runs the simulation.
//
// A switch is a plain user-space context switch (Boost.Context), told to AddressSanitizer
// and ThreadSanitizer when they are on, so that each simulated thread keeps its own stack
// bounds and its own sanitizer thread. Every stack ends in a guard page: an overflow
// faults at once instead of writing over another thread's memory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace kestrel::sim {

class Fiber {
 public:
  // Usable bytes of each fiber's stack: what a Windows thread reserves by default, which
  // the program must fit in anyway; the deepest thread (the engine, with its 128 KiB
  // extent buffer on the stack) uses some 135 KiB. Sanitizers widen frames, so their
  // builds get more. Untouched pages cost nothing.
  static const size_t kStackBytes;

  // The context of the OS thread itself (simulated thread 0); it is running.
  Fiber();
  // A fiber that runs `entry` when first switched to. `entry` returns the fiber to go on
  // with; this fiber's stack is freed as control leaves it. `name` shows in sanitizer
  // reports.
  Fiber(std::function<Fiber&()> entry, const std::string& name);
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // Suspends this fiber, which must be the running one, and resumes `next`; returns when
  // some fiber switches back to this one.
  void SwitchTo(Fiber& next);

  // Marks a suspended fiber that will never run again: its owner keeps it, and so its
  // stack, for good and never destroys it, since destroying it would unwind the stack and
  // run destructors of objects that belong to a machine already gone. Leak checkers are
  // told to look into the stack for what it still refers to.
  void Park();

 private:
  struct Context;
  struct Stack;

  // Tells the sanitizers control leaves the running fiber for `next`; `ending` when the
  // running fiber's stack is about to be freed.
  void LeaveFor(Fiber& next, bool ending);
  // Runs on this fiber as control arrives, with what the switch left of the fiber that
  // switched to it.
  void Arrive(Context&& from);

  std::unique_ptr<Context> context_;  // the suspended context, empty while running or ended
  std::function<Fiber&()> entry_;
  Fiber* from_ = nullptr;  // the fiber that switched to this one last
  const void* stackBottom_ = nullptr;
  size_t stackSize_ = 0;
  // The C++ runtime keeps the exceptions being handled and the count of those in flight
  // per OS thread; each fiber has its own, swapped in and out at each switch.
  struct Exceptions {
    void* caught = nullptr;
    unsigned int uncaught = 0;
  };
  Exceptions exceptions_;
  // What the sanitizers that are on keep for the fiber.
  [[maybe_unused]] void* fakeStack_ = nullptr;  // AddressSanitizer's, saved across a switch
  [[maybe_unused]] void* tsanFiber_ = nullptr;
  [[maybe_unused]] bool ownsTsanFiber_ = false;
};

}  // namespace kestrel::sim
