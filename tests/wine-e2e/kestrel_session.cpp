/*
 * Drives a separately started program from outside. Start launches it and finds its main window;
 * the other methods send clicks through display_ and then poll windows, control texts and pictures
 * until the expected state shows or a time limit passes. They work on the process_ and main_ that
 * Start fills, so it has to run first in each run. The tray icon's place is computed from the
 * taskbar's rectangle, not asked of the program. Findings go to Expect; a bool result also tells
 * the caller whether to go on, while the layout and picture checks only record.
 */
#include "tests/wine-e2e/kestrel_session.h"

#include <cstdlib>
#include <iterator>

#include "tests/wine-e2e/desktop_peer.h"
#include "tests/wine-e2e/dialog_units.h"
#include "tests/wine-e2e/expectations.h"
#include "tests/wine-e2e/session_support.h"

namespace kestrel::e2e {

namespace {

// Wine's own desktop: its taskbar, with the notification area at its right end.
const char kTaskbarClass[] = "Shell_TrayWnd";
// The main window's controls with an id, and where template 102 puts them (dialog units:
// x, y, width, height).
struct TemplateControl {
  int id;
  // right and bottom hold a width and a height here, not edges, so code that subtracts left from
  // right would get a wrong size.
  RECT units;
};
const TemplateControl kMainControls[] = {
    {IDC_ADD_EXCLUSION, {208, 88, 57, 16}},
    {IDC_FILES_LEFT_LABEL, {16, 176, 152, 8}},
    {IDC_FRAGMENTS_SAVED_LABEL, {16, 192, 152, 8}},
    {IDC_FILES_LEFT, {184, 176, 72, 16}},
    {IDC_FRAGMENTS_SAVED, {184, 192, 72, 16}},
    {IDC_TOTAL_FILES_LEFT, {408, 192, 48, 16}},
    {IDC_TOTAL_FRAGMENTS, {408, 208, 48, 16}},
    {IDC_LARGEST_FRAGMENT_LABEL, {16, 208, 152, 8}},
    {IDC_LARGEST_FRAGMENT, {184, 208, 72, 16}},
    {IDC_REMOVE_EXCLUSION, {208, 112, 57, 16}},
    {IDC_AVAILABLE_DRIVES, {8, 24, 56, 48}},
    {IDC_WATCHING_DRIVES, {96, 24, 56, 48}},
    {IDC_EXCLUDE_EDIT, {8, 88, 200, 14}},
    {IDC_EXCLUDE_LIST, {8, 112, 200, 48}},
    {IDC_ADD_DRIVE, {72, 28, 16, 14}},
    {IDC_REMOVE_DRIVE, {72, 52, 16, 14}},
    {IDC_PERCENT_FREE, {408, 176, 48, 16}},
    {IDC_DEFRAGMENT_ONLY, {160, 24, 88, 10}},
    {IDC_ABOUT, {340, 25, 85, 25}},
    {IDC_RESCAN, {340, 55, 85, 25}},
};

}  // namespace

// A session broken off midway leaves no process behind: one still running is terminated while its
// handle is open.
KestrelSession::~KestrelSession() {
  if (process_.hProcess) {
    if (IsRunning()) TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
}

// Also serves the restart, so it first gives up the handles of the run before. Closing them does
// not end a process: the earlier run must have exited already.
bool KestrelSession::Start(const char* what) {
  if (process_.hProcess) {
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  process_ = {};
  // Cleared so that a failed launch does not leave the last run's window handle in use.
  main_ = nullptr;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // The quotes keep a path with spaces together as the first argument.
  std::string commandLine = "\"" + program_ + "\"";
  const bool started = CreateProcessA(program_.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process_) != 0;
  // Zeroed handles make IsRunning answer false and the destructor skip its cleanup.
  if (!started) process_ = {};
  if (!Expect(started, what)) return false;
  // Each poll stores what it found, so main_ stays null when 30 seconds pass without the window.
  // "#32770" is the system's class for dialogs.
  WaitFor([&] { return (main_ = FindTopLevel(process_.dwProcessId, "Kestrel", "#32770")); }, 30000);
  return Expect(main_ != nullptr, "its main window \"Kestrel\" exists");
}

bool KestrelSession::IsRunning() const {
  // A wait of zero milliseconds returns at once; its timeout means the process has not ended.
  return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool KestrelSession::StartsHidden() {
  // That nothing appears cannot be polled for, so a window shown by mistake gets half a second to
  // turn up.
  Sleep(500);
  Expect(!IsWindowVisible(main_), "the main window starts hidden");
  Expect(VisibleTopLevels(process_.dwProcessId).empty(), "no window of the program is visible");
  if (!Expect(Tray() != nullptr, "Wine's desktop shows its taskbar")) return false;
  return Expect(WaitFor([&] { return TrayIconShows(); }, 15000),
                "the tray icon shows in the notification area");
}

HWND KestrelSession::Tray() const {
  const HWND tray = FindWindowA(kTaskbarClass, nullptr);
  return tray && IsWindowVisible(tray) ? tray : nullptr;
}

RECT KestrelSession::TrayIconSquare() const {
  // The notification area's icons sit in squares as high as the taskbar, from its right
  // end leftwards; the program's is the only one. The square's icon is its middle, a
  // small icon's size.
  const RECT bar = WindowRect(Tray());
  // For a bar from (0, 740) to (1024, 768) and a 16-pixel small icon, side is 28 and inset 6,
  // which gives the square (1002, 746) to (1018, 762).
  const LONG side = bar.bottom - bar.top;
  const LONG inset = (side - GetSystemMetrics(SM_CYSMICON)) / 2;
  return {bar.right - side + inset, bar.top + inset, bar.right - inset, bar.bottom - inset};
}

// Judges by pixels alone: whatever is drawn in that square counts as the icon. The taskbar is
// checked first because the square is derived from its rectangle.
bool KestrelSession::TrayIconShows() {
  if (!Tray()) return false;
  const Picture icon = display_.Glance(TrayIconSquare());
  return icon.taken && !IsBlank(icon);
}

POINT KestrelSession::TrayIconPoint() const { return Centre(TrayIconSquare()); }

// "#32768" is the class the system gives to popup menus. The menu is looked up by process, so
// another program's open menu is not mistaken for this one.
HWND KestrelSession::VisibleMenu() const {
  for (HWND window : VisibleTopLevels(process_.dwProcessId)) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) == "#32768") return window;
  }
  return nullptr;
}

// The item counts from 0. True means only that the menu opened and closed again; callers check the
// command's effect themselves.
bool KestrelSession::ChooseFromTrayMenu(int item, const std::string& name, const char* menuShot,
                                        const char* iconShot) {
  if (!Expect(Tray() != nullptr, "the taskbar shows")) return false;
  if (iconShot) {
    Sleep(300);
    const Picture icon = display_.Screenshot(iconShot, TrayIconSquare());
    ExpectNotBlank(icon, "the tray icon's picture");
    // crossedIcon_ must have been filled at the start of the session; while it is empty this
    // expectation fails instead of passing unchecked.
    Expect(icon.taken && !crossedIcon_.empty() && icon.signature != crossedIcon_,
           "the tray icon no longer shows the crossed picture of the start");
  }
  display_.RightClick(TrayIconPoint());
  HWND menu = nullptr;
  WaitFor([&] { return (menu = VisibleMenu()); }, 5000);
  if (!Expect(menu != nullptr, "a right click on the tray icon opens its menu")) return false;
  Sleep(300);  // let it draw
  const RECT rect = WindowRect(menu);
  if (menuShot) ExpectNotBlank(display_.Screenshot(menuShot, rect), "the tray menu's picture");
  // Two items of one height each, inside a thin frame.
  const LONG height = rect.bottom - rect.top;
  // Aims at the middle of the item's half. With top 100 and height 44, item 0 is clicked at 100 +
  // 44 * 1 / 4 = 111 and item 1 at 100 + 44 * 3 / 4 = 133. A third item in the menu would need
  // another divisor.
  const POINT at = {(rect.left + rect.right) / 2, rect.top + height * (2 * item + 1) / 4};
  display_.Click(at);
  return Expect(WaitFor([&] { return VisibleMenu() == nullptr; }, 5000),
                "choosing \"" + name + "\" closes the menu");
}

bool KestrelSession::ShowThroughTrayDoubleClick() {
  display_.DoubleClick(TrayIconPoint());
  return Expect(WaitFor([&] { return IsWindowVisible(main_) != FALSE; }, 5000),
                "a double click on the tray icon shows the main window");
}

// Records no expectation of its own; the caller words it from the result.
bool KestrelSession::RescanUntilListed(int listId, const std::string& entry) {
  display_.Click(ControlCentre(main_, IDC_RESCAN));
  const DWORD start = GetTickCount();
  const bool listed =
      WaitFor([&] { return IndexOf(ListEntries(main_, listId), entry) >= 0; }, 90000);
  // Adding 500 rounds to the nearest second: 2700 ms prints 3, 2400 ms prints 2. The unsigned
  // subtraction stays right when the tick count wraps.
  Note("  (" + std::to_string((GetTickCount() - start + 500) / 1000) +
       " s from \"Rescan Drives\" to the entry)");
  return listed;
}

bool KestrelSession::ClickEntry(int listId, const std::string& entry, bool twice) {
  POINT at = {};
  const int index = IndexOf(ListEntries(main_, listId), entry);
  // The index is tested first, so a missing entry is never asked for its position.
  if (!Expect(index >= 0 && ListEntryCentre(main_, listId, index, at),
              "\"" + entry + "\" is an entry on show in list " + std::to_string(listId)))
    return false;
  return twice ? display_.DoubleClick(at) : display_.Click(at);
}

bool KestrelSession::WaitForControlText(int id, const std::string& expected, DWORD milliseconds) {
  // The wait's result is dropped on purpose: the text is read again below, so a failure reports
  // what the control really shows.
  WaitFor([&] { return ControlText(main_, id) == expected; }, milliseconds);
  return ExpectText(ControlText(main_, id), expected, "control " + std::to_string(id) + " shows");
}

void KestrelSession::CheckMainWindowLayout() {
  // The system's own mapping of the live dialog, when it reaches across processes.
  RECT live = {0, 0, 464, 238};
  // Converts the rectangle in place from dialog units to pixels; starting at the origin, it ends
  // up holding the size.
  if (MapDialogRect(main_, &live))
    Expect(SameSize(live, TemplateClientPixels(464, 238)),
           "the live dialog maps 464 x 238 dialog units to " + Size(live));
  else
    Note(
        "  (MapDialogRect does not reach another process's dialog here: the dialog font's "
        "units are measured on a dialog of that font made by this program)");
  const RECT client = ClientRectOnScreen(main_);
  int misplaced = 0;
  for (const TemplateControl& control : kMainControls) {
    // Position and size are mapped separately, as the dialog manager does.
    const RECT expected = TemplatePixels(control.units);
    RECT found = WindowRect(GetDlgItem(main_, control.id));
    // Brings the control from screen to client coordinates, the ones the template counts from.
    OffsetRect(&found, -client.left, -client.top);
    // expected carries width and height in right and bottom: a control found at (312, 44) to (336,
    // 67) matches {312, 44, 24, 23}.
    if (found.left == expected.left && found.top == expected.top &&
        found.right - found.left == expected.right && found.bottom - found.top == expected.bottom)
      continue;
    // Counted rather than failed at once, so one run lists each misplaced control under a single
    // expectation.
    ++misplaced;
    Note("  control " + std::to_string(control.id) + " at " + Place(found) + ", template " +
         std::to_string(expected.right) + "x" + std::to_string(expected.bottom) + "+" +
         std::to_string(expected.left) + "+" + std::to_string(expected.top));
  }
  Expect(misplaced == 0, "all " + std::to_string(std::size(kMainControls)) +
                             " controls with an id sit where template 102 puts them");
}

void KestrelSession::CheckMainWindowPicture(const std::string& name) {
  Sleep(500);  // let the last change draw
  const RECT expected = TemplateClientPixels(464, 238);
  RECT area = {};
  GetClientRect(main_, &area);
  // The test for a positive width keeps two empty rectangles from passing as equal.
  Expect(expected.right > 0 && SameSize(area, expected),
         "the main window's client area, " + Size(area) + " pixels, is template 102's 464 x " +
             "238 dialog units at the dialog font (" + Size(expected) + ")");
  // The frame grows outwards from the client area, so left and top turn negative and only the size
  // is compared. With 4-pixel borders and a 19-pixel caption, 700 x 400 becomes (-4, -23) to (704,
  // 404), or 708 x 427.
  RECT framed = expected;
  AdjustWindowRectEx(&framed, static_cast<DWORD>(GetWindowLongA(main_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(main_, GWL_EXSTYLE)));
  const RECT window = WindowRect(main_);
  Expect(SameSize(window, framed), "its window rect, " + Place(window) +
                                       ", is that client area in the frame of its style (" +
                                       Size(framed) + ")");
  // On Wine's desktop the window has its frame and caption bar: what shows over the
  // desktop's background, above the taskbar, is the whole window and nothing else.
  const Picture picture = display_.Screenshot("main-" + name, ClientRectOnScreen(main_));
  if (!picture.taken) return;
  const RECT& drawn = picture.drawn;
  // Each edge may be off by one pixel: for a window at left 100, a drawn edge at 101 passes and
  // one at 102 does not.
  const bool matches =
      std::abs(drawn.left - window.left) <= 1 && std::abs(drawn.top - window.top) <= 1 &&
      std::abs(drawn.right - window.right) <= 1 && std::abs(drawn.bottom - window.bottom) <= 1;
  Expect(matches, "what the picture shows on the desktop, " + Place(drawn) +
                      ", is the main window with its frame " + Place(window));
  ExpectNotBlank(picture, "the main window's picture");
}

bool KestrelSession::ExitThroughTrayMenu(const char* iconShot) {
  if (!ChooseFromTrayMenu(1, "Exit", nullptr, iconShot)) return false;
  // The process handle is signalled when the program ends, and only then is the exit code below
  // final. The handles stay open until the next Start or the destructor.
  const bool ended = WaitForSingleObject(process_.hProcess, 90000) == WAIT_OBJECT_0;
  Expect(ended, "the Exit command ends the program");
  if (!ended) return false;
  DWORD status = 0;
  GetExitCodeProcess(process_.hProcess, &status);
  Note("  (exit status " + std::to_string(status) + ")");
  Expect(!IsWindow(main_), "its main window is gone");
  Expect(WaitFor([&] { return !TrayIconShows(); }, 10000),
         "its tray icon is gone from the notification area");
  return true;
}

}  // namespace kestrel::e2e
