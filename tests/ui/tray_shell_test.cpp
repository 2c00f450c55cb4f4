// The tray icon against a shell that is not ready or is busy, and at the DPI settings of
// today's displays.
#include <gtest/gtest.h>

#include "platform/sim/desktop/person.h"
#include "program_fixture.h"

namespace kestrel::testing {
namespace {

class TrayShellTest : public ProgramTest,
                      public ::testing::WithParamInterface<const sim::WindowsVersion*> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    machine().windowsVersion = *GetParam();
  }
};

// At logon the notification area may not take icons yet: the program tries again every
// few seconds, not only at its first rescan a minute later.
TEST_P(TrayShellTest, ARefusedIconIsAddedAgainWithinSeconds) {
  sim::RefuseTrayAdds(3);
  StartKestrel();
  EXPECT_TRUE(sim::TrayIcons().empty());
  os::Sleep(16 * kSecond);
  const auto icons = sim::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].iconResource, IDI_KESTREL_NO_DRIVE);
}

// A busy shell may add the icon and report a failure: the program neither adds a second
// one nor loses track of it (the icon still changes, and goes at exit).
TEST_P(TrayShellTest, AnAddReportedFailedThatAddedTheIconLeavesOneIcon) {
  AddDrive('C');
  sim::TimeOutTrayAdds(1);
  const os::Handle process = StartKestrel();
  os::Sleep(30 * kSecond);
  ASSERT_EQ(sim::TrayIcons().size(), 1u);
  os::Sleep(kMinute);  // the first rescan finds C: and the plain icon replaces the crossed one
  auto icons = sim::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].iconResource, IDI_KESTREL);
  EXPECT_EQ(ExitKestrel(process), 0u);
  EXPECT_TRUE(sim::TrayIcons().empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, TrayShellTest,
                         ::testing::Values(&sim::kWindowsXp, &sim::kWindows7, &sim::kWindows10),
                         [](const auto& info) {
                           return "Windows" + std::to_string(info.param->major) + "_" +
                                  std::to_string(info.param->minor);
                         });

}  // namespace
}  // namespace kestrel::testing

namespace kestrel::testing {
namespace {

using TrayIconSizeTest = ProgramTest;

// The tray icon comes at the size the notification area shows at the display's DPI
// setting, from an image of that size in the resources (not a larger one scaled down).
TEST_F(TrayIconSizeTest, TheTrayIconHasAnImageOfTheSizeTheSystemAsksFor) {
  for (const int dpi : {96, 120, 144}) {
    sim::SetDpi(dpi);
    const os::Handle process = StartKestrel();
    const auto icons = sim::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].width, 16 * dpi / 96) << dpi;
    EXPECT_EQ(icons[0].imageWidth, 16 * dpi / 96) << dpi;
    EXPECT_EQ(ExitKestrel(process), 0u);
  }
}

}  // namespace
}  // namespace kestrel::testing
