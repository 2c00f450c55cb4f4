// The Windows version the simulated machine reports.
#include "platform/version.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/machine.h"

namespace kestrel::sim {
namespace {

TEST(WindowsVersion, TheMachineReportsItsVersionXpUnlessSetOtherwise) {
  struct Case {
    const WindowsVersion* version;  // null: as a fresh machine has it
    uint32_t major, minor, build;
    const char* servicePack;
    bool vista;
  } const kCases[] = {
      {nullptr, 5, 1, 2600, "Service Pack 3", false},
      {&kWindows2000, 5, 0, 2195, "Service Pack 4", false},
      {&kWindows7, 6, 1, 7601, "Service Pack 1", true},
      {&kWindows10, 10, 0, 19045, "", true},
  };
  for (const Case& c : kCases) {
    // Each case starts from a fresh machine, so a version set by the case before cannot carry
    // over; the null case depends on this.
    Machine& machine = Machine::Reset();
    if (c.version) machine.windowsVersion = *c.version;
    os::OsVersionInfoA info;
    ASSERT_TRUE(os::GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, c.major);
    EXPECT_EQ(info.dwMinorVersion, c.minor);
    EXPECT_EQ(info.dwBuildNumber, c.build);
    EXPECT_EQ(info.dwPlatformId, os::kVerPlatformWin32Nt);
    EXPECT_EQ(std::string(info.szCSDVersion), c.servicePack);
    EXPECT_EQ(os::IsVistaOrLater(), c.vista) << c.major << "." << c.minor;
    // The major number decides first: 10.0 is at least 6.1 although its minor number is lower,
    // while 5.1 is not although its minor number is equal.
    EXPECT_EQ(os::WindowsVersionAtLeast(6, 1), c.major >= 10 || (c.major == 6 && c.minor >= 1));
  }
  // Twenty bytes cannot hold the whole structure, so the call has to report failure.
  os::OsVersionInfoA tooSmall;
  tooSmall.dwOSVersionInfoSize = 20;
  EXPECT_FALSE(os::GetVersionExA(&tooSmall));
}

}  // namespace
}  // namespace kestrel::sim
