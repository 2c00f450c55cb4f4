// The about box: a modal dialog from its template; its OK button closes it.
#pragma once

#include "ui/dialog.h"
#include "ui/resource_ids.h"

namespace kestrel::ui {

class CAboutDlg : public Dialog {
 public:
  CAboutDlg() : Dialog(IDD_ABOUTBOX) {}
};

}  // namespace kestrel::ui
