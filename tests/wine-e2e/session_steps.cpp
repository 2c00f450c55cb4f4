/*
 * Drives a running Kestrel program the way a user would, through clicks, keys and its tray icon,
 * and checks what its windows, screen pictures and stored settings show afterwards. A step reports
 * its findings through Expect and returns false when the steps after it would have nothing to work
 * on. The steps share the process handles and main window that Start sets, the picture signature
 * of the tray icon at the start, and the paths of the files written on C:. They build on each
 * other: the drive must be watched before its exclusion, statistics and waiting files are checked,
 * and the second run expects the settings that the first one stored.
 */
#include "tests/wine-e2e/session_steps.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>

#include "tests/wine-e2e/desktop_peer.h"
#include "tests/wine-e2e/dialog_units.h"
#include "tests/wine-e2e/expectations.h"
#include "tests/wine-e2e/registry_view.h"
#include "ui/resource_ids.h"

namespace kestrel::e2e {

namespace {

// Serves both to find the window in Tray() and to raise it on the display, so both rely on the
// same title.
const char kTrayTitle[] = "Wine System Tray";
const char kDriveC[] = "C:\\";
const char kExclusionTyped[] = "skipme";
const char kExclusionStored[] = "SKIPME";
// The statistics fields, labels and numbers, in the window's order.
const int kStatisticsFields[] = {IDC_FILES_LEFT_LABEL,       IDC_FILES_LEFT,
                                 IDC_FRAGMENTS_SAVED_LABEL,  IDC_FRAGMENTS_SAVED,
                                 IDC_LARGEST_FRAGMENT_LABEL, IDC_LARGEST_FRAGMENT,
                                 IDC_TOTAL_FILES_LEFT,       IDC_TOTAL_FRAGMENTS};
// The main window's controls with an id, and where template 102 puts them (dialog units:
// x, y, width, height).
struct TemplateControl {
  int id;
  // The right and bottom members carry a width and a height, not edges. CheckMainWindowLayout
  // reads the result of TemplatePixels the same way, so Size or SameSize must not be used on
  // either of them.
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

// Pixels below this spread, or this few colours, make a blank picture.
constexpr double kLeastDeviation = 0.02;
// Both limits have to be met: a picture of two strongly contrasting colours has a large spread but
// still counts as blank.
constexpr int kLeastColours = 3;

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Size(const RECT& rect) {
  return std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top);
}

std::string Place(const RECT& rect) {
  return Size(rect) + "+" + std::to_string(rect.left) + "+" + std::to_string(rect.top);
}

bool SameSize(const RECT& a, const RECT& b) {
  return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

void ExpectNotBlank(const Picture& picture, const std::string& what) {
  // A picture that was not taken has nothing to judge, so it adds no second failure about
  // blankness here.
  if (!picture.taken) return;
  Expect(picture.deviation > kLeastDeviation && picture.colours >= kLeastColours,
         what + " is not blank (deviation " + std::to_string(picture.deviation) + ", " +
             std::to_string(picture.colours) + " colours; " + picture.file + ")");
}

// Writes whole blocks of 4096 bytes until at least the wanted size is reached, replacing a file
// that exists. 65536 bytes take exactly 16 writes, while 5000 bytes would give a file of 8192. A
// short write counts as a failure and ends the loop, and the file is closed either way.
bool WriteFileOf(const std::string& path, size_t bytes) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string block(4096, 'k');
  bool written = true;
  for (size_t done = 0; done < bytes && written; done += block.size()) {
    DWORD wrote = 0;
    written = WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &wrote, nullptr) &&
              wrote == block.size();
  }
  CloseHandle(file);
  return written;
}

// Folds case and drops order and duplicates, so a caller that cares about duplicates has to
// compare the counts as well.
std::set<std::string> UpperSet(const std::vector<std::string>& texts) {
  std::set<std::string> set;
  for (const std::string& text : texts) set.insert(Upper(text));
  return set;
}

std::string Shown(const std::optional<std::string>& value) {
  // Keeps a value that is absent apart from one that is stored but empty, which shows as a pair of
  // quotes.
  return value ? "\"" + *value + "\"" : "(missing)";
}

}  // namespace

// Ends a program that a failed step left running, so that it does not outlive the session. The
// handles are closed last because both the running test and the termination need the process
// handle.
KestrelSession::~KestrelSession() {
  if (process_.hProcess) {
    if (IsRunning()) TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
}

bool KestrelSession::Start(const char* what) {
  // The handles of an earlier run stay open after that program has ended, so that its exit status
  // can be read. They are released here before CreateProcessA overwrites them.
  if (process_.hProcess) {
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  process_ = {};
  main_ = nullptr;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // CreateProcessA is given a writable buffer, and the quotes keep a program path with spaces
  // together as one argument.
  std::string commandLine = "\"" + program_ + "\"";
  const bool started = CreateProcessA(program_.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process_) != 0;
  // Clears the structure after a failure, so that IsRunning and the destructor see no process
  // handle.
  if (!started) process_ = {};
  if (!Expect(started, what)) return false;
  // The lambda assigns main_ and tests it in one go, so the wait ends with the handle already
  // kept. The process id restricts the search to this run's program, since a second copy has
  // windows of its own.
  WaitFor([&] { return (main_ = FindTopLevel(process_.dwProcessId, "Kestrel", "#32770")); }, 30000);
  return Expect(main_ != nullptr, "its main window \"Kestrel\" exists");
}

bool KestrelSession::IsRunning() const {
  // A wait of zero milliseconds only polls: the process handle is signalled once the program has
  // ended, so a timeout means that it still runs.
  return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool KestrelSession::StartsHidden() {
  // Gives a window that wrongly shows itself time to appear. Without the pause the checks below
  // could pass before the program had got that far.
  Sleep(500);
  Expect(!IsWindowVisible(main_), "the main window starts hidden");
  Expect(VisibleTopLevels(process_.dwProcessId).empty(), "no window of the program is visible");
  return Expect(WaitFor([&] { return Tray() != nullptr; }, 10000),
                "the tray icon was added (Wine's \"Wine System Tray\" window shows)");
}

// Looks the window up afresh on each call and treats a hidden one as absent. That lets the same
// test serve for the icon's arrival, when the window shows, and for its removal, when the window
// hides.
HWND KestrelSession::Tray() const {
  const HWND tray = FindWindowA(nullptr, kTrayTitle);
  return tray && IsWindowVisible(tray) ? tray : nullptr;
}

RECT KestrelSession::TrayIconSquare() const {
  // The icons sit in a row of squares as high as the window, the first at its left.
  const RECT rect = ClientRectOnScreen(Tray());
  // The height is used as the width too: a tray window at 0,0 that is 24 pixels high gives the
  // square 0,0 to 24,24, however wide the window is. The tray must be showing when this is called,
  // which StartsHidden establishes for each run.
  return {rect.left, rect.top, rect.left + (rect.bottom - rect.top), rect.bottom};
}

POINT KestrelSession::TrayIconPoint() const { return Centre(TrayIconSquare()); }

HWND KestrelSession::VisibleMenu() const {
  for (HWND window : VisibleTopLevels(process_.dwProcessId)) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    // "#32768" is the system's window class for popup menus, so an open menu is recognised without
    // knowing its title.
    if (std::string(className) == "#32768") return window;
  }
  return nullptr;
}

// Opens the icon's menu with a right click and clicks the item with the given index, counted from
// 0. Success only means that the menu closed again, so callers wait for the effect of the command
// themselves. Either picture is skipped when its name is null.
bool KestrelSession::ChooseFromTrayMenu(int item, const std::string& name, const char* menuShot,
                                        const char* iconShot) {
  if (!Expect(Tray() != nullptr, "the tray icon shows")) return false;
  // Without a window manager a shown dialog may cover the tray window.
  display_.Raise(kTrayTitle);
  // The icon is pictured before the right click, since the open menu could lie over it.
  if (iconShot) {
    Sleep(300);
    const Picture icon = display_.Screenshot(iconShot, TrayIconSquare());
    ExpectNotBlank(icon, "the tray icon's picture");
    // Needs the signature that StartsHiddenInTheTray kept. While that is empty the check fails,
    // because there is nothing to compare the new picture with.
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
  // Aims at the middle of the item's half of the menu. With a height of 40, item 0 is clicked 40 *
  // 1 / 4 = 10 pixels below the top and item 1 at 40 * 3 / 4 = 30.
  const POINT at = {(rect.left + rect.right) / 2, rect.top + height * (2 * item + 1) / 4};
  display_.Click(at);
  return Expect(WaitFor([&] { return VisibleMenu() == nullptr; }, 5000),
                "choosing \"" + name + "\" closes the menu");
}

bool KestrelSession::ShowThroughTrayDoubleClick() {
  display_.Raise(kTrayTitle);
  display_.DoubleClick(TrayIconPoint());
  return Expect(WaitFor([&] { return IsWindowVisible(main_) != FALSE; }, 5000),
                "a double click on the tray icon shows the main window");
}

// Presses the button once and then polls the list for up to 90 seconds. It reports no failure of
// its own: the caller passes the result to Expect with a message that fits its step.
bool KestrelSession::RescanUntilListed(int listId, const std::string& entry) {
  display_.Click(ControlCentre(main_, IDC_RESCAN));
  const DWORD start = GetTickCount();
  const bool listed =
      WaitFor([&] { return IndexOf(ListEntries(main_, listId), entry) >= 0; }, 90000);
  // Rounds to the nearest second, so 2600 ms becomes 3100 / 1000 = 3. The unsigned subtraction
  // stays right even if the tick counter wraps during the wait.
  Note("  (" + std::to_string((GetTickCount() - start + 500) / 1000) +
       " s from \"Rescan Drives\" to the entry)");
  return listed;
}

bool KestrelSession::ClickEntry(int listId, const std::string& entry, bool twice) {
  POINT at = {};
  const int index = IndexOf(ListEntries(main_, listId), entry);
  // The centre is asked for only when the entry was found, and a click is sent only when both
  // succeed, so the point is never used unset.
  if (!Expect(index >= 0 && ListEntryCentre(main_, listId, index, at),
              "\"" + entry + "\" is an entry on show in list " + std::to_string(listId)))
    return false;
  return twice ? display_.DoubleClick(at) : display_.Click(at);
}

bool KestrelSession::WaitForControlText(int id, const std::string& expected, DWORD milliseconds) {
  // The result of the wait is dropped on purpose: the text is read once more below, so a failure
  // reports what the control really shows rather than just a timeout.
  WaitFor([&] { return ControlText(main_, id) == expected; }, milliseconds);
  return ExpectText(ControlText(main_, id), expected, "control " + std::to_string(id) + " shows");
}

void KestrelSession::CheckMainWindowLayout() {
  // The system's own mapping of the live dialog, when it reaches across processes.
  RECT live = {0, 0, 464, 238};
  // MapDialogRect converts the rectangle in place, so from here on it holds pixels, not dialog
  // units, if the call succeeds.
  if (MapDialogRect(main_, &live))
    Expect(SameSize(live, TemplateClientPixels(464, 238)),
           "the live dialog maps 464 x 238 dialog units to " + Size(live));
  else
    Note(
        "  (MapDialogRect does not reach another process's dialog here: the dialog font's "
        "units are measured on a dialog of that font made by this program)");
  const RECT client = ClientRectOnScreen(main_);
  // Each wrong control gets a note with its place and the expected one, and the total is judged
  // once at the end. One run thus names every misplaced control instead of stopping at the first.
  int misplaced = 0;
  for (const TemplateControl& control : kMainControls) {
    // Position and size are mapped separately, as the dialog manager does.
    const RECT expected = TemplatePixels(control.units);
    RECT found = WindowRect(GetDlgItem(main_, control.id));
    // Turns screen coordinates into ones relative to the client area, which is what the template's
    // positions refer to.
    OffsetRect(&found, -client.left, -client.top);
    if (found.left == expected.left && found.top == expected.top &&
        found.right - found.left == expected.right && found.bottom - found.top == expected.bottom)
      continue;
    ++misplaced;
    Note("  control " + std::to_string(control.id) + " at " + Place(found) + ", template " +
         std::to_string(expected.right) + "x" + std::to_string(expected.bottom) + "+" +
         std::to_string(expected.left) + "+" + std::to_string(expected.top));
  }
  Expect(misplaced == 0, "all " + std::to_string(std::size(kMainControls)) +
                             " controls with an id sit where template 102 puts them");
}

// Compares three things with the template: the client area's size, the outer size for the window's
// style, and the region that the screen really shows. The last one catches a window that has the
// right size but is covered or only partly drawn.
void KestrelSession::CheckMainWindowPicture(const std::string& name) {
  Sleep(500);  // let the last change draw
  const RECT expected = TemplateClientPixels(464, 238);
  RECT area = {};
  GetClientRect(main_, &area);
  // The test for a positive width keeps two empty rectangles from passing as equal when the
  // template could not be measured.
  Expect(expected.right > 0 && SameSize(area, expected),
         "the main window's client area, " + Size(area) + " pixels, is template 102's 464 x " +
             "238 dialog units at the dialog font (" + Size(expected) + ")");
  // AdjustWindowRectEx grows the client rectangle outwards by the frame, which can make its left
  // and top negative. Only the sizes are therefore compared with the real window. FALSE says that
  // the window has no menu bar.
  RECT framed = expected;
  AdjustWindowRectEx(&framed, static_cast<DWORD>(GetWindowLongA(main_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(main_, GWL_EXSTYLE)));
  const RECT window = WindowRect(main_);
  Expect(SameSize(window, framed), "its window rect, " + Place(window) +
                                       ", is that client area in the frame of its style (" +
                                       Size(framed) + ")");
  // Without a window manager Wine draws no frame: what shows of the window on the desktop
  // is its client area. The window lies over the tray window, so it is all there is.
  const RECT client = ClientRectOnScreen(main_);
  const Picture picture = display_.Screenshot("main-" + name, client);
  if (!picture.taken) return;
  const RECT& drawn = picture.drawn;
  // Each edge may be off by one pixel, so a drawn area from 11 to 700 still matches a client area
  // from 10 to 701, but one starting at 12 does not.
  const bool matches =
      std::abs(drawn.left - client.left) <= 1 && std::abs(drawn.top - client.top) <= 1 &&
      std::abs(drawn.right - client.right) <= 1 && std::abs(drawn.bottom - client.bottom) <= 1;
  Expect(matches, "what the picture shows on the desktop, " + Place(drawn) +
                      ", is the main window's client area " + Place(client));
  ExpectNotBlank(picture, "the main window's picture");
}

// Chooses the second menu item and waits up to 90 seconds for the process to end. The checks on
// the window and the tray run only after that, since both may still be there while the program
// shuts down. The exit status is noted, not judged.
bool KestrelSession::ExitThroughTrayMenu(const char* iconShot) {
  if (!ChooseFromTrayMenu(1, "Exit", nullptr, iconShot)) return false;
  const bool ended = WaitForSingleObject(process_.hProcess, 90000) == WAIT_OBJECT_0;
  Expect(ended, "the Exit command ends the program");
  if (!ended) return false;
  DWORD status = 0;
  GetExitCodeProcess(process_.hProcess, &status);
  Note("  (exit status " + std::to_string(status) + ")");
  Expect(!IsWindow(main_), "its main window is gone");
  Expect(WaitFor([&] { return Tray() == nullptr; }, 5000),
         "its tray icon is gone (the tray window hides)");
  return true;
}

// ---- First run.

bool KestrelSession::StartsHiddenInTheTray() {
  if (!Start("kestrel.exe starts")) return false;
  if (!StartsHidden()) return false;
  Expect(WaitFor([&] { return GetPriorityClass(process_.hProcess) == IDLE_PRIORITY_CLASS; }, 5000),
         "the process runs in the idle priority class");
  const Picture icon = display_.Screenshot("start", TrayIconSquare());
  ExpectNotBlank(icon, "the tray icon's picture");
  // Kept for the rest of the session, so that pictures taken at later exits can be shown to differ
  // from this one.
  crossedIcon_ = icon.signature;
  return true;
}

// Starts the program again beside the running one and expects a message box followed by a normal
// exit. The second process has handles of its own and never touches process_ or main_, which lets
// the end of the step verify that the first copy was left alone.
bool KestrelSession::SecondCopyIsRefused() {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION second = {};
  std::string commandLine = "\"" + program_ + "\"";
  if (!Expect(CreateProcessA(program_.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &second) != 0,
              "a second copy starts"))
    return false;
  HWND box = nullptr;
  WaitFor(
      [&] {
        box = FindTopLevel(second.dwProcessId, "KESTREL Already Running", "#32770");
        return box && IsWindowVisible(box);
      },
      20000);
  bool ok = Expect(box != nullptr, "it shows a message box captioned \"KESTREL Already Running\"");
  if (ok) {
    const std::vector<std::string> texts = ChildTexts(box, "Static");
    Expect(IndexOf(texts, "You cannot run multiple versions of Kestrel") >= 0,
           "saying \"You cannot run multiple versions of Kestrel\"");
    // A message box with one button may lack the Cancel control or keep it hidden, so both cases
    // are accepted.
    Expect(GetDlgItem(box, IDCANCEL) == nullptr || !IsWindowVisible(GetDlgItem(box, IDCANCEL)),
           "with an OK button only");
    Sleep(300);
    ExpectNotBlank(display_.Screenshot("second-copy", ClientRectOnScreen(box)),
                   "the message box's picture");
    const HWND button = GetDlgItem(box, IDOK);
    // The button is clicked only if it was found, and a click that fails makes the whole step
    // fail.
    ok = Expect(button != nullptr, "the message box has its OK button") &&
         display_.Click(Centre(WindowRect(button)));
  }
  // This wait also runs when no message box was found, so the second copy is either seen to end or
  // terminated below and cannot disturb the later steps.
  const bool ended = WaitForSingleObject(second.hProcess, 15000) == WAIT_OBJECT_0;
  Expect(ended, "clicking OK ends the second copy");
  // Starts with a value other than 0, so that a failed query cannot pass for a clean exit status.
  DWORD status = 259;
  GetExitCodeProcess(second.hProcess, &status);
  Expect(ended && status == 0, "with exit status 0");
  if (!ended) TerminateProcess(second.hProcess, 1);
  CloseHandle(second.hThread);
  CloseHandle(second.hProcess);

  Expect(IsRunning(), "the first copy keeps running");
  // Comparing the handle shows that the window was not destroyed and made again in the meantime.
  Expect(
      FindTopLevel(process_.dwProcessId, "Kestrel", "#32770") == main_ && !IsWindowVisible(main_),
      "its main window is the same and still hidden");
  Expect(GetPriorityClass(process_.hProcess) == IDLE_PRIORITY_CLASS,
         "it still runs in the idle priority class");
  Expect(Tray() != nullptr, "its tray icon still shows");
  return ok && IsRunning();
}

bool KestrelSession::TrayMenuShowsTheWindow() {
  if (!ChooseFromTrayMenu(0, "Kestrel", "tray-menu")) return false;
  return Expect(WaitFor([&] { return IsWindowVisible(main_) != FALSE; }, 5000),
                "the tray menu's \"Kestrel\" shows the main window");
}

// Needs the main window on show, because the button is clicked on the screen. The lists are read
// before the click to prove that the drive comes from the rescan and was not there already.
bool KestrelSession::RescanListsDriveC() {
  Expect(ListEntries(main_, IDC_AVAILABLE_DRIVES).empty() &&
             ListEntries(main_, IDC_WATCHING_DRIVES).empty(),
         "before a rescan both drive lists are empty");
  if (!Expect(RescanUntilListed(IDC_AVAILABLE_DRIVES, kDriveC),
              "\"Rescan Drives\" lists C:\\ in Available Drives"))
    return false;
  // Drive C: may be listed before the scan is over, and testing for the absence of Z: at that
  // moment would prove nothing.
  Sleep(1000);  // the rescan's later drives
  const std::vector<std::string> available = ListEntries(main_, IDC_AVAILABLE_DRIVES);
  Expect(IndexOf(available, "Z:\\") < 0,
         "Z:, made a network drive here, is not listed: " + Joined(available));
  WaitForControlText(IDC_PERCENT_FREE, "No calc", 5000);
  CheckMainWindowLayout();
  CheckMainWindowPicture("before");
  return true;
}

bool KestrelSession::AboutBoxOpensAndCloses() {
  display_.Click(ControlCentre(main_, IDC_ABOUT));
  HWND about = nullptr;
  WaitFor(
      [&] {
        about = FindTopLevel(process_.dwProcessId, "About Kestrel", "#32770");
        return about && IsWindowVisible(about);
      },
      5000);
  if (!Expect(about != nullptr, "\"About Kestrel\" opens the about box")) return false;
  Expect(IndexOf(ChildTexts(about, "Static"), "Kestrel Version 2.0.0.2") >= 0,
         "it shows \"Kestrel Version 2.0.0.2\"");
  const RECT expected = TemplateClientPixels(292, 206);
  RECT client = {};
  GetClientRect(about, &client);
  Expect(SameSize(client, expected), "its client area, " + Size(client) +
                                         ", is template 100's 292 x 206 dialog units (" +
                                         Size(expected) + ")");
  Sleep(300);
  ExpectNotBlank(display_.Screenshot("about", ClientRectOnScreen(about)),
                 "the about box's picture");
  display_.Click(Centre(WindowRect(GetDlgItem(about, IDOK))));
  // The box counts as closed whether the program destroys its window or only hides it.
  Expect(WaitFor([&] { return !IsWindow(about) || !IsWindowVisible(about); }, 5000),
         "its OK button closes it");
  return Expect(IsWindowVisible(main_) != FALSE, "the main window stays");
}

// Selects the drive, moves it with the button and then checks both lists and the stored mark. The
// final click selects it in its new list, which the steps on exclusions, the check box and the
// statistics depend on.
bool KestrelSession::WatchesDriveC() {
  if (!ClickEntry(IDC_AVAILABLE_DRIVES, kDriveC, false)) return false;
  display_.Click(ControlCentre(main_, IDC_ADD_DRIVE));
  const std::vector<std::string> watching{kDriveC};
  WaitFor([&] { return ListEntries(main_, IDC_WATCHING_DRIVES) == watching; }, 10000);
  if (!Expect(ListEntries(main_, IDC_WATCHING_DRIVES) == watching,
              "\"-->\" moves C:\\ to Watching Drives: " +
                  Joined(ListEntries(main_, IDC_WATCHING_DRIVES))))
    return false;
  Expect(IndexOf(ListEntries(main_, IDC_AVAILABLE_DRIVES), kDriveC) < 0,
         "and out of Available Drives");
  const auto marked = StoredString("WatchingDrives", "3");
  // The stored value is optional, and a missing one is unequal to any string, so the comparison
  // fails without a separate test and Shown prints it as missing.
  Expect(marked == std::string("1"), "WatchingDrives \"3\" = \"1\" is stored: " + Shown(marked));
  // Selecting the watched drive shows its settings and statistics.
  return ClickEntry(IDC_WATCHING_DRIVES, kDriveC, false);
}

bool KestrelSession::ExclusionIsStoredInUpperCase() {
  Expect(ListEntries(main_, IDC_EXCLUDE_LIST).empty(), "C:\\ has no exclusion yet");
  // The click puts the keyboard focus in the field, without which the typed keys would go
  // elsewhere.
  display_.Click(ControlCentre(main_, IDC_EXCLUDE_EDIT));
  display_.Type(kExclusionTyped);
  WaitFor([&] { return ControlText(main_, IDC_EXCLUDE_EDIT) == kExclusionTyped; }, 5000);
  // Stops here if the text did not arrive, because pressing the button would then store some other
  // name and confuse the later steps.
  if (!ExpectText(ControlText(main_, IDC_EXCLUDE_EDIT), kExclusionTyped,
                  "the typed name shows in the edit field"))
    return false;
  display_.Click(ControlCentre(main_, IDC_ADD_EXCLUSION));
  const std::vector<std::string> listed{kExclusionStored};
  // The whole list is compared, not just searched, so an additional entry or the name in lower
  // case fails too.
  WaitFor([&] { return ListEntries(main_, IDC_EXCLUDE_LIST) == listed; }, 5000);
  Expect(ListEntries(main_, IDC_EXCLUDE_LIST) == listed,
         "\"<-- Exclude\" lists it in upper case: " + Joined(ListEntries(main_, IDC_EXCLUDE_LIST)));
  const auto stored = StoredString("C:", "1");
  Expect(stored == std::string(kExclusionStored),
         "stored in upper case in slot \"1\" of C:\\: " + Shown(stored));
  return ExpectText(ControlText(main_, IDC_EXCLUDE_EDIT), kExclusionTyped,
                    "the edit field keeps its text");
}

// The stored value has the opposite sense of the check box: ticking "Defragment Only" stores
// "Move" as 0. Before the click the value must be absent altogether, not merely different.
bool KestrelSession::DefragmentOnlyIsStored() {
  Expect(CheckState(main_, IDC_DEFRAGMENT_ONLY) == BST_UNCHECKED && !StoredNumber("C:", "Move"),
         "\"Defragment Only\" starts unchecked, with no \"Move\" stored");
  display_.Click(ControlCentre(main_, IDC_DEFRAGMENT_ONLY));
  Expect(WaitFor([&] { return CheckState(main_, IDC_DEFRAGMENT_ONLY) == BST_CHECKED; }, 5000),
         "a click ticks \"Defragment Only\"");
  const bool stored =
      WaitFor([&] { return StoredNumber("C:", "Move") == std::optional<unsigned long>(0); }, 5000);
  const auto move = StoredNumber("C:", "Move");
  return Expect(stored, "\"Move\" = 0 is stored for C:\\: " +
                            (move ? std::to_string(*move) : std::string("(missing)")));
}

bool KestrelSession::StatisticsShowDriveC() {
  const std::string expected[] = {"Files Left to Process on C:\\",
                                  "0",
                                  "Fragments Saved on C:\\",
                                  "0",
                                  "Largest Fragment Saved on C:\\",
                                  "0",
                                  "0",
                                  "0"};
  // Pairs the two arrays by index, so the expected texts must keep the order and the length of
  // kStatisticsFields.
  for (size_t i = 0; i < std::size(kStatisticsFields); ++i)
    WaitForControlText(kStatisticsFields[i], expected[i], 10000);
  WaitForControlText(IDC_PERCENT_FREE, "No calc", 1000);
  CheckMainWindowPicture("watching");
  return true;
}

// Queues three files, lets the program exit while they wait, and checks that their names were
// stored. The exit has to come before the files are worked on, or there would be nothing left to
// store.
bool KestrelSession::WaitingFilesAreSavedAtExit() {
  // A program writes files in C:'s root; one of them carries the excluded name.
  waitingFiles_.clear();
  bool written = true;
  for (int i = 1; i <= 3; ++i) {
    const std::string path = "C:\\kestrel-e2e-" + std::to_string(i) + ".dat";
    // The call stands before the && so that the remaining files are still written after one has
    // failed.
    written = WriteFileOf(path, 65536) && written;
    // The paths are kept for comparison with the stored names after the exit, and for deleting the
    // files at the end of the second run.
    waitingFiles_.push_back(path);
  }
  written = WriteFileOf("C:\\skipme-e2e.dat", 65536) && written;
  if (!Expect(written, "four files are written in C:\\")) return false;
  // The worker reports what is queued; files settle 30 s before it looks at them.
  WaitForControlText(IDC_FILES_LEFT, "3", 30000);
  WaitForControlText(IDC_TOTAL_FILES_LEFT, "3", 6000);
  if (!ExitThroughTrayMenu("tray-found")) return false;
  const std::vector<std::string> saved = NumberedStrings("FilesFor C:");
  // The sets ignore order and case but also merge duplicates, which is why the counts are compared
  // too: one name stored twice would give equal sets but 4 entries instead of 3.
  Expect(UpperSet(saved) == UpperSet(waitingFiles_) && saved.size() == waitingFiles_.size(),
         "\"FilesFor C:\" holds the three waiting files, not the excluded one: " + Joined(saved));
  const auto marked = StoredString("WatchingDrives", "3");
  return Expect(marked == std::string("1"), "C:\\ stays marked watched: " + Shown(marked));
}

// ---- Second run.

bool KestrelSession::RestartRestoresDriveC() {
  if (!Start("kestrel.exe starts again")) return false;
  if (!StartsHidden()) return false;
  if (!ShowThroughTrayDoubleClick()) return false;
  // Has to be checked before the rescan, since the rescan is what takes the section away. The
  // opposite is expected further down.
  Expect(SubkeyExists("FilesFor C:"), "the waiting files stay stored until a rescan finds C:");
  if (!Expect(RescanUntilListed(IDC_WATCHING_DRIVES, kDriveC),
              "\"Rescan Drives\" brings C:\\ back into Watching Drives"))
    return false;
  Expect(IndexOf(ListEntries(main_, IDC_AVAILABLE_DRIVES), kDriveC) < 0,
         "C:\\ is not in Available Drives");
  const std::vector<std::string> listed{kExclusionStored};
  WaitFor([&] { return ListEntries(main_, IDC_EXCLUDE_LIST) == listed; }, 5000);
  Expect(ListEntries(main_, IDC_EXCLUDE_LIST) == listed,
         "with its exclusion: " + Joined(ListEntries(main_, IDC_EXCLUDE_LIST)));
  Expect(CheckState(main_, IDC_DEFRAGMENT_ONLY) == BST_CHECKED, "and \"Defragment Only\" ticked");
  Expect(!SubkeyExists("FilesFor C:"), "the \"FilesFor C:\" section is gone");
  // The restored files are queued again: the worker counts them once it has opened C:.
  WaitForControlText(IDC_FILES_LEFT, "3", 30000);
  WaitForControlText(IDC_TOTAL_FILES_LEFT, "3", 6000);
  WaitForControlText(IDC_FILES_LEFT_LABEL, "Files Left to Process on C:\\", 1000);
  CheckMainWindowPicture("restored");
  return true;
}

// Removes the drive by a double click and then separates what must change from what must stay: the
// watched mark is cleared, while the exclusion and "Move" remain stored.
bool KestrelSession::UnwatchingKeepsTheSettings() {
  if (!ClickEntry(IDC_WATCHING_DRIVES, kDriveC, true)) return false;
  // Deleting the watcher waits for its threads.
  const bool removed =
      WaitFor([&] { return ListEntries(main_, IDC_WATCHING_DRIVES).empty(); }, 40000);
  if (!Expect(removed, "a double click on C:\\ in Watching Drives removes it")) return false;
  Expect(IndexOf(ListEntries(main_, IDC_AVAILABLE_DRIVES), kDriveC) >= 0,
         "C:\\ is back in Available Drives");
  const auto marked = StoredString("WatchingDrives", "3");
  Expect(marked == std::string(""), "WatchingDrives \"3\" = \"\" is stored: " + Shown(marked));
  const auto exclusion = StoredString("C:", "1");
  Expect(exclusion == std::string(kExclusionStored),
         "the exclusion stays stored: " + Shown(exclusion));
  Expect(StoredNumber("C:", "Move") == std::optional<unsigned long>(0), "so does \"Move\" = 0");
  // With no watched drive selected, the labels must go blank as well as the numbers.
  for (int id : kStatisticsFields) WaitForControlText(id, "", 2000);
  WaitForControlText(IDC_PERCENT_FREE, "No calc", 1000);
  CheckMainWindowPicture("unwatched");
  return true;
}

bool KestrelSession::ExitEndsTheProgram() {
  if (!ExitThroughTrayMenu("tray-restored")) return false;
  Expect(!SubkeyExists("FilesFor C:"), "an unwatched drive leaves no waiting files stored");
  // The files are deleted after the program has ended, so it cannot react to their removal. The
  // excluded file is not in waitingFiles_ and needs a call of its own.
  for (const std::string& path : waitingFiles_) DeleteFileA(path.c_str());
  DeleteFileA("C:\\skipme-e2e.dat");
  return true;
}

}  // namespace kestrel::e2e
