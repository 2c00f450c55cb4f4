// Windows: classes, creation, state, focus, text, window longs, rectangles, painting.
#include "platform/windowing.h"

#include "platform/win32/user_handles.h"

// On i686 the pointer-sized forms are macros for the 32-bit calls; keep this layer's names.
#ifdef GetWindowLongPtrA
#undef GetWindowLongPtrA
#undef SetWindowLongPtrA
// Carries window calls between the platform layer's types and the system's: handles are cast by
// Sys and Ours, BOOL results become bool, and rectangles and paint records are reinterpreted in
// place. Window classes are instead copied field by field. Where the system's pointer-sized
// window-long names are macros, they are removed so that the functions below keep those names, and
// this flag selects the 32-bit calls inside them.
#define KESTREL_WINDOW_LONG_IS_32_BITS 1
#endif

namespace kestrel::os {

// Returns the class atom, or zero when the record is null or the system refuses it.
uint16_t RegisterClassA(const WndClassA* c) {
  if (!c) return 0;
  WNDCLASSA w{};
  w.style = c->style;
  // The system calls this procedure directly, so its calling convention and parameter sizes must
  // match a WNDPROC's.
  w.lpfnWndProc = reinterpret_cast<WNDPROC>(c->lpfnWndProc);
  w.cbClsExtra = c->cbClsExtra;
  w.cbWndExtra = c->cbWndExtra;
  w.hInstance = SysInstance(c->hInstance);
  w.hIcon = Sys(c->hIcon);
  w.hCursor = reinterpret_cast<HCURSOR>(c->hCursor);
  w.hbrBackground = reinterpret_cast<HBRUSH>(c->hbrBackground);
  w.lpszMenuName = c->lpszMenuName;
  w.lpszClassName = c->lpszClassName;
  return ::RegisterClassA(&w);
}

Hwnd CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     Hwnd parent, Hmenu menu, Hinstance instance, void* param) {
  // The window procedure already receives messages, WM_CREATE among them, before this returns;
  // param reaches it through the creation record.
  return Ours(::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height,
                                Sys(parent), Sys(menu), SysInstance(instance), param));
}

LResult KESTREL_WINAPI DefWindowProcA(Hwnd window, uint32_t message, WParam wParam, LParam lParam) {
  return ::DefWindowProcA(Sys(window), message, wParam, lParam);
}

// Only the thread that created a window can destroy it.
bool DestroyWindow(Hwnd window) { return ::DestroyWindow(Sys(window)) != 0; }
bool IsWindow(Hwnd window) { return ::IsWindow(Sys(window)) != 0; }
Hwnd GetParent(Hwnd window) { return Ours(::GetParent(Sys(window))); }
// The result says whether the window was visible before, not whether the call worked.
bool ShowWindow(Hwnd window, int command) { return ::ShowWindow(Sys(window), command) != 0; }
bool IsWindowVisible(Hwnd window) { return ::IsWindowVisible(Sys(window)) != 0; }
bool IsIconic(Hwnd window) { return ::IsIconic(Sys(window)) != 0; }
// True means the window was disabled before the call.
bool EnableWindow(Hwnd window, bool enable) { return ::EnableWindow(Sys(window), enable) != 0; }
bool IsWindowEnabled(Hwnd window) { return ::IsWindowEnabled(Sys(window)) != 0; }
bool UpdateWindow(Hwnd window) { return ::UpdateWindow(Sys(window)) != 0; }
bool InvalidateRect(Hwnd window, const Rect* rect, bool erase) {
  // A null rectangle marks the whole client area.
  return ::InvalidateRect(Sys(window), reinterpret_cast<const RECT*>(rect), erase) != 0;
}
Hwnd SetFocus(Hwnd window) { return Ours(::SetFocus(Sys(window))); }
Hwnd GetFocus() { return Ours(::GetFocus()); }
bool SetForegroundWindow(Hwnd window) { return ::SetForegroundWindow(Sys(window)) != 0; }
bool AllowSetForegroundWindow(uint32_t processId) {
  return ::AllowSetForegroundWindow(processId) != 0;
}
Hwnd GetForegroundWindow() { return Ours(::GetForegroundWindow()); }
Hwnd SetActiveWindow(Hwnd window) { return Ours(::SetActiveWindow(Sys(window))); }
bool SetWindowTextA(Hwnd window, const char* text) {
  return ::SetWindowTextA(Sys(window), text) != 0;
}
int GetWindowTextA(Hwnd window, char* buffer, int size) {
  // size includes the terminating null: with 5, the title "window" comes back as "wind" and the
  // result is 4.
  return ::GetWindowTextA(Sys(window), buffer, size);
}
int GetWindowTextLengthA(Hwnd window) { return ::GetWindowTextLengthA(Sys(window)); }
#ifdef KESTREL_WINDOW_LONG_IS_32_BITS
// A pointer fits in the 32-bit LONG here, so nothing is lost.
intptr_t GetWindowLongPtrA(Hwnd window, int index) { return ::GetWindowLongA(Sys(window), index); }
intptr_t SetWindowLongPtrA(Hwnd window, int index, intptr_t value) {
  return ::SetWindowLongA(Sys(window), index, value);
}
#else
intptr_t GetWindowLongPtrA(Hwnd window, int index) {
  return ::GetWindowLongPtrA(Sys(window), index);
}
// Returns the previous value. Zero can be either that value or a failure, which only the last
// error, cleared beforehand, tells apart.
intptr_t SetWindowLongPtrA(Hwnd window, int index, intptr_t value) {
  return ::SetWindowLongPtrA(Sys(window), index, value);
}
#endif
bool GetClientRect(Hwnd window, Rect* rect) {
  // Client coordinates start at 0,0, so right and bottom are the width and height.
  return ::GetClientRect(Sys(window), reinterpret_cast<RECT*>(rect)) != 0;
}
bool GetWindowRect(Hwnd window, Rect* rect) {
  // These are screen coordinates: left 100 and right 400 mean a width of 300.
  return ::GetWindowRect(Sys(window), reinterpret_cast<RECT*>(rect)) != 0;
}
int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }
Hdc BeginPaint(Hwnd window, PaintStruct* paint) {
  return reinterpret_cast<Hdc>(::BeginPaint(Sys(window), reinterpret_cast<PAINTSTRUCT*>(paint)));
}
bool EndPaint(Hwnd window, const PaintStruct* paint) {
  // Needs the same record that BeginPaint filled, once for each BeginPaint.
  return ::EndPaint(Sys(window), reinterpret_cast<const PAINTSTRUCT*>(paint)) != 0;
}
bool DrawIcon(Hdc dc, int x, int y, Hicon icon) {
  return ::DrawIcon(Sys(dc), x, y, Sys(icon)) != 0;
}

}  // namespace kestrel::os
