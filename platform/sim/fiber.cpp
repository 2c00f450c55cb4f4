#include "platform/sim/fiber.h"

#include <cxxabi.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/fiber.hpp>
#include <boost/context/stack_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <new>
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
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif
#if KESTREL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace kestrel::sim {

#if KESTREL_ASAN
const size_t Fiber::kStackBytes = size_t{4} << 20;
#elif KESTREL_TSAN
const size_t Fiber::kStackBytes = size_t{2} << 20;
#else
const size_t Fiber::kStackBytes = size_t{1} << 20;
#endif

namespace {

// The per-thread exception state of the C++ runtime, laid out as the Itanium C++ ABI
// defines __cxa_eh_globals.
struct EhGlobals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

EhGlobals& ThreadExceptions() {
  // Fibers never change OS threads, so the runtime's answer is asked for once.
  thread_local EhGlobals* const globals = reinterpret_cast<EhGlobals*>(abi::__cxa_get_globals());
  return *globals;
}

}  // namespace

struct Fiber::Context {
  boost::context::fiber fiber;
};

// Boost.Context's stack-allocator concept: a mapping with a guard page below the stack,
// whose bounds the fiber records for the sanitizers.
struct Fiber::Stack {
  Fiber* owner;

  static size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
  }

  boost::context::stack_context allocate() {
    const size_t page = PageSize();
    const size_t usable = (kStackBytes + page - 1) / page * page;
    void* base = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    if (mprotect(base, page, PROT_NONE) != 0) {
      munmap(base, usable + page);
      throw std::bad_alloc();
    }
    owner->stackBottom_ = static_cast<char*>(base) + page;
    owner->stackSize_ = usable;
    boost::context::stack_context stack;
    stack.size = usable + page;
    stack.sp = static_cast<char*>(base) + page + usable;
    return stack;
  }

  void deallocate(boost::context::stack_context& stack) noexcept {
    void* base = static_cast<char*>(stack.sp) - stack.size;
#if KESTREL_ASAN
    // Frames that ended with the fiber leave their red zones poisoned; a later mapping at
    // the same address must start clean.
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(base) + PageSize(), stack.size - PageSize());
#endif
    munmap(base, stack.size);
  }
};

Fiber::Fiber() : context_(std::make_unique<Context>()) {
#if KESTREL_TSAN
  tsanFiber_ = __tsan_get_current_fiber();
#endif
}

Fiber::Fiber(std::function<Fiber&()> entry, const std::string& name)
    : context_(std::make_unique<Context>()), entry_(std::move(entry)) {
#if KESTREL_TSAN
  tsanFiber_ = __tsan_create_fiber(0);
  ownsTsanFiber_ = true;
  __tsan_set_fiber_name(tsanFiber_, name.c_str());
#else
  (void)name;
#endif
#if KESTREL_TSAN
  // Making the context steps briefly onto the new stack: that belongs to the new thread.
  void* creator = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(tsanFiber_, 0);
#endif
  // The body runs only when first switched to; what it captures is trivial, so nothing
  // needs destroying when its stack goes.
  try {
    context_->fiber = boost::context::fiber(std::allocator_arg, Stack{this},
                                            [this](boost::context::fiber&& from) {
                                              Arrive(Context{std::move(from)});
                                              Fiber& next = entry_();
                                              entry_ = nullptr;
                                              LeaveFor(next, true);
                                              return std::move(next.context_->fiber);
                                            });
  } catch (...) {
#if KESTREL_TSAN
    __tsan_switch_to_fiber(creator, 0);
    __tsan_destroy_fiber(tsanFiber_);
#endif
    throw;
  }
#if KESTREL_TSAN
  __tsan_switch_to_fiber(creator, 0);
#endif
}

Fiber::~Fiber() {
  // A fiber is destroyed only once it has ended or while it is the running context of the
  // OS thread; a suspended one would be unwound here, so those are parked instead.
  if (context_ && context_->fiber) {
    std::fprintf(stderr, "a suspended simulated thread's fiber was destroyed\n");
    std::abort();
  }
#if KESTREL_TSAN
  if (ownsTsanFiber_ && tsanFiber_ != nullptr) __tsan_destroy_fiber(tsanFiber_);
#endif
}

void Fiber::SwitchTo(Fiber& next) {
  LeaveFor(next, false);
  Arrive(Context{std::move(next.context_->fiber).resume()});
}

void Fiber::LeaveFor(Fiber& next, bool ending) {
  next.from_ = this;
  // A thread may switch inside a catch block or while unwinding: what it is handling must
  // not be seen, rethrown or ended by the next one.
  EhGlobals& eh = ThreadExceptions();
  exceptions_ = {eh.caughtExceptions, eh.uncaughtExceptions};
#if KESTREL_ASAN
  __sanitizer_start_switch_fiber(ending ? nullptr : &fakeStack_, next.stackBottom_,
                                 next.stackSize_);
#else
  (void)ending;
#endif
#if KESTREL_TSAN
  // The hand-over orders the two threads, as the scheduler's one-at-a-time rule does.
  __tsan_switch_to_fiber(next.tsanFiber_, 0);
#endif
}

void Fiber::Arrive(Context&& from) {
  Fiber& previous = *from_;
  EhGlobals& eh = ThreadExceptions();
  eh.caughtExceptions = exceptions_.caught;
  eh.uncaughtExceptions = exceptions_.uncaught;
#if KESTREL_ASAN
  __sanitizer_finish_switch_fiber(fakeStack_, &previous.stackBottom_, &previous.stackSize_);
#endif
  if (from.fiber) {
    previous.context_->fiber = std::move(from.fiber);
  } else {
    // The previous fiber ended and its stack is gone; its sanitizer thread goes too.
#if KESTREL_TSAN
    if (previous.ownsTsanFiber_) __tsan_destroy_fiber(previous.tsanFiber_);
    previous.tsanFiber_ = nullptr;
#endif
  }
}

void Fiber::Park() {
#if KESTREL_ASAN
  if (stackBottom_ != nullptr) __lsan_register_root_region(stackBottom_, stackSize_);
#endif
}

}  // namespace kestrel::sim
