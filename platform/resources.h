// The program's own resources: strings, icons, and the module it was loaded from.
#pragma once

#include "platform/windowing.h"

namespace kestrel::os {

// LoadStringA: copies string `id` (truncated to size - 1 characters, always terminated)
// and returns its length; 0 when the program has no such string.
int LoadStringA(Hinstance instance, uint32_t id, char* buffer, int size);

// LoadIconA: the icon `name` at the system's large size (SM_CXICON); null when missing.
// Icons loaded this way are shared and never destroyed.
Hicon LoadIconA(Hinstance instance, const char* name);

constexpr uint32_t kImageIcon = 1;
constexpr uint32_t kLrDefaultColor = 0x0000;
constexpr uint32_t kLrDefaultSize = 0x0040;
constexpr uint32_t kLrShared = 0x8000;
// LoadImageA for icons: the image of the icon group closest to cx by cy (0 with
// kLrDefaultSize: the system's size). Destroy it with DestroyIcon unless kLrShared.
Handle LoadImageA(Hinstance instance, const char* name, uint32_t type, int cx, int cy,
                  uint32_t flags);
bool DestroyIcon(Hicon icon);

// GetModuleFileNameA: the full path of the module (null: the program's executable).
// Returns the length copied without the terminator; `size` when it was truncated.
uint32_t GetModuleFileNameA(Hinstance module, char* buffer, uint32_t size);

}  // namespace kestrel::os
