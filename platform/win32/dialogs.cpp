// Dialogs from the program's templates and their controls.
#include "platform/dialogs.h"

#include "platform/win32/user_handles.h"

namespace kestrel::os {

// Forwards each dialog call to the Win32 function of the same name, with Sys and SysInstance
// supplying the system's handles and Ours converting the windows that come back. Nothing is stored
// here, and failures pass through as null, zero or false, so the reason has to be read from the
// thread's last error before another call replaces it.
Hwnd CreateDialogParamA(Hinstance instance, const char* name, Hwnd parent, DlgProc proc,
                        LParam initParam) {
  return Ours(::CreateDialogParamA(SysInstance(instance), name, Sys(parent),
                                   reinterpret_cast<DLGPROC>(proc), initParam));
}
// Modal: returns once the dialog procedure calls EndDialog, with the value given there. The system
// answers -1 when the dialog cannot be created and 0 for an invalid parent, so a procedure should
// end with other values.
intptr_t DialogBoxParamA(Hinstance instance, const char* name, Hwnd parent, DlgProc proc,
                         LParam initParam) {
  return ::DialogBoxParamA(SysInstance(instance), name, Sys(parent),
                           reinterpret_cast<DLGPROC>(proc), initParam);
}
// Ends dialogs run by DialogBoxParamA only; a window from CreateDialogParamA has to be destroyed
// instead.
bool EndDialog(Hwnd dialog, intptr_t result) { return ::EndDialog(Sys(dialog), result) != 0; }
LResult KESTREL_WINAPI DefDlgProcA(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam) {
  return ::DefDlgProcA(Sys(dialog), message, wParam, lParam);
}
Hwnd GetDlgItem(Hwnd dialog, int id) { return Ours(::GetDlgItem(Sys(dialog), id)); }
int GetDlgCtrlID(Hwnd control) { return ::GetDlgCtrlID(Sys(control)); }
LResult SendDlgItemMessageA(Hwnd dialog, int id, uint32_t message, WParam wParam, LParam lParam) {
  return ::SendDlgItemMessageA(Sys(dialog), id, message, wParam, lParam);
}
bool SetDlgItemTextA(Hwnd dialog, int id, const char* text) {
  return ::SetDlgItemTextA(Sys(dialog), id, text) != 0;
}
// Counts characters without the terminator and cuts longer text: size 16 yields at most 15. Zero
// means empty text or failure.
uint32_t GetDlgItemTextA(Hwnd dialog, int id, char* buffer, int size) {
  return ::GetDlgItemTextA(Sys(dialog), id, buffer, size);
}
// With isSigned, 0xFFFFFFFF is shown as -1, otherwise as 4294967295.
bool SetDlgItemInt(Hwnd dialog, int id, uint32_t value, bool isSigned) {
  return ::SetDlgItemInt(Sys(dialog), id, value, isSigned) != 0;
}
bool CheckDlgButton(Hwnd dialog, int id, uint32_t check) {
  return ::CheckDlgButton(Sys(dialog), id, check) != 0;
}
uint32_t IsDlgButtonChecked(Hwnd dialog, int id) { return ::IsDlgButtonChecked(Sys(dialog), id); }
Hwnd GetNextDlgTabItem(Hwnd dialog, Hwnd control, bool previous) {
  return Ours(::GetNextDlgTabItem(Sys(dialog), Sys(control), previous));
}

}  // namespace kestrel::os
