#include "platform/sim/kernel/fiber.h"

#include <cxxabi.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/fiber.hpp>
#include <boost/context/stack_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#if KESTREL_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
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

// Asked for as each fiber is made: fibers never change OS threads, so each keeps the
// answer of the thread that carries it and no switch asks again.
void* ThreadExceptions() { return abi::__cxa_get_globals(); }

}  // namespace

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

Fiber::Fiber() : threadExceptions_(static_cast<EhGlobals*>(ThreadExceptions())) {
#if KESTREL_TSAN
  tsanFiber_ = __tsan_get_current_fiber();
#endif
}

Fiber::Fiber(std::function<Fiber&()> entry, const std::string& name)
    : entry_(std::move(entry)), threadExceptions_(static_cast<EhGlobals*>(ThreadExceptions())) {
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
    context_ = boost::context::fiber(std::allocator_arg, Stack{this},
                                     [this](boost::context::fiber&& from) {
                                       Arrive(std::move(from));
                                       Fiber& next = entry_();
                                       entry_ = nullptr;
                                       LeaveFor(next, true);
                                       return std::move(next.context_);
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
  if (context_) {
    std::fprintf(stderr, "a suspended simulated thread's fiber was destroyed\n");
    std::abort();
  }
#if KESTREL_TSAN
  if (ownsTsanFiber_ && tsanFiber_ != nullptr) __tsan_destroy_fiber(tsanFiber_);
#endif
}

void Fiber::Ended() {
  // Its sanitizer thread goes with its stack.
#if KESTREL_TSAN
  if (ownsTsanFiber_) __tsan_destroy_fiber(tsanFiber_);
  tsanFiber_ = nullptr;
#endif
}

void Fiber::Park() {
#if KESTREL_ASAN
  if (stackBottom_ != nullptr) __lsan_register_root_region(stackBottom_, stackSize_);
#endif
}

}  // namespace kestrel::sim
