// The size in pixels that a dialog template of the given size in dialog units takes at
// the program's dialog font (8 point "MS Sans Serif"), as this display's system maps it:
// measured on a hidden dialog of that font made here.
#pragma once

#include "platform/win32/windows_api.h"

namespace kestrel::e2e {

// The client area's size in pixels (right and bottom; left and top are 0), or an empty
// rect when no dialog could be made.
RECT TemplateClientPixels(short width, short height);

}  // namespace kestrel::e2e
