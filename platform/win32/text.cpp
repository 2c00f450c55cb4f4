// Text in the system's ANSI code page.
#include "platform/text.h"

#include <mbstring.h>

#include "platform/win32/windows_api.h"

namespace kestrel::os {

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
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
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
  if (text.empty()) return;
  // The run-time library's multi-byte upper-casing follows the ANSI code page and
  // leaves the trail bytes of double-byte characters alone.
  _mbsupr(reinterpret_cast<unsigned char*>(text.data()));
}

}  // namespace kestrel::os
