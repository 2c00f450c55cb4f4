// The physical disks' instance names through PDH, and the drive-letter lookup among them.
#include "watcher/physical_disks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "monitor_fixture.h"
#include "platform/pdh.h"

namespace kestrel {
namespace {

using Names = std::vector<std::string>;

class PhysicalDisksTest : public MonitorTest {};

TEST_F(PhysicalDisksTest, EnumeratesTheInstancesInTheOrderPdhGives) {
  disks().AddDisk("CD");
  disks().AddDisk("E");
  EXPECT_EQ(EnumPhysicalDisks(), (Names{"0 C: D:", "1 E:", "_Total"}));
  EXPECT_EQ(standardOutput(), "\nDisks:\n  0 C: D:\n  1 E:\n  _Total");
  EXPECT_EQ(debugOutput(),
            "found perf monitor data for drive(s)  0 C: D:\n"
            "found perf monitor data for drive(s)  1 E:\n"
            "found perf monitor data for drive(s)  _Total\n");
  EXPECT_EQ(disks().pdhObjectRefreshes, 1);
}

TEST_F(PhysicalDisksTest, EachCallSeesTheDisksOfThatMoment) {
  disks().AddDisk("C");
  EXPECT_EQ(EnumPhysicalDisks(), (Names{"0 C:", "_Total"}));
  disks().AddDisk("FG");
  EXPECT_EQ(EnumPhysicalDisks(), (Names{"0 C:", "1 F: G:", "_Total"}));
}

TEST_F(PhysicalDisksTest, NothingToEnumerate) {
  struct Case {
    const char* why;
    std::optional<os::PdhStatus> sizing, filling;
    bool noInstances;
    std::string out;
  };
  const Case cases[] = {
      {"PDH without the object (as under Wine)", os::kPdhNotImplemented, {}, false, ""},
      {"no such object", os::kPdhCstatusNoObject, {}, false, ""},
      {"sizing answers success", os::kPdhSuccess, {}, false, ""},
      {"filling fails", {}, os::kPdhMoreData, false, ""},
      {"an object without instances", {}, {}, true, "\nDisks:"},
  };
  for (const Case& c : cases) {
    sim::Machine::Reset(1);
    disks().AddDisk("C");
    disks().pdhSizingStatus = c.sizing;
    disks().pdhFillingStatus = c.filling;
    disks().pdhReportsNoInstances = c.noInstances;
    EXPECT_EQ(EnumPhysicalDisks(), Names{}) << c.why;
    EXPECT_EQ(standardOutput(), c.out) << c.why;
    EXPECT_EQ(debugOutput(), "") << c.why;
  }
}

// PDH knows its objects by their names in the system's language. The disks of a German
// Windows are found under the name the object's index gives, and a drive finds its disk
// there; when the look-up fails, the English name is tried.
TEST_F(PhysicalDisksTest, TheObjectIsLookedUpByItsIndexInTheSystemsLanguage) {
  struct Case {
    const char* what;
    sim::SystemLanguage language;
    std::optional<os::PdhStatus> lookup;
    Names expected;
  };
  const Case cases[] = {
      {"English", sim::SystemLanguage::English, {}, {"0 C: D:", "_Total"}},
      {"German", sim::SystemLanguage::German, {}, {"0 C: D:", "_Total"}},
      {"English, look-up fails",
       sim::SystemLanguage::English,
       os::kPdhInvalidArgument,
       {"0 C: D:", "_Total"}},
      // Nothing else to go by: no disk is found.
      {"German, look-up fails", sim::SystemLanguage::German, os::kPdhInvalidArgument, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Machine::Reset(1);
    disks().AddDisk("CD");
    disks().systemLanguage = c.language;
    disks().pdhLookupStatus = c.lookup;
    const Names names = EnumPhysicalDisks();
    EXPECT_EQ(names, c.expected);
    EXPECT_EQ(FindDiskInstance(names, "D:"), c.expected.empty() ? "" : "0 C: D:");
  }
}

TEST_F(PhysicalDisksTest, TheSimulatedLookUpGivesTheLocalNameAndItsLength) {
  disks().systemLanguage = sim::SystemLanguage::German;
  char name[os::kPdhMaxCounterName] = {};
  uint32_t size = 5;
  EXPECT_EQ(os::PdhLookupPerfNameByIndexA(nullptr, 234, name, &size), os::kPdhInsufficientBuffer);
  EXPECT_EQ(size, 27u);
  size = sizeof name;
  EXPECT_EQ(os::PdhLookupPerfNameByIndexA(nullptr, 234, name, &size), os::kPdhSuccess);
  EXPECT_STREQ(name, "Physikalischer Datentr\xE4ger");
  EXPECT_EQ(size, 27u);
  size = sizeof name;
  EXPECT_EQ(os::PdhLookupPerfNameByIndexA(nullptr, 99999, name, &size), os::kPdhInvalidArgument);
}

TEST(FindDiskInstance, PicksTheNameWhereTheDriveFollowsTheDiskNumber) {
  const Names names = {"0 C: D:", "1 E:", "_Total"};
  struct Case {
    Names names;
    std::string key, expected;
  };
  const Case cases[] = {
      {names, "C:", "0 C: D:"},
      {names, "D:", "0 C: D:"},
      {names, "E:", "1 E:"},
      {names, "F:", ""},
      {names, "c:", ""},  // case-sensitive
      {{}, "C:", ""},
      // Only the first occurrence counts, and not at position 0.
      {{"C: 0 C:", "1 C:"}, "C:", "1 C:"},
      // The first qualifying name wins.
      {{"2 X:", "0 X: Y:"}, "X:", "2 X:"},
      {{"_Total", "3 G:"}, "G:", "3 G:"},
  };
  for (const Case& c : cases) EXPECT_EQ(FindDiskInstance(c.names, c.key), c.expected) << c.key;
}

// PDH may report a longer list than it filled in: what lies past the filled part reads as
// the end of the list, never as what the block held before (found by fuzzing the
// instance list).
TEST_F(PhysicalDisksTest, ALengthPastWhatWasFilledInEndsTheList) {
  bool zeroed = true;
  disks().pdhAnswer = [&](bool sizing, char*, uint32_t* counterLength, char* instances,
                          uint32_t* instanceLength) {
    if (sizing) {
      *counterLength = 8;
      *instanceLength = 64;
      return os::kPdhMoreData;
    }
    for (uint32_t i = 0; i < *instanceLength; ++i) zeroed = zeroed && instances[i] == '\0';
    std::memcpy(instances, "0 C:", 5);  // with its zero, but not the list's
    *instanceLength = 64;
    return os::kPdhSuccess;
  };
  EXPECT_EQ(EnumPhysicalDisks(), Names{"0 C:"});
  EXPECT_TRUE(zeroed);
}

}  // namespace
}  // namespace kestrel
