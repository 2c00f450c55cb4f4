#include "ui/dialog.h"

#include <vector>

#include "platform/messages.h"
#include "ui/application.h"
#include "ui/resource_ids.h"

namespace kestrel::ui {

namespace {

// Messages whose result a dialog procedure returns itself instead of leaving it in the
// dialog's result slot.
bool ResultIsReturned(uint32_t message) {
  return message == os::kWmInitDialog || message == os::kWmQueryDragIcon;
}

bool KeyHeld(uint32_t virtualKey) { return os::GetKeyState(static_cast<int>(virtualKey)) < 0; }

}  // namespace

Dialog::~Dialog() { DestroyWindow(); }

bool Dialog::Create(Application& app, Window* parent) {
  app_ = &app;
  const os::Hwnd created = os::CreateDialogParamA(
      app.instance, os::MakeIntResourceA(static_cast<uint16_t>(templateId_)),
      parent ? parent->hwnd() : nullptr, DialogProc, reinterpret_cast<os::LParam>(this));
  return created != nullptr;
}

intptr_t Dialog::DoModal(Application& app, Window* owner) {
  app_ = &app;
  const intptr_t result = os::DialogBoxParamA(
      app.instance, os::MakeIntResourceA(static_cast<uint16_t>(templateId_)),
      owner ? owner->hwnd() : nullptr, DialogProc, reinterpret_cast<os::LParam>(this));
  hwnd_ = nullptr;
  return result;
}

bool Dialog::DestroyWindow() {
  if (!hwnd_) return false;
  const os::Hwnd window = hwnd_;
  const bool destroyed = os::DestroyWindow(window);
  hwnd_ = nullptr;
  return destroyed;
}

bool Dialog::OnInitDialog() {
  WriteControls();
  return true;
}

void Dialog::OnOK() {
  ReadControls();
  os::EndDialog(hwnd_, os::kIdOk);
}

void Dialog::OnCancel() { os::EndDialog(hwnd_, os::kIdCancel); }

std::string Dialog::ControlText(int id) const {
  const os::Hwnd control = os::GetDlgItem(hwnd_, id);
  if (!control) return {};
  std::vector<char> buffer(static_cast<size_t>(os::GetWindowTextLengthA(control)) + 1, '\0');
  const int length = os::GetWindowTextA(control, buffer.data(), static_cast<int>(buffer.size()));
  return std::string(buffer.data(), length > 0 ? static_cast<size_t>(length) : 0);
}

void Dialog::SetControlText(int id, const std::string& text) {
  // A control whose text is already this is left alone: setting it again would, among
  // other things, put an edit field's caret back at the start while the user types.
  if (os::GetDlgItem(hwnd_, id) && ControlText(id) == text) return;
  os::SetDlgItemTextA(hwnd_, id, text.c_str());
}

intptr_t KESTREL_WINAPI Dialog::DialogProc(os::Hwnd hwnd, uint32_t message, os::WParam wParam,
                                           os::LParam lParam) {
  Dialog* self = nullptr;
  if (message == os::kWmInitDialog) {
    self = reinterpret_cast<Dialog*>(lParam);
    if (!self) return 0;
    self->hwnd_ = hwnd;
    os::SetWindowLongPtrA(hwnd, os::kDwlpUser, reinterpret_cast<intptr_t>(self));
  } else {
    self = reinterpret_cast<Dialog*>(os::GetWindowLongPtrA(hwnd, os::kDwlpUser));
  }
  if (!self) return 0;  // messages before WM_INITDIALOG take the default course
  const intptr_t answer = self->HandleMessage(message, wParam, lParam);
  if (message == os::kWmNcDestroy) {
    os::SetWindowLongPtrA(hwnd, os::kDwlpUser, 0);
    self->hwnd_ = nullptr;
  }
  return answer;
}

intptr_t Dialog::HandleMessage(uint32_t message, os::WParam wParam, os::LParam lParam) {
  const Dispatched dispatched = Dispatch(message, wParam, lParam);
  if (dispatched.handled) {
    if (ResultIsReturned(message)) return dispatched.result;
    os::SetWindowLongPtrA(hwnd_, os::kDwlpMsgResult, dispatched.result);
    return 1;
  }
  if (message == os::kWmInitDialog) return OnInitDialog() ? 1 : 0;
  return DefaultHandling(message, wParam, lParam) ? 1 : 0;
}

bool Dialog::DefaultHandling(uint32_t message, os::WParam wParam, os::LParam lParam) {
  if (message == os::kWmCommand && os::HiWord(wParam) == os::kBnClicked) {
    if (os::LoWord(wParam) == os::kIdOk) {
      OnOK();
      return true;
    }
    if (os::LoWord(wParam) == os::kIdCancel) {
      OnCancel();
      return true;
    }
  }
  if (message == os::kWmHelp) {
    // The help key asks for help on the application as a whole, unless a modifier is
    // held (those combinations are left to the window with the focus).
    Dialog* main = app_ ? app_->mainWindow : nullptr;
    if (main && main->hwnd() && !KeyHeld(os::kVkShift) && !KeyHeld(os::kVkControl) &&
        !KeyHeld(os::kVkMenu)) {
      main->SendMessage(os::kWmCommand, ID_HELP, 0);
      return true;
    }
  }
  (void)lParam;
  return false;
}

}  // namespace kestrel::ui
