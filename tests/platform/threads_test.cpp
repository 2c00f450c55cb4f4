// Threads and critical sections, through the platform interface only.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sync.h"

namespace kestrel::os {
namespace {

// Runs threads against events and critical sections and checks what the starting thread can see of
// them. Each thread gets a pointer to a record on the test's stack, so a test must wait for its
// threads before it returns. Results come back through that record, the exit code and the thread's
// handle, which becomes signalled when the thread ends.
constexpr uint32_t kStillActive = 259;

struct Gate {
  Handle go = CreateEventA(true, false, nullptr);
  uint32_t lastErrorSeen = 0;
  ~Gate() { CloseHandle(go); }
};

unsigned KESTREL_WINAPI WaitForGoThenExit(void* parameter) {
  auto* gate = static_cast<Gate*>(parameter);
  // Set before the wait, so that the starter's 111 would show up in lastErrorSeen if the two
  // threads shared one value.
  SetLastError(222);
  WaitForSingleObject(gate->go, kInfinite);
  gate->lastErrorSeen = GetLastError();
  return 42;
}

TEST(Threads, ExitCodePriorityAndTheHandleSignalledAtTheEnd) {
  Gate gate;
  SetLastError(111);
  Handle t = BeginThreadEx(WaitForGoThenExit, &gate);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GetThreadPriority(t), kThreadPriorityNormal);
  ASSERT_TRUE(SetThreadPriority(t, kThreadPriorityIdle));
  EXPECT_EQ(GetThreadPriority(t), kThreadPriorityIdle);
  // 7 is not a priority level; the refused call must leave the idle priority in place.
  EXPECT_FALSE(SetThreadPriority(t, 7));
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(GetThreadPriority(t), kThreadPriorityIdle);

  uint32_t code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  // A running thread reports 259 as its exit code, so the wait below confirms that it has not
  // ended.
  EXPECT_EQ(code, kStillActive);
  EXPECT_EQ(WaitForSingleObject(t, 0), kWaitTimeout);

  SetLastError(111);
  ASSERT_TRUE(SetEvent(gate.go));
  ASSERT_EQ(WaitForSingleObject(t, 60000), kWaitObject0);
  EXPECT_EQ(GetLastError(), 111u);  // each thread has its own last error
  EXPECT_EQ(gate.lastErrorSeen, 222u);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  // A thread's handle stays signalled: unlike an auto-reset event, a successful wait does not use
  // it up.
  EXPECT_EQ(WaitForSingleObject(t, 0), kWaitObject0);
  EXPECT_TRUE(CloseHandle(t));

  EXPECT_FALSE(GetExitCodeThread(t, &code));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_FALSE(SetThreadPriority(t, kThreadPriorityNormal));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

struct Shared {
  CriticalSection lock;
  int counter = 0;
  bool entered = false;
};

unsigned KESTREL_WINAPI CountUnderLock(void* parameter) {
  auto* s = static_cast<Shared*>(parameter);
  for (int i = 0; i < 200; ++i) {
    EnterCriticalSection(&s->lock);
    // The read and the write are separate steps, so two threads inside at once could both store
    // the same value and lose a count.
    int seen = s->counter;
    Sleep(0);  // invite another thread in: only the lock keeps it out
    s->counter = seen + 1;
    LeaveCriticalSection(&s->lock);
  }
  return 0;
}

TEST(CriticalSections, ExcludeOtherThreads) {
  Shared s;
  InitializeCriticalSection(&s.lock);
  Handle threads[4];
  for (Handle& t : threads) {
    t = BeginThreadEx(CountUnderLock, &s);
    ASSERT_NE(t, nullptr);
  }
  ASSERT_EQ(WaitForMultipleObjects(4, threads, true, 60000), kWaitObject0);
  // 4 threads add 200 each.
  EXPECT_EQ(s.counter, 800);
  for (Handle t : threads) CloseHandle(t);
  // The lock may go only now that no thread can still be using it.
  DeleteCriticalSection(&s.lock);
}

unsigned KESTREL_WINAPI EnterAndMark(void* parameter) {
  auto* s = static_cast<Shared*>(parameter);
  EnterCriticalSection(&s->lock);
  s->entered = true;
  LeaveCriticalSection(&s->lock);
  return 0;
}

TEST(CriticalSections, AreRecursiveForTheirOwner) {
  Shared s;
  InitializeCriticalSection(&s.lock);
  EnterCriticalSection(&s.lock);
  EnterCriticalSection(&s.lock);
  Handle t = BeginThreadEx(EnterAndMark, &s);
  ASSERT_NE(t, nullptr);
  // The wait times out because the new thread is stuck entering the lock held here.
  EXPECT_EQ(WaitForSingleObject(t, 50), kWaitTimeout);
  LeaveCriticalSection(&s.lock);
  EXPECT_EQ(WaitForSingleObject(t, 50), kWaitTimeout);  // still held once
  // Entering again while still holding it brings the count back to two, so two leaves must follow.
  EnterCriticalSection(&s.lock);
  // Reading the flag here is no race, as the other thread writes it only under this same lock.
  EXPECT_FALSE(s.entered);
  LeaveCriticalSection(&s.lock);
  LeaveCriticalSection(&s.lock);
  ASSERT_EQ(WaitForSingleObject(t, 60000), kWaitObject0);
  EXPECT_TRUE(s.entered);
  CloseHandle(t);
  DeleteCriticalSection(&s.lock);
}

}  // namespace
}  // namespace kestrel::os
