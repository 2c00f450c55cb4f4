// Dialogs made from the program's own dialog templates, and their controls.
#pragma once

#include "platform/windowing.h"

namespace kestrel::os {

// Dialog command ids.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Dialog styles.
constexpr uint32_t kDsModalFrame = 0x80;
constexpr uint32_t kDsSetFont = 0x40;
constexpr uint32_t kDsCenter = 0x0800;

// Messages of the dialog manager.
constexpr uint32_t kDmGetDefId = 0x0400;  // WM_USER
constexpr uint32_t kDmSetDefId = 0x0401;
constexpr uint32_t kDcHasDefId = 0x534B;

// CreateDialogParamA: a modeless dialog from template `name` of `instance`. The dialog
// procedure gets WM_INITDIALOG with `initParam`; the dialog shows only if its template
// has WS_VISIBLE. Null on failure.
Hwnd CreateDialogParamA(Hinstance instance, const char* name, Hwnd parent, DlgProc proc,
                        LParam initParam);
// DialogBoxParamA: a modal dialog; disables the owner, runs its own message loop and
// returns the result given to EndDialog (-1 on failure).
intptr_t DialogBoxParamA(Hinstance instance, const char* name, Hwnd parent, DlgProc proc,
                         LParam initParam);
// EndDialog: ends a modal dialog (after the procedure returns); hides a modeless one.
bool EndDialog(Hwnd dialog, intptr_t result);
// DefDlgProcA: the dialog manager's own processing, for windows of the dialog class.
LResult KESTREL_WINAPI DefDlgProcA(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam);

Hwnd GetDlgItem(Hwnd dialog, int id);
int GetDlgCtrlID(Hwnd control);
LResult SendDlgItemMessageA(Hwnd dialog, int id, uint32_t message, WParam wParam, LParam lParam);
bool SetDlgItemTextA(Hwnd dialog, int id, const char* text);
// GetDlgItemTextA: the length copied, without the terminator.
uint32_t GetDlgItemTextA(Hwnd dialog, int id, char* buffer, int size);
bool SetDlgItemInt(Hwnd dialog, int id, uint32_t value, bool isSigned);
// Check states of buttons.
constexpr uint32_t kBstUnchecked = 0;
constexpr uint32_t kBstChecked = 1;
constexpr uint32_t kBstIndeterminate = 2;
bool CheckDlgButton(Hwnd dialog, int id, uint32_t check);
uint32_t IsDlgButtonChecked(Hwnd dialog, int id);
// GetNextDlgTabItem: the next (or previous) control with WS_TABSTOP.
Hwnd GetNextDlgTabItem(Hwnd dialog, Hwnd control, bool previous);

// Button styles and notifications.
constexpr uint32_t kBsPushButton = 0x0;
constexpr uint32_t kBsDefPushButton = 0x1;
constexpr uint32_t kBsCheckBox = 0x2;
constexpr uint32_t kBsAutoCheckBox = 0x3;
constexpr uint32_t kBsRadioButton = 0x4;
constexpr uint32_t kBsAuto3State = 0x6;
constexpr uint32_t kBsGroupBox = 0x7;
constexpr uint32_t kBsAutoRadioButton = 0x9;
constexpr uint32_t kBsTypeMask = 0xF;
constexpr uint16_t kBnClicked = 0;
constexpr uint32_t kBmGetCheck = 0x00F0;
constexpr uint32_t kBmSetCheck = 0x00F1;
constexpr uint32_t kBmGetState = 0x00F2;
constexpr uint32_t kBmSetState = 0x00F3;
constexpr uint32_t kBmSetStyle = 0x00F4;
constexpr uint32_t kBmClick = 0x00F5;

// Edit styles and messages.
constexpr uint32_t kEsAutoHScroll = 0x0080;
constexpr uint32_t kEsMultiline = 0x0004;
constexpr uint32_t kEsReadOnly = 0x0800;
constexpr uint32_t kEsUpperCase = 0x0008;
constexpr uint16_t kEnChange = 0x0300;
constexpr uint16_t kEnUpdate = 0x0400;
constexpr uint32_t kEmGetSel = 0x00B0;
constexpr uint32_t kEmSetSel = 0x00B1;
constexpr uint32_t kEmReplaceSel = 0x00C2;
constexpr uint32_t kEmLimitText = 0x00C5;

// Static styles.
constexpr uint32_t kSsLeft = 0x0;
constexpr uint32_t kSsCenter = 0x1;
constexpr uint32_t kSsRight = 0x2;
constexpr uint32_t kSsIcon = 0x3;

// List box styles, messages, results and notifications.
constexpr uint32_t kLbsNotify = 0x0001;
constexpr uint32_t kLbsSort = 0x0002;
constexpr uint32_t kLbsNoIntegralHeight = 0x0100;
constexpr uint32_t kLbsStandard = 0x00A00003;
constexpr uint32_t kLbAddString = 0x0180;
constexpr uint32_t kLbInsertString = 0x0181;
constexpr uint32_t kLbDeleteString = 0x0182;
constexpr uint32_t kLbResetContent = 0x0184;
constexpr uint32_t kLbSetSel = 0x0185;
constexpr uint32_t kLbSetCurSel = 0x0186;
constexpr uint32_t kLbGetSel = 0x0187;
constexpr uint32_t kLbGetCurSel = 0x0188;
constexpr uint32_t kLbGetText = 0x0189;
constexpr uint32_t kLbGetTextLen = 0x018A;
constexpr uint32_t kLbGetCount = 0x018B;
constexpr uint32_t kLbSelectString = 0x018C;
constexpr uint32_t kLbGetTopIndex = 0x018E;
constexpr uint32_t kLbFindString = 0x018F;
constexpr uint32_t kLbSetTopIndex = 0x0197;
constexpr uint32_t kLbGetItemData = 0x0199;
constexpr uint32_t kLbSetItemData = 0x019A;
constexpr uint32_t kLbGetItemHeight = 0x01A1;
constexpr uint32_t kLbFindStringExact = 0x01A2;
constexpr intptr_t kLbOkay = 0;
constexpr intptr_t kLbErr = -1;
constexpr intptr_t kLbErrSpace = -2;
constexpr uint16_t kLbnSelChange = 1;
constexpr uint16_t kLbnDblClk = 2;
constexpr uint16_t kLbnSetFocus = 4;
constexpr uint16_t kLbnKillFocus = 5;

// WM_GETDLGCODE results.
constexpr uint32_t kDlgcWantArrows = 0x0001;
constexpr uint32_t kDlgcWantTab = 0x0002;
constexpr uint32_t kDlgcWantAllKeys = 0x0004;
constexpr uint32_t kDlgcHasSetSel = 0x0008;
constexpr uint32_t kDlgcDefPushButton = 0x0010;
constexpr uint32_t kDlgcUndefPushButton = 0x0020;
constexpr uint32_t kDlgcRadioButton = 0x0040;
constexpr uint32_t kDlgcWantChars = 0x0080;
constexpr uint32_t kDlgcStatic = 0x0100;
constexpr uint32_t kDlgcButton = 0x2000;

}  // namespace kestrel::os
