// A window of the program, named by its handle, with the calls the program makes on it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages.h"
#include "platform/windowing.h"

namespace kestrel::ui {

class Window {
 public:
  os::Hwnd hwnd() const { return hwnd_; }

  bool ShowWindow(int command) { return os::ShowWindow(hwnd_, command); }
  os::Hwnd SetFocus() { return os::SetFocus(hwnd_); }
  bool IsIconic() const { return os::IsIconic(hwnd_); }
  uintptr_t SetTimer(uintptr_t id, uint32_t elapse) {
    return os::SetTimer(hwnd_, id, elapse, nullptr);
  }
  bool KillTimer(uintptr_t id) { return os::KillTimer(hwnd_, id); }
  bool PostMessage(uint32_t message, os::WParam wParam = 0, os::LParam lParam = 0) {
    return os::PostMessageA(hwnd_, message, wParam, lParam);
  }
  os::LResult SendMessage(uint32_t message, os::WParam wParam = 0, os::LParam lParam = 0) {
    return os::SendMessageA(hwnd_, message, wParam, lParam);
  }

 protected:
  os::Hwnd hwnd_ = nullptr;
};

}  // namespace kestrel::ui
