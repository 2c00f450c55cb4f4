// The notification area: icons added, changed and deleted by Shell_NotifyIconA.
#include <algorithm>
#include <cstring>

#include "platform/shell.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"

namespace kestrel::os {

// Keeps the desktop's list of tray icons in step with add, modify and delete requests. An icon is
// identified by its window and id together, and a shared helper copies just the fields whose flags
// are set, so a modify leaves the rest as they were. Two counters on the desktop make the next
// adds fail.
bool Shell_NotifyIconA(uint32_t message, NotifyIconDataA* data) {
  sim::Machine::Current().kernel().PreemptionPoint();
  sim::Desktop& d = sim::TheDesktop();
  if (!data || data->cbSize < sizeof(NotifyIconDataA)) return false;
  auto it = std::find_if(d.tray.begin(), d.tray.end(), [&](const sim::TrayIcon& i) {
    return i.hwnd == data->hWnd && i.id == data->uID;
  });
  auto apply = [&](sim::TrayIcon& icon) {
    if (data->uFlags & kNifMessage) icon.callbackMessage = data->uCallbackMessage;
    if (data->uFlags & kNifIcon) icon.icon = data->hIcon;
    if (data->uFlags & kNifTip)
      icon.tip.assign(data->szTip, strnlen(data->szTip, sizeof data->szTip - 1));
  };
  switch (message) {
    case kNimAdd: {
      if (it != d.tray.end() || !d.Find(data->hWnd)) return false;
      if (d.trayAddsRefused > 0) {
        --d.trayAddsRefused;
        return false;
      }
      sim::TrayIcon icon;
      icon.hwnd = data->hWnd;
      icon.id = data->uID;
      apply(icon);
      d.tray.push_back(icon);
      // The icon is already in the list when this reports failure, so a caller that adds it again
      // is refused as a duplicate, while a modify succeeds.
      if (d.trayAddsTimingOut > 0) {
        --d.trayAddsTimingOut;
        return false;  // added all the same
      }
      return true;
    }
    case kNimModify:
      if (it == d.tray.end()) return false;
      apply(*it);
      return true;
    case kNimDelete:
      if (it == d.tray.end()) return false;
      d.tray.erase(it);
      return true;
    default:
      return false;
  }
}

}  // namespace kestrel::os
