// Message texts and code-page conversions answered by the system itself.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/text.h"

namespace kestrel::os {
namespace {

TEST(SystemMessageTest, KnownCodeGivesTheSystemsText) {
  const std::string text = SystemMessage(kErrorFileNotFound);
  EXPECT_FALSE(text.empty());
}

TEST(SystemMessageTest, UnknownCodeGivesNothing) { EXPECT_EQ(SystemMessage(0x2000FFFFu), ""); }

// Error 107's text names the drive with an insert ("... drive %1."). No arguments are
// passed, so the text must come back with the insert as written, not fail or read them.
TEST(SystemMessageTest, TextWithInsertsComesBackVerbatim) {
  const std::string text = SystemMessage(107);
  EXPECT_NE(text.find("%1"), std::string::npos) << text;
}

// The cases below assume the Western European code page, which both Wine and an
// English-language Windows use by default.
bool WesternCodePage() {
  std::string narrowed;
  const char16_t eAcute[] = u"\u00e9";
  return NarrowFromUtf16(eAcute, 1, &narrowed) && narrowed == "\xe9";
}

struct NarrowCase {
  const char* name;
  std::u16string wide;
  bool converts;
  std::string narrow;
};

TEST(NarrowFromUtf16Test, ConvertsExactlyOrNotAtAll) {
  if (!WesternCodePage()) GTEST_SKIP() << "not the Western European code page";
  const NarrowCase cases[] = {
      {"plain ASCII", u"dir\\file.txt", true, "dir\\file.txt"},
      {"Latin-1 letter", u"caf\u00e9", true, "caf\xe9"},
      {"code page 1252 only (euro)", u"\u20ac", true, "\x80"},
      // Best fit would turn these into 'L' and 'a': another file's name.
      {"letter with best fit only", u"\u0141odz", false, ""},
      {"another best-fit letter", u"\u0101", false, ""},
      {"character outside the code page", u"\u4e2d", false, ""},
      {"unpaired surrogate", u"a\xd800", false, ""},
  };
  for (const NarrowCase& c : cases) {
    std::string out = "prefix:";
    const bool converted = NarrowFromUtf16(c.wide.data(), c.wide.size(), &out);
    EXPECT_EQ(converted, c.converts) << c.name;
    EXPECT_EQ(out, "prefix:" + c.narrow) << c.name << " (a failure leaves the text as it was)";
  }
}

TEST(UpperCaseInPlaceTest, UsesTheSystemsCodePage) {
  if (!WesternCodePage()) GTEST_SKIP() << "not the Western European code page";
  std::string path = "c:\\docs\\caf\xe9 \xe0 la carte.txt";
  UpperCaseInPlace(path);
  EXPECT_EQ(path, "C:\\DOCS\\CAF\xc9 \xc0 LA CARTE.TXT");
}

}  // namespace
}  // namespace kestrel::os
