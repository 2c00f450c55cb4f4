// What carries a simulated thread: a fiber on the one OS thread that runs the simulation.
//
// A switch is a plain user-space context switch (Boost.Context), told to AddressSanitizer
// and ThreadSanitizer when they are on, so that each simulated thread keeps its own stack
// bounds and its own sanitizer thread. Every stack ends in a guard page: an overflow
// faults at once instead of writing over another thread's memory.
//
// The switch is inline. A switch leaves the processor's prediction of returns one entry
// off, so every function still active across it costs a mispredicted return when control
// comes back (some 7 ns each): a fiber switched from inside a call of its own would pay
// one more for that call.
#pragma once

#include <boost/context/fiber.hpp>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define KESTREL_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define KESTREL_TSAN 1
#endif
#if KESTREL_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#if KESTREL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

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
  void SwitchTo(Fiber& next) {
    LeaveFor(next, false);
    Arrive(std::move(next.context_).resume());
  }

  // Marks a suspended fiber that will never run again: its owner keeps it, and so its
  // stack, for good and never destroys it, since destroying it would unwind the stack and
  // run destructors of objects that belong to a machine already gone. Leak checkers are
  // told to look into the stack for what it still refers to.
  void Park();

 private:
  struct Stack;

  // The per-thread exception state of the C++ runtime, laid out as the Itanium C++ ABI
  // defines __cxa_eh_globals.
  struct EhGlobals {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
  };

  // Tells the sanitizers control leaves the running fiber for `next`; `ending` when the
  // running fiber's stack is about to be freed.
  void LeaveFor(Fiber& next, bool ending) {
    next.from_ = this;
    // A thread may switch inside a catch block or while unwinding: what it is handling
    // must not be seen, rethrown or ended by the next one.
    const EhGlobals& eh = *threadExceptions_;
    exceptions_ = {eh.caughtExceptions, eh.uncaughtExceptions};
#if KESTREL_ASAN
    // The fake stack AddressSanitizer keeps for a fiber (frames kept to catch uses after
    // return) is never handed back, even when the fiber ends: a new fiber makes its first
    // frame before it arrives, on the fake stack of the fiber it came from, and frames of
    // an ending fiber are still in use as it leaves. Sanitizer builds only.
    (void)ending;
    __sanitizer_start_switch_fiber(&fakeStack_, next.stackBottom_, next.stackSize_);
#else
    (void)ending;
#endif
#if KESTREL_TSAN
    // The hand-over orders the two threads, as the scheduler's one-at-a-time rule does.
    __tsan_switch_to_fiber(next.tsanFiber_, 0);
#endif
  }
  // Runs on this fiber as control arrives, with what the switch left of the fiber that
  // switched to it.
  void Arrive(boost::context::fiber&& from) {
    Fiber& previous = *from_;
    EhGlobals& eh = *threadExceptions_;
    eh.caughtExceptions = exceptions_.caught;
    eh.uncaughtExceptions = exceptions_.uncaught;
#if KESTREL_ASAN
    __sanitizer_finish_switch_fiber(fakeStack_, &previous.stackBottom_, &previous.stackSize_);
#endif
    if (from) [[likely]]
      previous.context_ = std::move(from);
    else
      previous.Ended();
  }
  // The fiber ended and its stack is gone.
  void Ended();

  boost::context::fiber context_;  // the suspended context, empty while running or ended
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
  EhGlobals* threadExceptions_;  // the runtime's state of the OS thread that carries it
  // What the sanitizers that are on keep for the fiber.
  [[maybe_unused]] void* fakeStack_ = nullptr;  // AddressSanitizer's, saved across a switch
  [[maybe_unused]] void* tsanFiber_ = nullptr;
  [[maybe_unused]] bool ownsTsanFiber_ = false;
};

}  // namespace kestrel::sim
