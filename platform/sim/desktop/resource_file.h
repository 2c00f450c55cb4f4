// The compiled resource file (.res) a program's resource script becomes, read into the
// dialog templates, menus, strings and icons the desktop builds its windows from.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrel::sim {

struct DialogItemTemplate {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t id = 0;
  std::string
      className;  // "Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox" for atoms
  std::string title;
  uint16_t titleOrdinal = 0;  // an icon or bitmap resource id in place of a title
  std::vector<uint8_t> extra;
};

struct DialogTemplate {
  bool extended = false;  // DIALOGEX
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string menu;
  std::string className;
  std::string caption;
  uint16_t pointSize = 0;
  std::string font;
  std::vector<DialogItemTemplate> items;
};

struct MenuTemplateItem {
  uint16_t flags =
      0;  // MF_POPUP, MF_GRAYED, MF_CHECKED, MF_HELP, MF_SEPARATOR, ... (MF_END removed)
  uint16_t id = 0;
  std::string text;
  std::vector<MenuTemplateItem> children;
};

struct IconImage {
  int width = 0;
  int height = 0;
  int colorCount = 0;
  int bitCount = 0;
  uint16_t iconId = 0;  // the RT_ICON resource with the bits
};

// Resources by name: ordinals as "#123", names in upper case, as FindResource matches them.
struct ResourceFile {
  std::map<std::string, DialogTemplate> dialogs;
  std::map<std::string, std::vector<MenuTemplateItem>> menus;
  std::map<uint32_t, std::string> strings;
  std::map<std::string, std::vector<IconImage>> iconGroups;
  std::map<uint16_t, std::vector<uint8_t>> icons;        // RT_ICON bits by id
  std::map<std::string, std::vector<uint8_t>> versions;  // RT_VERSION blocks as stored
  std::map<std::string, std::string> manifests;          // RT_MANIFEST texts
};

class ResourceFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ResourceFormatError for a file that is not a well-formed .res file.
ResourceFile ParseResourceFile(std::span<const unsigned char> bytes);
// The key of a resource named by MAKEINTRESOURCE(id) or by a string.
std::string ResourceKey(const char* name);
std::string ResourceKey(uint16_t id);
// The text of a UTF-16 string in the ANSI code page (characters it lacks become '?').
std::string NarrowText(const std::u16string& text);

}  // namespace kestrel::sim
