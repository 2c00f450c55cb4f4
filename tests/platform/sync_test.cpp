// Events, semaphores and waits, through the platform interface only: the same tests run
// against the simulation and, under Wine, against the real calls.
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace kestrel::os {
namespace {

// Named objects outlive a test while any handle is open, so each test uses its own names.
std::string UniqueName(const char* what) { return std::string("KestrelPlatformTest.") + what; }

bool Signalled(Handle h) { return WaitForSingleObject(h, 0) == kWaitObject0; }

TEST(Events, ASecondCreateOfANameOpensTheSameEvent) {
  std::string name = UniqueName("shared");
  SetLastError(1234);
  Handle first = CreateEventA(true, false, name.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), kErrorSuccess);

  Handle second = CreateEventA(false, true, name.c_str());  // type and state are ignored
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  EXPECT_NE(second, first);
  EXPECT_FALSE(Signalled(second));

  ASSERT_TRUE(SetEvent(first));
  EXPECT_TRUE(Signalled(second));
  EXPECT_TRUE(Signalled(second));  // still manual reset, as first created
  ASSERT_TRUE(ResetEvent(second));
  EXPECT_FALSE(Signalled(first));

  // The name belongs to an event: a semaphore cannot take it.
  EXPECT_EQ(CreateSemaphoreA(1, 1, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);

  // Unnamed events are always distinct.
  Handle a = CreateEventA(true, true, nullptr);
  EXPECT_EQ(GetLastError(), kErrorSuccess);
  Handle b = CreateEventA(true, false, "");
  EXPECT_EQ(GetLastError(), kErrorSuccess);
  EXPECT_TRUE(Signalled(a));
  EXPECT_FALSE(Signalled(b));

  for (Handle h : {first, second, a, b}) EXPECT_TRUE(CloseHandle(h));
  // With every handle closed the name is free again.
  Handle again = CreateEventA(true, true, name.c_str());
  EXPECT_EQ(GetLastError(), kErrorSuccess);
  EXPECT_TRUE(Signalled(again));
  CloseHandle(again);
}

TEST(Events, ManualResetStaysSignalledAutoResetReleasesOneWait) {
  struct Case {
    bool manual, initial;
    bool first, second, afterSet, afterSetAgain;
  } cases[] = {
      {true, false, false, false, true, true},
      {true, true, true, true, true, true},
      {false, false, false, false, true, false},
      {false, true, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << ", initial " << c.initial);
    Handle e = CreateEventA(c.manual, c.initial, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Signalled(e), c.first);
    EXPECT_EQ(Signalled(e), c.second);
    ASSERT_TRUE(SetEvent(e));
    ASSERT_TRUE(SetEvent(e));  // setting twice does not count twice
    EXPECT_EQ(Signalled(e), c.afterSet);
    EXPECT_EQ(Signalled(e), c.afterSetAgain);
    CloseHandle(e);
  }
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

TEST(Semaphores, ReleasePastTheMaximumFailsAndLeavesTheCount) {
  Handle s = CreateSemaphoreA(1, 2, nullptr);
  ASSERT_NE(s, nullptr);
  int32_t previous = -1;
  ASSERT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 1);
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), kErrorTooManyPosts);
  EXPECT_TRUE(Signalled(s));
  EXPECT_FALSE(ReleaseSemaphore(s, 2, nullptr));  // 1 + 2 > 2
  EXPECT_EQ(GetLastError(), kErrorTooManyPosts);
  EXPECT_TRUE(Signalled(s));
  EXPECT_FALSE(Signalled(s));  // two counts, two waits
  ASSERT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
  CloseHandle(s);

  EXPECT_EQ(CreateSemaphoreA(3, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

TEST(Waits, AnyAllAndTimeouts) {
  Handle manual = CreateEventA(true, false, nullptr);
  Handle automatic = CreateEventA(false, false, nullptr);
  Handle both[2] = {manual, automatic};

  uint32_t before = GetTickCount();
  EXPECT_EQ(WaitForMultipleObjects(2, both, false, 50), kWaitTimeout);
  EXPECT_GE(GetTickCount() - before, 50u - 16u);  // a clock tick of slack on Windows

  SetEvent(automatic);
  EXPECT_EQ(WaitForMultipleObjects(2, both, true, 0), kWaitTimeout);
  EXPECT_TRUE(Signalled(automatic));  // a wait for all that fails takes nothing
  SetEvent(automatic);
  EXPECT_EQ(WaitForMultipleObjects(2, both, false, 0), kWaitObject0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, false, 0), kWaitTimeout);

  SetEvent(manual);
  SetEvent(automatic);
  EXPECT_EQ(WaitForMultipleObjects(2, both, false, 0), kWaitObject0);  // lowest index first
  EXPECT_EQ(WaitForMultipleObjects(2, both, true, 0), kWaitObject0);
  EXPECT_TRUE(Signalled(manual));
  EXPECT_FALSE(Signalled(automatic));  // the wait for all took it

  Handle closed = CreateEventA(true, true, nullptr);
  CloseHandle(closed);
  Handle withBad[2] = {manual, closed};
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(2, withBad, false, 0), kWaitFailed);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), kWaitFailed);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  CloseHandle(manual);
  CloseHandle(automatic);
}

struct Signaller {
  Handle event;
  uint32_t delay;
};

unsigned KESTREL_WINAPI SignalLater(void* parameter) {
  auto* s = static_cast<Signaller*>(parameter);
  Sleep(s->delay);
  SetEvent(s->event);
  return 0;
}

TEST(Waits, AnotherThreadsSignalEndsTheWait) {
  Handle events[2] = {CreateEventA(false, false, nullptr), CreateEventA(true, false, nullptr)};
  Signaller first{events[0], 20}, second{events[1], 40};
  Handle threads[2] = {BeginThreadEx(SignalLater, &first), BeginThreadEx(SignalLater, &second)};
  ASSERT_NE(threads[0], nullptr);
  ASSERT_NE(threads[1], nullptr);
  EXPECT_EQ(WaitForMultipleObjects(2, events, true, 60000), kWaitObject0);
  EXPECT_EQ(WaitForMultipleObjects(2, threads, true, 60000), kWaitObject0);
  EXPECT_FALSE(Signalled(events[0]));
  EXPECT_TRUE(Signalled(events[1]));
  for (Handle h : {events[0], events[1], threads[0], threads[1]}) CloseHandle(h);
}

}  // namespace
}  // namespace kestrel::os
