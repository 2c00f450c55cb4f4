// The constants of windows, dialogs, menus, the shell, the registry and drives are the
// system's published values. Nothing here runs; a mismatch stops the build.
#include "platform/dialogs.h"
#include "platform/drives.h"
#include "platform/menus.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/win32/windows_api.h"
#include "platform/windowing.h"
// After windows.h.
#include <dbt.h>
#include <shellapi.h>

namespace kestrel::os {
namespace {

// Ties the platform layer's own constants to the values in the Windows headers. The wrappers hand
// messages, styles, flags and codes straight to the system without translating them, so a constant
// that differed would ask for something else at run time. The checks are grouped by subject, and
// each joins several constants, so a failure points to a group rather than to one name.
static_assert(kWmCreate == WM_CREATE && kWmDestroy == WM_DESTROY && kWmSetFocus == WM_SETFOCUS);
static_assert(kWmKillFocus == WM_KILLFOCUS && kWmSetText == WM_SETTEXT && kWmGetText == WM_GETTEXT);
static_assert(kWmPaint == WM_PAINT && kWmClose == WM_CLOSE && kWmQuit == WM_QUIT);
static_assert(kWmQueryEndSession == WM_QUERYENDSESSION && kWmEndSession == WM_ENDSESSION);
static_assert(kWmShowWindow == WM_SHOWWINDOW && kWmIconEraseBkgnd == WM_ICONERASEBKGND);
static_assert(kWmQueryDragIcon == WM_QUERYDRAGICON && kWmHelp == WM_HELP &&
              kWmSetIcon == WM_SETICON);
static_assert(kWmGetDlgCode == WM_GETDLGCODE && kWmNextDlgCtl == WM_NEXTDLGCTL);
static_assert(kWmKeyDown == WM_KEYDOWN && kWmChar == WM_CHAR && kWmSysKeyDown == WM_SYSKEYDOWN);
static_assert(kWmInitDialog == WM_INITDIALOG && kWmCommand == WM_COMMAND);
static_assert(kWmSysCommand == WM_SYSCOMMAND && kWmTimer == WM_TIMER);
static_assert(kWmInitMenuPopup == WM_INITMENUPOPUP && kWmLButtonDown == WM_LBUTTONDOWN);
static_assert(kWmLButtonUp == WM_LBUTTONUP && kWmLButtonDblClk == WM_LBUTTONDBLCLK);
static_assert(kWmRButtonDown == WM_RBUTTONDOWN && kWmRButtonUp == WM_RBUTTONUP);
// kWmUser and kWmApp are bases to which private message numbers are added, so a wrong base would
// shift all of those, possibly onto the system's own messages.
static_assert(kWmDeviceChange == WM_DEVICECHANGE && kWmUser == WM_USER && kWmApp == WM_APP);
// The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so mask with 0xFFF0 before
// comparing with these.
static_assert(kScClose == SC_CLOSE && kScMinimize == SC_MINIMIZE && kScRestore == SC_RESTORE);
static_assert(kVkReturn == VK_RETURN && kVkEscape == VK_ESCAPE && kVkTab == VK_TAB);
static_assert(kVkF1 == VK_F1 && kVkF4 == VK_F4 && kVkSpace == VK_SPACE);
static_assert(kPmNoRemove == PM_NOREMOVE && kPmRemove == PM_REMOVE);
// The queue-status values are single bits meant to be combined with OR.
static_assert(kQsKey == QS_KEY && kQsMouseMove == QS_MOUSEMOVE && kQsMouseButton == QS_MOUSEBUTTON);
static_assert(kQsPostMessage == QS_POSTMESSAGE && kQsTimer == QS_TIMER && kQsPaint == QS_PAINT);
static_assert(kQsSendMessage == QS_SENDMESSAGE && kQsHotKey == QS_HOTKEY);

static_assert(kSwHide == SW_HIDE && kSwShow == SW_SHOW && kSwShowNormal == SW_SHOWNORMAL);
static_assert(kSwMinimize == SW_MINIMIZE && kSwRestore == SW_RESTORE && kSwShowNa == SW_SHOWNA);
static_assert(kSmCxIcon == SM_CXICON && kSmCyIcon == SM_CYICON && kSmCxSmIcon == SM_CXSMICON);
// These indexes are negative. Zero and up address the window's own extra bytes, so a lost sign
// would read or write other data.
static_assert(kGwlpUserData == GWLP_USERDATA && kGwlStyle == GWL_STYLE &&
              kGwlpWndProc == GWLP_WNDPROC);
// These offsets follow the pointer size: the user slot comes after a result and a procedure
// pointer, at 8 on i686 and 16 on x86_64.
static_assert(kDwlpMsgResult == DWLP_MSGRESULT && kDwlpUser == DWLP_USER);
static_assert(kWsChild == WS_CHILD && kWsVisible == WS_VISIBLE && kWsTabStop == WS_TABSTOP);
// The overlapped style is a combination of several bits, and the comparison covers them all.
static_assert(kWsExAppWindow == WS_EX_APPWINDOW && kWsOverlappedWindow == WS_OVERLAPPEDWINDOW);

static_assert(kIdOk == IDOK && kIdCancel == IDCANCEL && kIdYes == IDYES && kIdNo == IDNO);
// The reply to DM_GETDEFID carries DC_HASDEFID in its high word and the button's identifier in its
// low word.
static_assert(kDmGetDefId == DM_GETDEFID && kDcHasDefId == DC_HASDEFID);
static_assert(kBnClicked == BN_CLICKED && kBmGetCheck == BM_GETCHECK && kBmSetCheck == BM_SETCHECK);
static_assert(kBmClick == BM_CLICK && kBsAutoCheckBox == BS_AUTOCHECKBOX);
// Button types are numbers, not flags: the default push button is 1 and the automatic check box 3,
// so testing 3 & 1 would take the check box for a default button.
static_assert(kBsDefPushButton == BS_DEFPUSHBUTTON && kBstChecked == BST_CHECKED);
static_assert(kEnChange == EN_CHANGE && kEmSetSel == EM_SETSEL && kEsUpperCase == ES_UPPERCASE);
// The standard list box style already contains the notify and sort bits.
static_assert(kLbsNotify == LBS_NOTIFY && kLbsSort == LBS_SORT && kLbsStandard == LBS_STANDARD);
static_assert(kLbAddString == LB_ADDSTRING && kLbInsertString == LB_INSERTSTRING);
static_assert(kLbDeleteString == LB_DELETESTRING && kLbResetContent == LB_RESETCONTENT);
static_assert(kLbSetCurSel == LB_SETCURSEL && kLbGetCurSel == LB_GETCURSEL);
static_assert(kLbGetText == LB_GETTEXT && kLbGetTextLen == LB_GETTEXTLEN &&
              kLbGetCount == LB_GETCOUNT);
// The first matches the beginning of an item, the second the whole item; neither looks at case.
static_assert(kLbFindString == LB_FINDSTRING && kLbFindStringExact == LB_FINDSTRINGEXACT);
static_assert(kLbSelectString == LB_SELECTSTRING && kLbGetItemHeight == LB_GETITEMHEIGHT);
static_assert(kLbSetItemData == LB_SETITEMDATA && kLbGetItemData == LB_GETITEMDATA);
// The list box error value is -1, which is also the answer when a single-selection list has
// nothing selected.
static_assert(kLbErr == LB_ERR && kLbnSelChange == LBN_SELCHANGE && kLbnDblClk == LBN_DBLCLK);
static_assert(kLbnKillFocus == LBN_KILLFOCUS && kLbnSetFocus == LBN_SETFOCUS);
static_assert(kDlgcWantAllKeys == DLGC_WANTALLKEYS && kDlgcDefPushButton == DLGC_DEFPUSHBUTTON);
static_assert(kDlgcHasSetSel == DLGC_HASSETSEL && kDlgcButton == DLGC_BUTTON);

// MF_STRING is zero, so it cannot be tested for with a bit mask.
static_assert(kMfString == MF_STRING && kMfGrayed == MF_GRAYED && kMfChecked == MF_CHECKED);
static_assert(kMfPopup == MF_POPUP && kMfSeparator == MF_SEPARATOR && kMfHelp == MF_HELP);
static_assert(kMfByPosition == MF_BYPOSITION && kMfDefault == MF_DEFAULT && kMfEnd == MF_END);
// With the return-command flag the menu call gives back the chosen item's identifier, or zero if
// none was chosen.
static_assert(kTpmReturnCmd == TPM_RETURNCMD && kTpmRightButton == TPM_RIGHTBUTTON);
static_assert(kTpmNoNotify == TPM_NONOTIFY);

// The button set sits in the low four bits and the icon in the next four: yes/no (0x04) with the
// exclamation icon (0x30) makes 0x34. MB_OK is zero.
static_assert(kMbOk == MB_OK && kMbIconHand == MB_ICONHAND && kMbYesNo == MB_YESNO);
static_assert(kMbIconExclamation == MB_ICONEXCLAMATION && kMbSetForeground == MB_SETFOREGROUND);
// An icon loaded as shared belongs to the system and must not be passed to DestroyIcon.
static_assert(kImageIcon == IMAGE_ICON && kLrDefaultSize == LR_DEFAULTSIZE &&
              kLrShared == LR_SHARED);

static_assert(kNimAdd == NIM_ADD && kNimModify == NIM_MODIFY && kNimDelete == NIM_DELETE);
// These bits tell the shell which fields of the icon record are filled in; all three together make
// 7.
static_assert(kNifMessage == NIF_MESSAGE && kNifIcon == NIF_ICON && kNifTip == NIF_TIP);

// The type is stored in the registry beside the data, so a wrong number would outlive the run that
// wrote it.
static_assert(kRegSz == REG_SZ && kRegDword == REG_DWORD && kRegBinary == REG_BINARY);
static_assert(kKeyRead == KEY_READ && kKeyWrite == KEY_WRITE && kKeyAllAccess == KEY_ALL_ACCESS);
static_assert(kKeyQueryValue == KEY_QUERY_VALUE && kKeySetValue == KEY_SET_VALUE);
// RegQueryValueExA answers ERROR_MORE_DATA when the buffer is too small for the value.
static_assert(kErrorMoreData == ERROR_MORE_DATA && kErrorKeyDeleted == ERROR_KEY_DELETED);
static_assert(kErrorBadPathname == ERROR_BAD_PATHNAME);

static_assert(kDriveUnknown == DRIVE_UNKNOWN && kDriveNoRootDir == DRIVE_NO_ROOT_DIR);
static_assert(kDriveRemovable == DRIVE_REMOVABLE && kDriveFixed == DRIVE_FIXED);
static_assert(kDriveRemote == DRIVE_REMOTE && kDriveCdrom == DRIVE_CDROM &&
              kDriveRamdisk == DRIVE_RAMDISK);
static_assert(kSemFailCriticalErrors == SEM_FAILCRITICALERRORS);
static_assert(kSemNoOpenFileErrorBox == SEM_NOOPENFILEERRORBOX);
static_assert(kIdlePriorityClass == IDLE_PRIORITY_CLASS &&
              kNormalPriorityClass == NORMAL_PRIORITY_CLASS);
static_assert(kDbtDeviceArrival == DBT_DEVICEARRIVAL &&
              kDbtDeviceRemoveComplete == DBT_DEVICEREMOVECOMPLETE);
// The volume type in a broadcast's header is what permits reading it as the longer volume record.
static_assert(kDbtDevtypVolume == DBT_DEVTYP_VOLUME && kDbtfMedia == DBTF_MEDIA);

}  // namespace
}  // namespace kestrel::os
