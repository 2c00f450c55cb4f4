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

CTrayIcon::~CTrayIcon() {
  SetIconFromResource(0);
  for (const auto& [id, icon] : loaded_) os::DestroyIcon(icon);
}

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
  // At the size the notification area shows (it grows with the DPI setting), from the
  // resource's image of that size rather than a larger one scaled down. Each picture is
  // loaded once and kept until the object goes.
  auto found = loaded_.find(id);
  if (found == loaded_.end()) {
    const os::Handle image =
        os::LoadImageA(instance_, os::MakeIntResourceA(static_cast<uint16_t>(id)), os::kImageIcon,
                       os::GetSystemMetrics(os::kSmCxSmIcon), os::GetSystemMetrics(os::kSmCySmIcon),
                       os::kLrDefaultColor);
    found = loaded_.emplace(id, static_cast<os::Hicon>(image)).first;
  }
  return SetIconHandle(found->second, nullptr);
}

bool CTrayIcon::SetIconHandle(os::Hicon icon, const char* tip) {
  record_.uFlags = 0;
  uint32_t command = os::kNimDelete;
  if (icon) {
    command = record_.hIcon ? os::kNimModify : os::kNimAdd;
    record_.hIcon = icon;
    record_.uFlags = os::kNifIcon;
  } else if (!record_.hIcon && !uncertain_) {
    return true;  // nothing shown, nothing to remove
  }
  if (tip) {
    const size_t length = std::min(std::strlen(tip), sizeof record_.szTip - 1);
    std::memcpy(record_.szTip, tip, length);
    record_.szTip[length] = '\0';
  }
  if (record_.szTip[0] != '\0') record_.uFlags |= os::kNifTip;
  if (record_.uCallbackMessage != 0 && record_.hWnd) record_.uFlags |= os::kNifMessage;
  bool done = os::Shell_NotifyIconA(command, &record_);
  // A busy shell may report a failed add although it added the icon (a time-out): only an
  // icon the shell holds can be changed, so a change tells. Until one call succeeds the
  // icon may be there: a removal is then sent all the same, so that none is left behind.
  if (command == os::kNimAdd && !done) done = os::Shell_NotifyIconA(os::kNimModify, &record_);
  uncertain_ = command == os::kNimAdd && !done;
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
