// A dialog made from one of the program's dialog templates, modeless or modal. Each
// dialog class answers its messages from its message table (message_table.h); what the
// table does not handle takes the dialog's default course: initialisation writes the
// controls, OK reads them and ends the dialog, Cancel ends it (a modeless dialog is only
// hidden), and the help key sends the help command to the application's main window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialogs.h"
#include "ui/message_table.h"
#include "ui/window.h"

namespace kestrel::ui {

class Application;

class Dialog : public Window {
 public:
  explicit Dialog(int templateId) : templateId_(templateId) {}
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the window modeless; it shows only if its template says so.
  bool Create(Application& app, Window* parent);
  // Runs the dialog modal, owned by `owner`; the result given to EndDialog, -1 on failure.
  intptr_t DoModal(Application& app, Window* owner);
  bool DestroyWindow();

  // Data exchange: copy the members bound to controls into them, and back.
  virtual void WriteControls() {}
  virtual void ReadControls() {}

 protected:
  // WM_INITDIALOG: writes the controls; true lets the dialog manager set the focus.
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // The dialog class's message table; nothing handled by default.
  virtual Dispatched Dispatch(uint32_t /*message*/, os::WParam /*wParam*/, os::LParam /*lParam*/) {
    return {};
  }

  std::string ControlText(int id) const;
  // Sets the control's text when it differs from `text`.
  void SetControlText(int id, const std::string& text);

  Application* app_ = nullptr;

 private:
  static intptr_t KESTREL_WINAPI DialogProc(os::Hwnd hwnd, uint32_t message, os::WParam wParam,
                                            os::LParam lParam);
  intptr_t HandleMessage(uint32_t message, os::WParam wParam, os::LParam lParam);
  bool DefaultHandling(uint32_t message, os::WParam wParam, os::LParam lParam);

  int templateId_;
};

}  // namespace kestrel::ui
