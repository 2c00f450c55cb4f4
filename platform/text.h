// Text in the system's 8-bit code page.
#pragma once

#include <cstddef>
#include <string>

namespace kestrel::os {

// Converts UTF-16 text to the system's 8-bit code page, appending to `out`. Fails, leaving
// `out` as it was, when a character has no exact equivalent there: no near look-alike
// and no default character is substituted, so the result never names a different file.
bool NarrowFromUtf16(const char16_t* text, size_t length, std::string* out);

// Upper-cases 8-bit text in place the way the system does in its code page; the second
// byte of a double-byte character is left alone.
void UpperCaseInPlace(std::string& text);
// The same on a copy.
inline std::string UpperCase(std::string text) {
  UpperCaseInPlace(text);
  return text;
}

}  // namespace kestrel::os
