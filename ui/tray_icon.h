// The program's icon in the notification area: the shell's record of it, adding,
// changing and removing it, and the mouse on it turned into the main window's commands.
#pragma once

#include <cstdint>
#include <map>

#include "platform/shell.h"
#include "platform/windowing.h"
#include "ui/command_target.h"
#include "ui/window.h"

namespace kestrel::ui {

class CTrayIcon : public CommandTarget {
 public:
  // `id` names the icon for the shell, its tooltip string and its popup menu.
  CTrayIcon(os::Hinstance instance, uint32_t id);
  // Removes the icon.
  ~CTrayIcon() override;
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  const char* RuntimeClassName() const override { return "CTrayIcon"; }

  // The window and message of the shell's callback; used from the next add or change.
  void SetCallbackWindow(Window* window, uint32_t message);
  // Shows icon resource `id` with string `id` as its tip; 0 removes the icon.
  bool SetIconFromResource(uint32_t id);
  // The one place that calls the shell: adds, changes or (icon null) removes the icon.
  // A tip, when given, replaces the current one.
  bool SetIconHandle(os::Hicon icon, const char* tip);
  // The shell's callback: a right-button release opens the menu at the cursor, a left
  // double click sends the menu's first command. 1 when handled, 0 otherwise.
  virtual os::LResult OnTrayMessage(os::WParam id, os::LParam mouseMessage);

  const os::NotifyIconDataA& record() const { return record_; }

 private:
  void LoadTip(uint32_t id);

  os::Hinstance instance_;
  os::NotifyIconDataA record_{};
  // The pictures loaded, by resource id (destroyed with the object).
  std::map<uint32_t, os::Hicon> loaded_;
  // The last add failed: the shell may hold the icon all the same.
  bool uncertain_ = false;
};

}  // namespace kestrel::ui
