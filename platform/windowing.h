// Windows of the desktop: their types, classes, creation, state and text.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

using Hwnd = struct HwndTag*;
using Hmenu = struct HmenuTag*;
using Hicon = struct HiconTag*;
using Hdc = struct HdcTag*;
using Hbrush = struct HbrushTag*;
using Hcursor = struct HcursorTag*;
// HINSTANCE / HMODULE: GetModuleHandleA(nullptr) gives the program's own.
using Hinstance = Handle;

using WParam = uintptr_t;  // WPARAM
using LParam = intptr_t;   // LPARAM
using LResult = intptr_t;  // LRESULT

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Window procedure (WNDPROC) and dialog procedure (DLGPROC; returns TRUE when it handled
// the message).
using WndProc = LResult(KESTREL_WINAPI*)(Hwnd, uint32_t, WParam, LParam);
using DlgProc = intptr_t(KESTREL_WINAPI*)(Hwnd, uint32_t, WParam, LParam);

inline uint16_t LoWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline uint16_t HiWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
inline WParam MakeWParam(uint16_t low, uint16_t high) {
  return static_cast<WParam>(low) | (static_cast<WParam>(high) << 16);
}
inline LParam MakeLParam(uint16_t low, uint16_t high) {
  return static_cast<LParam>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}
// MAKEINTRESOURCEA.
inline const char* MakeIntResourceA(uint16_t id) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(id));
}
// IS_INTRESOURCE.
inline bool IsIntResource(const char* name) {
  return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

// Window styles.
constexpr uint32_t kWsOverlapped = 0x00000000;
constexpr uint32_t kWsPopup = 0x80000000u;
constexpr uint32_t kWsChild = 0x40000000;
constexpr uint32_t kWsMinimize = 0x20000000;
constexpr uint32_t kWsVisible = 0x10000000;
constexpr uint32_t kWsDisabled = 0x08000000;
constexpr uint32_t kWsCaption = 0x00C00000;
constexpr uint32_t kWsBorder = 0x00800000;
constexpr uint32_t kWsVScroll = 0x00200000;
constexpr uint32_t kWsSysMenu = 0x00080000;
constexpr uint32_t kWsThickFrame = 0x00040000;
constexpr uint32_t kWsGroup = 0x00020000;
constexpr uint32_t kWsTabStop = 0x00010000;
constexpr uint32_t kWsMinimizeBox = 0x00020000;
constexpr uint32_t kWsMaximizeBox = 0x00010000;
constexpr uint32_t kWsOverlappedWindow = 0x00CF0000;
constexpr uint32_t kWsExToolWindow = 0x00000080;
constexpr uint32_t kWsExAppWindow = 0x00040000;

// ShowWindow commands.
constexpr int kSwHide = 0;
constexpr int kSwShowNormal = 1;
constexpr int kSwShowMinimized = 2;
constexpr int kSwShowMaximized = 3;
constexpr int kSwShowNoActivate = 4;
constexpr int kSwShow = 5;
constexpr int kSwMinimize = 6;
constexpr int kSwShowMinNoActive = 7;
constexpr int kSwShowNa = 8;
constexpr int kSwRestore = 9;

// GetSystemMetrics indexes.
constexpr int kSmCxScreen = 0;
constexpr int kSmCyScreen = 1;
constexpr int kSmCxIcon = 11;
constexpr int kSmCyIcon = 12;
constexpr int kSmCxSmIcon = 49;
constexpr int kSmCySmIcon = 50;

// Get/SetWindowLongPtrA indexes.
constexpr int kGwlpWndProc = -4;
constexpr int kGwlpId = -12;
constexpr int kGwlStyle = -16;
constexpr int kGwlExStyle = -20;
constexpr int kGwlpUserData = -21;
// The result slot of a dialog procedure (DWLP_MSGRESULT) and its user slot (DWLP_USER).
constexpr int kDwlpMsgResult = 0;
constexpr int kDwlpUser = static_cast<int>(2 * sizeof(void*));

// WNDCLASSA. lpszClassName names it; an atom is not used by this layer.
struct WndClassA {
  uint32_t style = 0;
  WndProc lpfnWndProc = nullptr;
  int32_t cbClsExtra = 0;
  int32_t cbWndExtra = 0;
  Hinstance hInstance = nullptr;
  Hicon hIcon = nullptr;
  Hcursor hCursor = nullptr;
  Hbrush hbrBackground = nullptr;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};

// RegisterClassA: nonzero (the class atom) on success.
uint16_t RegisterClassA(const WndClassA* windowClass);
// CreateWindowExA; x, y, width, height may be kCwUseDefault. Null on failure.
constexpr int32_t kCwUseDefault = static_cast<int32_t>(0x80000000u);
Hwnd CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     Hwnd parent, Hmenu menu, Hinstance instance, void* param);
// CREATESTRUCTA as WM_CREATE / WM_NCCREATE carry it.
struct CreateStructA {
  void* lpCreateParams;
  Hinstance hInstance;
  Hmenu hMenu;
  Hwnd hwndParent;
  int32_t cy;
  int32_t cx;
  int32_t y;
  int32_t x;
  int32_t style;
  const char* lpszName;
  const char* lpszClass;
  uint32_t dwExStyle;
};
LResult KESTREL_WINAPI DefWindowProcA(Hwnd window, uint32_t message, WParam wParam, LParam lParam);
bool DestroyWindow(Hwnd window);
bool IsWindow(Hwnd window);
Hwnd GetParent(Hwnd window);

// ShowWindow: whether the window was visible before.
bool ShowWindow(Hwnd window, int command);
bool IsWindowVisible(Hwnd window);
bool IsIconic(Hwnd window);
bool EnableWindow(Hwnd window, bool enable);
bool IsWindowEnabled(Hwnd window);
bool UpdateWindow(Hwnd window);
bool InvalidateRect(Hwnd window, const Rect* rect, bool erase);

// SetFocus: the window that had the focus (on the calling thread), or null.
Hwnd SetFocus(Hwnd window);
Hwnd GetFocus();
bool SetForegroundWindow(Hwnd window);
// AllowSetForegroundWindow (2000 on): lets the process `processId` (kAsfwAny: any) bring
// a window to the foreground, which the foreground program may grant.
constexpr uint32_t kAsfwAny = 0xFFFFFFFFu;
bool AllowSetForegroundWindow(uint32_t processId);
Hwnd GetForegroundWindow();
Hwnd SetActiveWindow(Hwnd window);

bool SetWindowTextA(Hwnd window, const char* text);
// GetWindowTextA: the length copied, without the terminator; 0 on failure.
int GetWindowTextA(Hwnd window, char* buffer, int size);
int GetWindowTextLengthA(Hwnd window);

intptr_t GetWindowLongPtrA(Hwnd window, int index);
intptr_t SetWindowLongPtrA(Hwnd window, int index, intptr_t value);

bool GetClientRect(Hwnd window, Rect* rect);
bool GetWindowRect(Hwnd window, Rect* rect);
int GetSystemMetrics(int index);

// Painting: BeginPaint/EndPaint inside WM_PAINT, and the icon of a minimised window.
struct PaintStruct {
  Hdc hdc;
  int32_t fErase;
  Rect rcPaint;
  int32_t fRestore;
  int32_t fIncUpdate;
  uint8_t rgbReserved[32];
};
Hdc BeginPaint(Hwnd window, PaintStruct* paint);
bool EndPaint(Hwnd window, const PaintStruct* paint);
bool DrawIcon(Hdc dc, int x, int y, Hicon icon);

}  // namespace kestrel::os
