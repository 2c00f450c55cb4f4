/*
 * Checks Format against a table of calls paired with the exact text each must give, covering
 * Windows conversions, width and sign limits, and missing or unusual arguments.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string_view>

namespace kestrel {
namespace {

TEST(Format, ConversionsAsOnWindows) {
  // Arguments are cut to the width the conversion names: %lu keeps 32 bits, so 0x100000050 gives
  // 0x50 = 80, and %hd keeps 16, so 70000 gives 70000 - 65536 = 4464. A %s without an argument
  // writes nothing, and a string ends at its first null character.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("%s - error code=%d\n", "Gone", 87), "Gone - error code=87\n"},
      {Format("%I64d|%I64d", int64_t{-1}, int64_t{1} << 40), "-1|1099511627776"},
      {Format("Error = 0x%08x\n", 0xC00000BBu), "Error = 0xc00000bb\n"},
      {Format("Error = 0x%08x\n", int32_t{-1073741637}), "Error = 0xc00000bb\n"},
      {Format("illegal drive: %c\n", '1'), "illegal drive: 1\n"},
      {Format("%lu percent", uint64_t{0x100000050}), "80 percent"},
      {Format("%d less fragment%s", 4, "s"), "4 less fragments"},
      {Format("100%% %s", std::string("done")), "100% done"},
      {Format("%d and %s", 1), "1 and "},
      {Format("%5d|%-3s|", 42, "a"), "   42|a  |"},
      // Plain conversions are written without printf: the same text at the extremes.
      {Format("%d %d %i", INT32_MIN, INT32_MAX, int64_t{1} << 32), "-2147483648 2147483647 0"},
      {Format("%I64d %I64u", INT64_MIN, UINT64_MAX), "-9223372036854775808 18446744073709551615"},
      {Format("%u %x %X %o", -1, 0xABCDEFu, 0xABCDEFu, 8), "4294967295 abcdef ABCDEF 10"},
      {Format("%hd %hu", 70000, 70000), "4464 4464"},
      {Format("[%s]", std::string_view("cut\0here", 8)), "[cut]"},
      {Format("%s%d", std::string(), 0), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace kestrel
