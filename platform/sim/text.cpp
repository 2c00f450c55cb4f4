// The simulated machine's 8-bit code page is Latin-1: U+0000 to U+00FF are the bytes of
// the same value, and nothing else can be represented.
#include "platform/text.h"

namespace kestrel::os {

bool NarrowFromUtf16(const char16_t* text, size_t length, std::string* out) {
  for (size_t i = 0; i < length; ++i)
    if (text[i] > 0xFF) return false;
  out->reserve(out->size() + length);
  for (size_t i = 0; i < length; ++i) out->push_back(static_cast<char>(text[i]));
  return true;
}

void UpperCaseInPlace(std::string& text) {
  for (char& c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Latin-1 small letters; 0xF7 is the division sign and 0xFF has no capital here.
    if ((byte >= 'a' && byte <= 'z') || (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7))
      c = static_cast<char>(byte - 0x20);
  }
}

}  // namespace kestrel::os
