// Menus: the window's system menu, menus from resources, popup menus tracked at the
// cursor.
#pragma once

#include "platform/windowing.h"

namespace kestrel::os {

// Menu item flags (MF_*; the MFT_/MFS_ values are the same bits).
constexpr uint32_t kMfString = 0x0000;
constexpr uint32_t kMfEnabled = 0x0000;
constexpr uint32_t kMfUnchecked = 0x0000;
constexpr uint32_t kMfByCommand = 0x0000;
constexpr uint32_t kMfGrayed = 0x0001;
constexpr uint32_t kMfDisabled = 0x0002;
constexpr uint32_t kMfChecked = 0x0008;
constexpr uint32_t kMfPopup = 0x0010;
constexpr uint32_t kMfDefault = 0x1000;
constexpr uint32_t kMfByPosition = 0x0400;
constexpr uint32_t kMfSeparator = 0x0800;
constexpr uint32_t kMfHelp = 0x4000;  // MFT_RIGHTJUSTIFY
constexpr uint32_t kMfEnd = 0x0080;   // last item of a menu template level

// TrackPopupMenu flags.
constexpr uint32_t kTpmLeftButton = 0x0000;
constexpr uint32_t kTpmRightButton = 0x0002;
constexpr uint32_t kTpmLeftAlign = 0x0000;
constexpr uint32_t kTpmCenterAlign = 0x0004;
constexpr uint32_t kTpmRightAlign = 0x0008;
constexpr uint32_t kTpmTopAlign = 0x0000;
constexpr uint32_t kTpmBottomAlign = 0x0020;
constexpr uint32_t kTpmNoNotify = 0x0080;
constexpr uint32_t kTpmReturnCmd = 0x0100;

// GetSystemMenu(window, false): the window's own copy of the system menu, which items
// can be appended to; choices reach the window as WM_SYSCOMMAND with the item's id.
Hmenu GetSystemMenu(Hwnd window, bool revert);
Hmenu CreatePopupMenu();
// LoadMenuA: a menu from template `name`; null when the program has none.
Hmenu LoadMenuA(Hinstance instance, const char* name);
bool DestroyMenu(Hmenu menu);
// AppendMenuA: `idOrPopup` is the command id, or the Hmenu of a popup with kMfPopup.
bool AppendMenuA(Hmenu menu, uint32_t flags, uintptr_t idOrPopup, const char* text);
Hmenu GetSubMenu(Hmenu menu, int position);
int GetMenuItemCount(Hmenu menu);
// GetMenuItemID: the command id at `position`; -1 (0xFFFFFFFF) for a popup.
uint32_t GetMenuItemID(Hmenu menu, int position);
int GetMenuStringA(Hmenu menu, uint32_t item, char* buffer, int size, uint32_t flags);
// EnableMenuItem / CheckMenuItem: the previous state, or -1 / 0xFFFFFFFF.
int EnableMenuItem(Hmenu menu, uint32_t item, uint32_t enable);
uint32_t CheckMenuItem(Hmenu menu, uint32_t item, uint32_t check);
bool SetMenuDefaultItem(Hmenu menu, uint32_t item, uint32_t byPosition);
// TrackPopupMenu: shows the menu at (x, y) and blocks until the person chooses an item or
// dismisses it. Without kTpmReturnCmd the choice reaches `owner` as WM_COMMAND (its id,
// notification 0) and the result is whether an item was chosen; with it, the result is
// the chosen id or 0. The owner should be the foreground window (SetForegroundWindow
// first), or the menu does not go away when the person clicks elsewhere.
int TrackPopupMenu(Hmenu menu, uint32_t flags, int x, int y, int reserved, Hwnd owner,
                   const Rect* rect);
bool GetCursorPos(Point* point);

}  // namespace kestrel::os
