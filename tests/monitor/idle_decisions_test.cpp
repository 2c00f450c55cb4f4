#include <gtest/gtest.h>

#include <cstdint>

#include "watcher/idle_monitor.h"

namespace kestrel {
namespace {

struct RawCase {
  uint32_t value, previousValue, baseValue, previousBase;
  uint32_t expected;
  const char* why;
};

TEST(IdleDecisions, RawPercentage) {
  const RawCase cases[] = {
      {1950, 1000, 6000, 5000, 95, "950 idle ticks in 1000"},
      {2000, 1000, 6000, 5000, 100, "idle the whole interval"},
      {1000, 1000, 6000, 5000, 0, "busy the whole interval"},
      {1999, 1000, 6000, 5000, 99, "the quotient is truncated"},
      // Counters that wrapped between the samples still give the interval's share.
      {0x00000100u, 0xFFFFFF00u, 0x00000300u, 0xFFFFFF00u, 50, "both counters wrapped"},
      {612, 100, 0x00000200u, 0xFFFFFE00u, 50, "only the base wrapped"},
      // Both products are taken modulo 2^32 before they are subtracted.
      {0x30000000u, 0x2FFFFFF6u, 0x40000014u, 0x40000000u, 50, "products past 32 bits"},
      // More idle time than time: the arithmetic is not clamped.
      {3000, 1000, 6000, 5000, 200, "counters that disagree"},
      // A base that did not move measured no time: never "idle".
      {5000, 1000, 7000, 7000, 0, "base did not advance"},
      {0, 0, 0, 0, 0, "nothing read yet"},
  };
  for (const RawCase& c : cases)
    EXPECT_EQ(RawIdlePercentage(c.value, c.previousValue, c.baseValue, c.previousBase), c.expected)
        << c.why;
}

TEST(IdleDecisions, IdleAndPause) {
  struct Case {
    uint32_t percentIdle;
    bool idle;
    uint32_t pause;
  };
  const Case cases[] = {
      {0, false, 5000},  {19, false, 5000}, {20, false, 4000},         {39, false, 4000},
      {40, false, 3000}, {59, false, 3000}, {60, false, 2000},         {79, false, 2000},
      {80, false, 1000}, {95, false, 1000}, {96, true, 1000},          {99, true, 1000},
      {100, true, 1000}, {250, true, 1000}, {0xFFFFFFFFu, true, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsIdle(c.percentIdle), c.idle) << c.percentIdle;
    EXPECT_EQ(PauseMilliseconds(c.percentIdle), c.pause) << c.percentIdle;
  }
}

// A formatted counter read as 64 bits keeps its value; one beyond 32 bits counts as the
// largest 32-bit value (so as idle), not as whatever its low bits happen to be.
TEST(IdleDecisions, FormattedPercentageFrom64Bits) {
  EXPECT_EQ(FormattedPercentage(0), 0u);
  EXPECT_EQ(FormattedPercentage(97), 97u);
  EXPECT_EQ(FormattedPercentage(0xFFFFFFFFull), 0xFFFFFFFFu);
  EXPECT_EQ(FormattedPercentage(0x100000005ull), 0xFFFFFFFFu);
}

TEST(IdleDecisions, MessageRule) {
  struct Case {
    bool readSucceeded;
    uint32_t previousResult, percentIdle;
    bool report;
  };
  const Case cases[] = {
      {true, 0, 97, true},                            // the first sample of a cycle
      {true, 97, 98, false},                          // two idle readings in a row
      {true, 97, 95, true},                           // became busy
      {true, 50, 98, true},                           // became idle
      {true, 95, 96, true},                           // 95 is not above 95
      {true, 40, 0, false},                           // wholly busy: nothing to say
      {true, 0, 0, false},    {false, 0, 50, false},  // the read failed
      {false, 97, 98, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShouldReportIdle(c.readSucceeded, c.previousResult, c.percentIdle), c.report)
        << c.readSucceeded << " " << c.previousResult << " " << c.percentIdle;
}

}  // namespace
}  // namespace kestrel
