// Text in the system's ANSI code page.
#include "platform/text.h"

#include "platform/win32/windows_api.h"

namespace kestrel::os {

namespace {

// WC_ERR_INVALID_CHARS, declared only for Vista and later: only a UTF-8 ANSI code page,
// which no earlier Windows has, takes the path that passes it.
constexpr DWORD kWcErrInvalidChars = 0x00000080;

}  // namespace

bool NarrowFromUtf16(const char16_t* text, size_t length, std::string* out) {
  if (length == 0) return true;
  if (length > 0x7FFFFFFF) return false;
  const auto* wide = reinterpret_cast<const wchar_t*>(text);
  const int units = static_cast<int>(length);
  // Best-fit mapping would turn a character the code page lacks into a look-alike (or
  // the default '?'), naming some other file; ask for exact conversions only. A UTF-8
  // code page represents everything, but takes neither the flag nor the used-default
  // report, so only badly formed UTF-16 fails there.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? kWcErrInvalidChars : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultReport = utf8 ? nullptr : &usedDefault;
  const int size =
      WideCharToMultiByte(CP_ACP, flags, wide, units, nullptr, 0, nullptr, usedDefaultReport);
  if (size <= 0 || usedDefault) return false;
  std::string narrow(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, flags, wide, units, narrow.data(), size, nullptr,
                          usedDefaultReport) != size ||
      usedDefault)
    return false;
  out->append(narrow);
  return true;
}

void UpperCaseInPlace(std::string& text) {
  // The system's own upper-casing in its ANSI code page, one character at a time so that
  // the trail byte of a double-byte character is never taken for a letter. (The run-time
  // library's _mbsupr goes by the C runtime's locale rather than the system's: under Wine
  // it left a Latin-1 e acute lower case.)
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(text[i]))) {
      ++i;
      continue;
    }
    CharUpperBuffA(&text[i], 1);
  }
}

}  // namespace kestrel::os
