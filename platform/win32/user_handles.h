// Conversions between the platform layer's window types and the system's own.
#pragma once

#include "platform/win32/windows_api.h"
#include "platform/windowing.h"

namespace kestrel::os {

// Casts handles between the platform layer's types and the system's, Sys going in and Ours coming
// out; the value is unchanged and ownership does not move, so null stays null and whoever had to
// release the handle still does.
inline HWND Sys(Hwnd h) { return reinterpret_cast<HWND>(h); }
inline Hwnd Ours(HWND h) { return reinterpret_cast<Hwnd>(h); }
inline HMENU Sys(Hmenu h) { return reinterpret_cast<HMENU>(h); }
inline Hmenu Ours(HMENU h) { return reinterpret_cast<Hmenu>(h); }
inline HICON Sys(Hicon h) { return reinterpret_cast<HICON>(h); }
inline Hicon Ours(HICON h) { return reinterpret_cast<Hicon>(h); }
inline HDC Sys(Hdc h) { return reinterpret_cast<HDC>(h); }
inline HINSTANCE SysInstance(Hinstance h) { return static_cast<HINSTANCE>(h); }

}  // namespace kestrel::os
