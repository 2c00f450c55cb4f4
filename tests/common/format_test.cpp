#include "platform/format.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(Format, ConversionsAsOnWindows) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace kestrel
