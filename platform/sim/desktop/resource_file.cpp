// Reads a .res file: a sequence of resources, each a RESOURCEHEADER (sizes, type and name
// as ordinal or UTF-16 string, flags, language) followed by its data, both DWORD aligned.
#include "platform/sim/desktop/resource_file.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kestrel::sim {
namespace {

// Parses compiled resources from one block of bytes into maps keyed by name or number.
// ParseResourceFile walks the entries and passes the data of each known type to its own parser,
// which reads through a Reader limited to that data. A read past the end throws
// ResourceFormatError, which nothing here catches, so a damaged entry fails the whole file. The
// resulting maps hold copies and do not refer to the input bytes.
constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtMenu = 4;
constexpr uint16_t kRtDialog = 5;
constexpr uint16_t kRtString = 6;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kRtManifest = 24;
constexpr uint32_t kDsSetFont = 0x40;
constexpr uint16_t kMfPopup = 0x10;
constexpr uint16_t kMfEnd = 0x80;

class Reader {
 public:
  // `base` is only the starting position. Positions still count from the start of `bytes`, which
  // is what AlignFrom relies on.
  Reader(std::span<const unsigned char> bytes, size_t base = 0) : bytes_(bytes), pos_(base) {}
  size_t pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  void Need(size_t n) const {
    if (pos_ + n > bytes_.size()) throw ResourceFormatError("resource data ends early");
  }
  uint8_t U8() {
    Need(1);
    return bytes_[pos_++];
  }
  uint16_t U16() {
    Need(2);
    // Values are little-endian whatever the host: the bytes 34 12 give 0x1234.
    uint16_t v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    // The low half is read in a statement of its own because the operands of | have no fixed
    // order, and two reads in one expression could swap the halves.
    uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  std::u16string Wide() {
    std::u16string s;
    for (uint16_t c; (c = U16()) != 0;) s.push_back(static_cast<char16_t>(c));
    return s;
  }
  // sz_Or_Ord: 0xFFFF then an ordinal, or a terminated UTF-16 string.
  bool NameOrOrdinal(std::string* name, uint16_t* ordinal) {
    // The return value tells which form was found. For an ordinal `name` is left untouched, and
    // for a string `ordinal` becomes 0. A single zero word is an empty string, meaning no name.
    Need(2);
    if (bytes_[pos_] == 0xFF && bytes_[pos_ + 1] == 0xFF) {
      pos_ += 2;
      *ordinal = U16();
      return true;
    }
    *name = NarrowText(Wide());
    *ordinal = 0;
    return false;
  }
  void AlignFrom(size_t base, size_t to) {
    // Rounds up to a multiple of `to` counted from `base`: with base 0 and 4, position 18 becomes
    // 20 and 20 stays. The result may lie past the end, which AtEnd or the next read then notices.
    size_t rel = pos_ - base;
    pos_ = base + (rel + to - 1) / to * to;
  }
  void Skip(size_t n) {
    Need(n);
    pos_ += n;
  }
  std::span<const unsigned char> Bytes(size_t n) {
    Need(n);
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  // A view and not a copy, so the bytes must outlive the reader and the spans it returns.
  std::span<const unsigned char> bytes_;
  size_t pos_;
};

std::string AtomClass(uint16_t atom) {
  switch (atom) {
    case 0x80:
      return "Button";
    case 0x81:
      return "Edit";
    case 0x82:
      return "Static";
    case 0x83:
      return "ListBox";
    case 0x84:
      return "ScrollBar";
    case 0x85:
      return "ComboBox";
    default:
      // Classes without a predefined name keep their number, so atom 0x86 becomes "#134".
      return "#" + std::to_string(atom);
  }
}

std::string UpperCase(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative values, which
  // characters above 0x7F can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

DialogTemplate ParseDialog(std::span<const unsigned char> data) {
  Reader r(data);
  DialogTemplate d;
  uint16_t count;
  // An extended template starts with version 1 and the signature 0xFFFF, where a plain one has its
  // style. The two forms also store style and extended style in opposite order.
  if (data.size() >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF) {
    d.extended = true;
    r.Skip(4);
    r.U32();  // help id
    d.exStyle = r.U32();
    d.style = r.U32();
  } else {
    d.style = r.U32();
    d.exStyle = r.U32();
  }
  count = r.U16();
  d.x = r.S16();
  d.y = r.S16();
  d.cx = r.S16();
  d.cy = r.S16();
  uint16_t ordinal;
  if (r.NameOrOrdinal(&d.menu, &ordinal)) d.menu = ResourceKey(ordinal);
  if (r.NameOrOrdinal(&d.className, &ordinal)) d.className = "#" + std::to_string(ordinal);
  d.caption = NarrowText(r.Wide());
  // The font fields exist only when this style bit is set. Reading them without it would take the
  // first item's bytes for a font.
  if (d.style & kDsSetFont) {
    d.pointSize = r.U16();
    if (d.extended) {
      r.U16();  // weight
      r.U8();   // italic
      r.U8();   // character set
    }
    d.font = NarrowText(r.Wide());
  }
  for (uint16_t i = 0; i < count; ++i) {
    // Each item starts on a DWORD boundary counted from the start of the template, so the strings
    // before it may be followed by padding.
    r.AlignFrom(0, 4);
    DialogItemTemplate item;
    if (d.extended) {
      r.U32();  // help id
      item.exStyle = r.U32();
      item.style = r.U32();
    } else {
      item.style = r.U32();
      item.exStyle = r.U32();
    }
    item.x = r.S16();
    item.y = r.S16();
    item.cx = r.S16();
    item.cy = r.S16();
    // The id is 32 bits wide in the extended form and 16 in the plain one. Reading the wrong width
    // would shift everything after it.
    item.id = d.extended ? r.U32() : r.U16();
    if (r.NameOrOrdinal(&item.className, &ordinal)) item.className = AtomClass(ordinal);
    // The return value isn't needed: an ordinal leaves the title empty, and a text title sets
    // `titleOrdinal` to 0.
    r.NameOrOrdinal(&item.title, &item.titleOrdinal);
    uint16_t extra = r.U16();
    if (extra) {
      // The count includes itself in DIALOGEX templates written by some tools; take the
      // bytes that follow as given.
      auto bytes = r.Bytes(extra);
      item.extra.assign(bytes.begin(), bytes.end());
    }
    d.items.push_back(std::move(item));
  }
  return d;
}

void ParseMenuLevel(Reader& r, std::vector<MenuTemplateItem>* items, int depth) {
  // Limits the recursion, whose depth is set by the data. The top level is 0, so 17 levels are
  // accepted.
  if (depth > 16) throw ResourceFormatError("menu nested too deep");
  for (;;) {
    MenuTemplateItem item;
    uint16_t flags = r.U16();
    item.flags = static_cast<uint16_t>(flags & ~kMfEnd);
    // A popup has no id field, and its text follows the flags directly.
    if (!(flags & kMfPopup)) item.id = r.U16();
    item.text = NarrowText(r.Wide());
    if (flags & kMfPopup) ParseMenuLevel(r, &item.children, depth + 1);
    items->push_back(std::move(item));
    // The end bit marks the last item of its own level, so it is tested after the children were
    // read. For a last popup holding Open and Exit, Exit ends the inner call and the popup's own
    // bit then ends the outer one.
    if (flags & kMfEnd) return;
  }
}

std::vector<MenuTemplateItem> ParseMenu(std::span<const unsigned char> data) {
  Reader r(data);
  uint16_t version = r.U16();
  uint16_t headerSize = r.U16();
  if (version != 0) throw ResourceFormatError("only MENU templates are read, not MENUEX");
  // The header size counts the bytes between these two words and the first item, and is usually 0.
  r.Skip(headerSize);
  std::vector<MenuTemplateItem> items;
  if (!r.AtEnd()) ParseMenuLevel(r, &items, 0);
  return items;
}

std::vector<IconImage> ParseIconGroup(std::span<const unsigned char> data) {
  Reader r(data);
  r.U16();  // reserved
  if (r.U16() != 1) throw ResourceFormatError("icon group of another type");
  uint16_t count = r.U16();
  std::vector<IconImage> images;
  for (uint16_t i = 0; i < count; ++i) {
    IconImage image;
    image.width = r.U8();
    image.height = r.U8();
    image.colorCount = r.U8();
    r.U8();
    r.U16();  // planes
    image.bitCount = r.U16();
    r.U32();  // bytes
    image.iconId = r.U16();
    // The size is stored in one byte, which can't hold 256, so 0 stands for it.
    if (image.width == 0) image.width = 256;
    if (image.height == 0) image.height = 256;
    images.push_back(image);
  }
  return images;
}

}  // namespace

std::string NarrowText(const std::u16string& text) {
  std::string s;
  s.reserve(text.size());
  // Works unit by unit, so the length is kept: the euro sign 0x20AC becomes one '?', and a
  // surrogate pair becomes two.
  for (char16_t c : text) s.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return s;
}

std::string ResourceKey(uint16_t id) { return "#" + std::to_string(id); }

std::string ResourceKey(const char* name) {
  // A pointer value below 0x10000 is an ordinal and not an address, so it must be tested before
  // the name is read.
  if ((reinterpret_cast<uintptr_t>(name) >> 16) == 0)
    return ResourceKey(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)));
  // A string such as "#12" is the same resource as ordinal 12 and gets the same key. Going through
  // the number also turns "#012" into "#12".
  if (name[0] == '#') return ResourceKey(static_cast<uint16_t>(std::atoi(name + 1)));
  return UpperCase(name);
}

ResourceFile ParseResourceFile(std::span<const unsigned char> bytes) {
  ResourceFile file;
  Reader r(bytes);
  while (!r.AtEnd()) {
    size_t start = r.pos();
    uint32_t dataSize = r.U32();
    uint32_t headerSize = r.U32();
    // The two sizes and the smallest type and name take 16 bytes, so a smaller header cannot be
    // valid.
    if (headerSize < 16) throw ResourceFormatError("resource header too short");
    std::string typeName, name;
    uint16_t type = 0, id = 0;
    bool typeIsOrdinal = r.NameOrOrdinal(&typeName, &type);
    bool nameIsOrdinal = r.NameOrOrdinal(&name, &id);
    // The data is found from the stated header size and not from where the names ended, which
    // passes over the remaining header fields.
    Reader(bytes, start).Need(headerSize);
    Reader data(bytes, start + headerSize);
    auto content = data.Bytes(dataSize);
    std::string key = nameIsOrdinal ? ResourceKey(id) : UpperCase(name);
    // Entries with a type given by name, and ordinal types not listed here, are passed over. That
    // includes the empty entry of type 0 at the start of a .res file.
    if (typeIsOrdinal) {
      switch (type) {
        case kRtDialog:
          file.dialogs[key] = ParseDialog(content);
          break;
        case kRtMenu:
          file.menus[key] = ParseMenu(content);
          break;
        case kRtGroupIcon:
          file.iconGroups[key] = ParseIconGroup(content);
          break;
        case kRtIcon:
          if (nameIsOrdinal) file.icons[id].assign(content.begin(), content.end());
          break;
        case kRtVersion:
          file.versions[key].assign(content.begin(), content.end());
          break;
        case kRtManifest:
          file.manifests[key].assign(content.begin(), content.end());
          break;
        case kRtString:
          // Strings come in blocks of 16, with block numbers starting at 1. Block 7 holds the ids
          // 96 to 111, as (7 - 1) * 16 is 96.
          if (nameIsOrdinal && id > 0) {
            Reader s(content);
            for (uint32_t i = 0; i < 16 && !s.AtEnd(); ++i) {
              uint16_t length = s.U16();
              std::u16string text;
              for (uint16_t k = 0; k < length; ++k) text.push_back(static_cast<char16_t>(s.U16()));
              // An empty slot is not stored, so looking up its id finds nothing instead of an
              // empty string.
              if (length) file.strings[(static_cast<uint32_t>(id) - 1) * 16 + i] = NarrowText(text);
            }
          }
          break;
        default:
          break;
      }
    }
    // The next entry is found from the sizes alone, whatever the parsers read, then rounded up to
    // a DWORD. An entry at 32 with a 32-byte header and 10 bytes of data ends at 74, so the next
    // starts at 76.
    r = Reader(bytes, start + headerSize + dataSize);
    r.AlignFrom(0, 4);
  }
  return file;
}

}  // namespace kestrel::sim
