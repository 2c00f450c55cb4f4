// A list box control of a dialog, with the operations the program uses.
#pragma once

#include <string>

#include "platform/dialogs.h"

namespace kestrel::ui {

class ListBox {
 public:
  ListBox(os::Hwnd dialog, int id) : dialog_(dialog), id_(id) {}

  int Count() const { return static_cast<int>(Send(os::kLbGetCount)); }
  // The selected entry, -1 for none.
  int CurSel() const { return static_cast<int>(Send(os::kLbGetCurSel)); }
  // Selects entry `index` (-1: none); sends no notification. -1 when out of range.
  int SetCurSel(int index) {
    return static_cast<int>(Send(os::kLbSetCurSel, static_cast<os::WParam>(index)));
  }
  std::string Text(int index) const;
  // Appended, or placed in order in a sorted list; the entry's index.
  int AddString(const std::string& text) {
    return static_cast<int>(Send(os::kLbAddString, 0, reinterpret_cast<os::LParam>(text.c_str())));
  }
  int DeleteString(int index) {
    return static_cast<int>(Send(os::kLbDeleteString, static_cast<os::WParam>(index)));
  }
  void ResetContent() { Send(os::kLbResetContent); }

 private:
  os::LResult Send(uint32_t message, os::WParam wParam = 0, os::LParam lParam = 0) const {
    return os::SendDlgItemMessageA(dialog_, id_, message, wParam, lParam);
  }
  os::Hwnd dialog_;
  int id_;
};

inline std::string ListBox::Text(int index) const {
  const os::LResult length = Send(os::kLbGetTextLen, static_cast<os::WParam>(index));
  if (length < 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const os::LResult copied = Send(os::kLbGetText, static_cast<os::WParam>(index),
                                  reinterpret_cast<os::LParam>(text.data()));
  text.resize(copied < 0 ? 0 : static_cast<size_t>(copied));
  return text;
}

}  // namespace kestrel::ui
