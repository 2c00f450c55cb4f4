// The version resource of the program's file, as a file's properties show it, against the
// about box.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/desktop/resource_file.h"
#include "ui/resource_ids.h"

namespace kestrel::testing {
namespace {

// One block of a version resource: a key, a value (bytes, or text for a string block) and
// its child blocks.
struct VersionBlock {
  std::string key;
  std::vector<uint8_t> value;
  bool text = false;
  std::vector<VersionBlock> children;
};

uint16_t U16(const std::vector<uint8_t>& bytes, size_t at) {
  if (at + 2 > bytes.size()) throw std::runtime_error("version block runs past the resource");
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
size_t Align4(size_t at) { return (at + 3) & ~size_t{3}; }

// Each block: wLength, wValueLength (words for text, bytes otherwise), wType (1 = text),
// the zero-terminated UTF-16 key, padding to 4, the value, padding to 4, the children.
VersionBlock ReadBlock(const std::vector<uint8_t>& bytes, size_t start) {
  VersionBlock block;
  const size_t length = U16(bytes, start);
  const size_t valueLength = U16(bytes, start + 2);
  block.text = U16(bytes, start + 4) == 1;
  size_t at = start + 6;
  std::u16string key;
  for (uint16_t c; (c = U16(bytes, at)) != 0; at += 2) key.push_back(static_cast<char16_t>(c));
  block.key = sim::NarrowText(key);
  at = Align4(at + 2);
  const size_t end = start + length;
  if (block.text) {
    std::u16string value;
    for (size_t i = 0; i < valueLength; ++i) {
      const uint16_t c = U16(bytes, at + 2 * i);
      if (c == 0) break;
      value.push_back(static_cast<char16_t>(c));
    }
    const std::string narrow = sim::NarrowText(value);
    block.value.assign(narrow.begin(), narrow.end());
    at += 2 * valueLength;
  } else {
    if (at + valueLength > bytes.size()) throw std::runtime_error("value runs past the resource");
    block.value.assign(bytes.begin() + static_cast<long>(at),
                       bytes.begin() + static_cast<long>(at + valueLength));
    at += valueLength;
  }
  for (at = Align4(at); at < end; at = Align4(at)) {
    block.children.push_back(ReadBlock(bytes, at));
    at += U16(bytes, at);
  }
  return block;
}

uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(U16(bytes, at) | U16(bytes, at + 2) << 16);
}

std::string AboutBoxText(const sim::ResourceFile& resources, const std::string& prefix) {
  for (const auto& item : resources.dialogs.at(sim::ResourceKey(IDD_ABOUTBOX)).items)
    if (item.title.rfind(prefix, 0) == 0) return item.title;
  return "";
}

TEST(VersionInfoTest, FilePropertiesNameTheProgramAndMatchTheAboutBox) {
  const sim::ResourceFile resources = sim::ParseResourceFile(sim::CompiledResources());
  ASSERT_EQ(resources.versions.size(), 1u);
  const VersionBlock root = ReadBlock(resources.versions.begin()->second, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");

  // VS_FIXEDFILEINFO: its signature, then the file and product versions as numbers.
  ASSERT_EQ(root.value.size(), 52u);
  EXPECT_EQ(U32(root.value, 0), 0xFEEF04BDu);
  const uint32_t kTwoZero = 2u << 16, kZeroTwo = 2u;
  EXPECT_EQ(U32(root.value, 8), kTwoZero);
  EXPECT_EQ(U32(root.value, 12), kZeroTwo);
  EXPECT_EQ(U32(root.value, 16), kTwoZero);
  EXPECT_EQ(U32(root.value, 20), kZeroTwo);
  EXPECT_EQ(U32(root.value, 36), 1u);  // an application

  std::map<std::string, std::string> strings;
  std::string table;
  for (const VersionBlock& child : root.children)
    if (child.key == "StringFileInfo")
      for (const VersionBlock& language : child.children) {
        table = language.key;
        for (const VersionBlock& value : language.children)
          strings[value.key] = std::string(value.value.begin(), value.value.end());
      }
  EXPECT_EQ(table, "040904B0");
  EXPECT_EQ(strings["ProductName"], "Kestrel");
  EXPECT_EQ(strings["FileDescription"], "Kestrel - On the Fly Defragger");
  EXPECT_EQ(strings["CompanyName"], "Ostermark");
  EXPECT_EQ(strings["FileVersion"], "2.0.0.2");
  EXPECT_EQ(strings["ProductVersion"], "2.0.0.2");
  EXPECT_EQ(strings["OriginalFilename"], "kestrel.exe");

  // The about box says the same: its version line and its copyright line.
  EXPECT_EQ(AboutBoxText(resources, "Kestrel Version "),
            "Kestrel Version " + strings["FileVersion"]);
  EXPECT_EQ(AboutBoxText(resources, "Copyright"), strings["LegalCopyright"]);
  EXPECT_FALSE(strings["LegalCopyright"].empty());
  // The description is the tray icon's tip.
  EXPECT_EQ(resources.strings.at(IDS_TRAY_TIP), strings["FileDescription"]);
}

}  // namespace
}  // namespace kestrel::testing
