// The system clock and the performance-data calls, as the real system answers them.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/pdh.h"
#include "platform/process.h"

namespace kestrel::os {
namespace {

TEST(CurrentTimeTest, CountsSecondsSince1970LikeTheRuntimeLibrary) {
  const std::time_t before = std::time(nullptr);
  const int32_t now = CurrentTime();
  const std::time_t after = std::time(nullptr);
  EXPECT_GE(now, static_cast<int32_t>(before));
  EXPECT_LE(now, static_cast<int32_t>(after));
}

TEST(GetTickCountTest, FollowsSleep) {
  const uint32_t before = GetTickCount();
  Sleep(200);
  const uint32_t elapsed = GetTickCount() - before;
  EXPECT_GE(elapsed, 180u);  // the tick advances in steps of up to about 16 ms
}

// The refresh call made before the disks' instance names are read. Its answer is not
// used, but it must come back: Wine's pdh.dll has it only as a stub that ends the process.
TEST(PdhTest, RefreshingTheObjectListReturns) {
  uint32_t length = 0;
  const PdhStatus status =
      PdhEnumObjectsA(nullptr, nullptr, nullptr, &length, kPerfDetailWizard, true);
  SUCCEED() << "status " << status;
}

}  // namespace
}  // namespace kestrel::os
