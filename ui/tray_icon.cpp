#include "ui/tray_icon.h"

#include <algorithm>
#include <cstring>

#include "platform/menus.h"
#include "platform/messages.h"
#include "platform/resources.h"

namespace kestrel::ui {

CTrayIcon::CTrayIcon(os::Hinstance instance, uint32_t id) : instance_(instance) {
  record_ = os::NotifyIconDataA{};
  record_.cbSize = sizeof record_;
  record_.uID = id;
  LoadTip(id);
}

CTrayIcon::~CTrayIcon() { SetIconFromResource(0); }

void CTrayIcon::LoadTip(uint32_t id) {
  // A missing string leaves the tip empty.
  record_.szTip[0] = '\0';
  os::LoadStringA(instance_, id, record_.szTip, sizeof record_.szTip);
}

void CTrayIcon::SetCallbackWindow(Window* window, uint32_t message) {
  record_.hWnd = window ? window->hwnd() : nullptr;
  record_.uCallbackMessage = message;
}

bool CTrayIcon::SetIconFromResource(uint32_t id) {
  if (id == 0) return SetIconHandle(nullptr, nullptr);
  LoadTip(id);
  const os::Hicon icon = os::LoadIconA(instance_, os::MakeIntResourceA(static_cast<uint16_t>(id)));
  return SetIconHandle(icon, nullptr);
}

bool CTrayIcon::SetIconHandle(os::Hicon icon, const char* tip) {
  record_.uFlags = 0;
  uint32_t command = os::kNimDelete;
  if (icon) {
    command = record_.hIcon ? os::kNimModify : os::kNimAdd;
    record_.hIcon = icon;
    record_.uFlags = os::kNifIcon;
  } else if (!record_.hIcon) {
    return true;  // nothing shown, nothing to remove
  }
  if (tip) {
    const size_t length = std::min(std::strlen(tip), sizeof record_.szTip - 1);
    std::memcpy(record_.szTip, tip, length);
    record_.szTip[length] = '\0';
  }
  if (record_.szTip[0] != '\0') record_.uFlags |= os::kNifTip;
  if (record_.uCallbackMessage != 0 && record_.hWnd) record_.uFlags |= os::kNifMessage;
  const bool done = os::Shell_NotifyIconA(command, &record_);
  // After a removal, or when the shell refused, no icon is shown: the next call adds.
  if (command == os::kNimDelete || !done) record_.hIcon = nullptr;
  return done;
}

os::LResult CTrayIcon::OnTrayMessage(os::WParam id, os::LParam mouseMessage) {
  if (id != record_.uID) return 0;
  if (mouseMessage != os::kWmRButtonUp && mouseMessage != os::kWmLButtonDblClk) return 0;
  const os::Hmenu menu =
      os::LoadMenuA(instance_, os::MakeIntResourceA(static_cast<uint16_t>(record_.uID)));
  if (!menu) return 0;
  const os::Hmenu popup = os::GetSubMenu(menu, 0);
  if (!popup) {
    os::DestroyMenu(menu);
    return 0;
  }
  if (mouseMessage == os::kWmRButtonUp) {
    os::SetMenuDefaultItem(popup, 0, 1);
    os::Point cursor;
    os::GetCursorPos(&cursor);
    os::SetForegroundWindow(record_.hWnd);
    os::TrackPopupMenu(popup, 0, cursor.x, cursor.y, 0, record_.hWnd, nullptr);
    // A message after the menu, as Windows asks of a menu opened from the notification
    // area: without it the menu shown the next time closes at once.
    os::PostMessageA(record_.hWnd, os::kWmNull, 0, 0);
  } else {
    os::SendMessageA(record_.hWnd, os::kWmCommand, os::GetMenuItemID(popup, 0), 0);
  }
  os::DestroyMenu(menu);
  return 1;
}

}  // namespace kestrel::ui
