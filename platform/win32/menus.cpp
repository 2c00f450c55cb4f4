// Menus and popup menus tracked at the cursor.
#include "platform/menus.h"

#include "platform/win32/user_handles.h"

namespace kestrel::os {

// Forwards menu calls to Win32, converting handles with Sys and Ours on the way in and out. A
// popup is created or loaded, filled, tracked at a screen position and finally destroyed by its
// owner. With revert set, GetSystemMenu restores the default menu and returns null.
Hmenu GetSystemMenu(Hwnd window, bool revert) { return Ours(::GetSystemMenu(Sys(window), revert)); }
Hmenu CreatePopupMenu() { return Ours(::CreatePopupMenu()); }
Hmenu LoadMenuA(Hinstance instance, const char* name) {
  return Ours(::LoadMenuA(SysInstance(instance), name));
}
// Destroys submenus too, so a popup attached to this menu must not be destroyed again.
bool DestroyMenu(Hmenu menu) { return ::DestroyMenu(Sys(menu)) != 0; }
bool AppendMenuA(Hmenu menu, uint32_t flags, uintptr_t idOrPopup, const char* text) {
  return ::AppendMenuA(Sys(menu), flags, idOrPopup, text) != 0;
}
Hmenu GetSubMenu(Hmenu menu, int position) { return Ours(::GetSubMenu(Sys(menu), position)); }
int GetMenuItemCount(Hmenu menu) { return ::GetMenuItemCount(Sys(menu)); }
// An item that opens a submenu has no identifier and gives 0xFFFFFFFF.
uint32_t GetMenuItemID(Hmenu menu, int position) { return ::GetMenuItemID(Sys(menu), position); }
int GetMenuStringA(Hmenu menu, uint32_t item, char* buffer, int size, uint32_t flags) {
  return ::GetMenuStringA(Sys(menu), item, buffer, size, flags);
}
// Returns the item's previous state, or -1 if it does not exist.
int EnableMenuItem(Hmenu menu, uint32_t item, uint32_t enable) {
  return ::EnableMenuItem(Sys(menu), item, enable);
}
uint32_t CheckMenuItem(Hmenu menu, uint32_t item, uint32_t check) {
  return ::CheckMenuItem(Sys(menu), item, check);
}
bool SetMenuDefaultItem(Hmenu menu, uint32_t item, uint32_t byPosition) {
  return ::SetMenuDefaultItem(Sys(menu), item, byPosition) != 0;
}
// With TPM_RETURNCMD in flags the result is the chosen identifier, 0 if none was chosen; otherwise
// it only tells success.
int TrackPopupMenu(Hmenu menu, uint32_t flags, int x, int y, int reserved, Hwnd owner,
                   const Rect* rect) {
  return ::TrackPopupMenu(Sys(menu), flags, x, y, reserved, Sys(owner),
                          reinterpret_cast<const RECT*>(rect));
}
bool GetCursorPos(Point* point) { return ::GetCursorPos(reinterpret_cast<POINT*>(point)) != 0; }

}  // namespace kestrel::os
