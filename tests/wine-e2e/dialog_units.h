// The size in pixels that a dialog template of the given size in dialog units takes at
// the program's dialog font (8 point "MS Sans Serif"), as this display's system maps it:
// measured on a hidden dialog of that font made here.
#pragma once

#include "platform/win32/windows_api.h"

namespace kestrel::e2e {

// A rect in dialog units in pixels, or an empty rect when no dialog could be made.
RECT TemplatePixels(const RECT& units);
// The client area's size in pixels of a template this large (right and bottom).
inline RECT TemplateClientPixels(short width, short height) {
  return TemplatePixels({0, 0, width, height});
}

}  // namespace kestrel::e2e
