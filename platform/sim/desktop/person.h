// The simulated desktop as a person at the workstation meets it: what shows on the
// screen, and what they can do to it.
//
// Tests call these from their own thread (simulated thread 0). An action reaches the
// program as the messages Windows would give it (input is posted to the queue of the
// thread owning the window; controls turn it into their notifications), so after acting
// the test lets time pass (os::Sleep) for the program to react. Windows and controls are
// named by their handles; dialog controls by (dialog, control id).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/windowing.h"

namespace kestrel::sim {

// ---- Seeing -------------------------------------------------------------------------

struct WindowView {
  os::Hwnd hwnd = nullptr;
  std::string className;  // "#32770" for dialogs
  std::string caption;
  int templateId = 0;  // the dialog template it was made from, 0 for none
  bool visible = false;
  bool minimised = false;
  bool enabled = true;
  uint32_t processId = 0;
};
// Top-level windows, first the foremost; hidden ones only with `includeHidden`.
std::vector<WindowView> TopLevelWindows(bool includeHidden = false);
WindowView ViewOf(os::Hwnd window);
// The visible top-level window made from dialog template `templateId` (or with this
// caption), or null.
os::Hwnd FindDialog(int templateId, bool includeHidden = false);
os::Hwnd FindWindowByCaption(const std::string& caption, bool includeHidden = false);

struct ControlView {
  os::Hwnd hwnd = nullptr;
  int id = 0;
  std::string className;  // "Button", "Edit", "Static", "ListBox", ...
  uint32_t style = 0;
  std::string text;
  bool visible = true;
  bool enabled = true;
  uint32_t check = 0;  // BST_* for buttons
  os::Rect rect;       // in dialog units, as the template placed it
};
// The dialog's controls in tab (template) order.
std::vector<ControlView> Controls(os::Hwnd dialog);
ControlView Control(os::Hwnd dialog, int id);
std::string ControlText(os::Hwnd dialog, int id);
bool IsChecked(os::Hwnd dialog, int id);
std::vector<std::string> ListEntries(os::Hwnd dialog, int id);
// The selected entry's index, -1 for none.
int ListSelection(os::Hwnd dialog, int id);

os::Hwnd Foreground();
os::Hwnd Focus();

struct TrayIconView {
  os::Hwnd hwnd = nullptr;
  uint32_t id = 0;
  uint32_t callbackMessage = 0;
  int iconResource = 0;  // the resource id the icon was loaded from, 0 for none
  std::string tip;
  int width = 0;       // as loaded
  int imageWidth = 0;  // of the resource's image it was made from
};
// The icons in the notification area, in the order they were added.
std::vector<TrayIconView> TrayIcons();

struct MenuItemView {
  std::string text;  // empty for a separator
  uint32_t id = 0;
  bool separator = false;
  bool popup = false;
  bool grayed = false;
  bool checked = false;
  bool isDefault = false;
};
// The popup menu being tracked (TrackPopupMenu) now, if any.
std::optional<std::vector<MenuItemView>> OpenMenu();
// The items of a menu (a window's system menu, for example).
std::vector<MenuItemView> MenuItems(os::Hmenu menu);

struct MessageBoxView {
  os::Hwnd owner = nullptr;
  std::string caption;
  std::string text;
  uint32_t type = 0;
};
// The message box showing now (the most recent if several), if any.
std::optional<MessageBoxView> OpenMessageBox();
// Every message box shown since the machine was built, answered or not.
std::vector<MessageBoxView> MessageBoxesShown();

// A document opened through ShellExecuteA: recorded whether or not it could be opened
// (`result` above 32 when it was).
struct DocumentOpened {
  os::Hwnd window = nullptr;
  std::string verb;
  std::string file;
  int show = 0;
  intptr_t result = 0;
};
std::vector<DocumentOpened> DocumentsOpened();

// What was drawn with DrawIcon while the window painted: the icon's resource id and the
// position, in the order drawn.
struct IconDrawing {
  os::Hwnd window = nullptr;
  int iconResource = 0;
  int x = 0;
  int y = 0;
};
std::vector<IconDrawing> IconsDrawn();

// ---- Acting -------------------------------------------------------------------------

// Mouse on a control: down and up on it (a push button sends BN_CLICKED, an automatic
// check box toggles and notifies).
void Click(os::Hwnd dialog, int id);
// A click on list entry `index` (LBN_SELCHANGE when the list box has LBS_NOTIFY), and
// a double click (then LBN_DBLCLK too).
void ClickListEntry(os::Hwnd dialog, int id, int index);
void DoubleClickListEntry(os::Hwnd dialog, int id, int index);
// Focuses the edit field (a click in it) and types `text` at its end, key by key.
void TypeInto(os::Hwnd dialog, int id, const std::string& text);
// Focuses the field and selects its whole text, so that `text` typed replaces it (an
// empty `text`: the selection is deleted).
void ReplaceText(os::Hwnd dialog, int id, const std::string& text);
// Keys to the window with the focus (of the foreground window's thread).
void PressKey(uint32_t virtualKey);
// Types `text` key by key into the window with the focus, wherever its caret is.
void TypeKeys(const std::string& text);
// Holds a key such as Shift down until it is let go; the keys pressed meanwhile come with it.
void HoldKey(uint32_t virtualKey);
void LetGoOfKey(uint32_t virtualKey);
void PressEnter();
void PressEscape();
void PressTab();
void PressF1();
void PressAltF4();
// The caption's close box and minimise box of a top-level window.
void ClickCloseBox(os::Hwnd window);
void ClickMinimiseBox(os::Hwnd window);
// Activates a window as a click on its caption does.
void Activate(os::Hwnd window);

// Mouse on the tray icon `index` (TrayIcons() order): the shell sends the icon's
// callback message with WM_LBUTTONDOWN, WM_LBUTTONUP (click), then WM_LBUTTONDBLCLK,
// WM_LBUTTONUP (double click), or WM_RBUTTONDOWN, WM_RBUTTONUP.
void ClickTrayIcon(size_t index = 0);
void DoubleClickTrayIcon(size_t index = 0);
void RightClickTrayIcon(size_t index = 0);
void SetCursorPosition(int x, int y);

// The tracked popup menu: chooses the item with this id or text, or dismisses it.
// false when no menu is open or it has no such enabled item.
bool ChooseMenuItem(uint32_t id);
bool ChooseMenuItem(const std::string& text);
bool DismissMenu();

// Presses a button of the open message box (kIdOk, kIdYes, ...); false when none shows.
bool AnswerMessageBox(int button);

// Drives. A removable drive plugged in: the volume appears (built with the given layout;
// letter taken from it), GetDriveTypeA reports it removable, and top-level windows get
// WM_DEVICECHANGE DBT_DEVICEARRIVAL with a DEV_BROADCAST_VOLUME naming it. Unplugged: the
// volume goes (handles on it fail), GetDriveTypeA reports DRIVE_NO_ROOT_DIR, and
// DBT_DEVICEREMOVECOMPLETE is broadcast. The broadcasts are sent: these return when
// every window has handled them.
struct VolumeConfig;
void PlugDrive(const VolumeConfig& volume);
void UnplugDrive(char letter);
// Drive types of letters without a volume or whose type is not fixed (CD-ROM, network,
// RAM disk): GetDriveTypeA answers `type` for the letter's root.
void SetDriveType(char letter, uint32_t type);

// The shell restarts: the notification area forgets every icon and each top-level
// window gets the registered "TaskbarCreated" message.
void RestartShell();
// The shell's next `calls` adds of an icon fail: refused (nothing added, as before the
// notification area is ready at logon), or timed out (the icon is added but the call
// reports a failure, as when the shell is busy).
void RefuseTrayAdds(int calls);
void TimeOutTrayAdds(int calls);
// The display's DPI setting, for the programs started from now on.
void SetDpi(int dpi);
// The user logs off or shuts down: WM_QUERYENDSESSION to every top-level window, then
// WM_ENDSESSION (wParam TRUE if all agreed, FALSE otherwise). Returns whether all agreed.
// When all agreed, each program's process is ended (exit code 0, as TerminateProcess in
// process.h) once its last window's WM_ENDSESSION has returned.
bool EndSession(bool logoff = false);

}  // namespace kestrel::sim
