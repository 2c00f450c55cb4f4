// The first run: start, a second copy, the window, a rescan, the about box, C: watched
// with an exclusion and "Defragment Only", files waiting at Exit.
#include <iterator>

#include "tests/wine-e2e/desktop_peer.h"
#include "tests/wine-e2e/dialog_units.h"
#include "tests/wine-e2e/expectations.h"
#include "tests/wine-e2e/kestrel_session.h"
#include "tests/wine-e2e/registry_view.h"
#include "tests/wine-e2e/session_support.h"

namespace kestrel::e2e {

// Only a failed start or a window that is not hidden stops here; the priority and icon checks are
// recorded and the step still succeeds.
bool KestrelSession::StartsHiddenInTheTray() {
  if (!Start("kestrel.exe starts")) return false;
  if (!StartsHidden()) return false;
  // Polled, so a priority class that the program sets a moment after its start still counts.
  Expect(WaitFor([&] { return GetPriorityClass(process_.hProcess) == IDLE_PRIORITY_CLASS; }, 5000),
         "the process runs in the idle priority class");
  const Picture icon = display_.Screenshot("start", TrayIconSquare());
  ExpectNotBlank(icon, "the tray icon's picture");
  // The hash of the icon's pixels at this moment, before any drive is watched, outlives the step
  // in the session. It is empty if the screenshot request failed.
  crossedIcon_ = icon.signature;
  return true;
}

// Needs the first copy running with its main window hidden, and leaves it that way. The result
// depends on the box, the click on its OK button and the first copy's survival; the other checks
// are only recorded.
bool KestrelSession::SecondCopyIsRefused() {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION second = {};
  // Quoted so that a path with spaces stays one argument. It is a local string because
  // CreateProcessA takes a writable command line.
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
    Expect(GetDlgItem(box, IDCANCEL) == nullptr || !IsWindowVisible(GetDlgItem(box, IDCANCEL)),
           "with an OK button only");
    // A visible window may not have painted yet; the pause lets it draw before the screenshot.
    Sleep(300);
    ExpectNotBlank(display_.Screenshot("second-copy", ClientRectOnScreen(box)),
                   "the message box's picture");
    const HWND button = GetDlgItem(box, IDOK);
    ok = Expect(button != nullptr, "the message box has its OK button") &&
         display_.Click(Centre(WindowRect(button)));
  }
  // Reached even when no box was found, so that the second process is cleaned up on that path too.
  const bool ended = WaitForSingleObject(second.hProcess, 15000) == WAIT_OBJECT_0;
  Expect(ended, "clicking OK ends the second copy");
  // Starts at a non-zero value, so a failed query cannot pass for exit status 0.
  DWORD status = 259;
  GetExitCodeProcess(second.hProcess, &status);
  Expect(ended && status == 0, "with exit status 0");
  // A copy that did not end by itself is killed, so it cannot disturb the later steps.
  if (!ended) TerminateProcess(second.hProcess, 1);
  CloseHandle(second.hThread);
  CloseHandle(second.hProcess);

  Expect(IsRunning(), "the first copy keeps running");
  // Found again: once the refusal is read, the running copy shows its window (its icon may
  // sit where the person cannot see it). Closing it hides it again for the next steps.
  Expect(FindTopLevel(process_.dwProcessId, "Kestrel", "#32770") == main_ &&
             WaitFor([&] { return IsWindowVisible(main_) != FALSE; }, 5000),
         "its main window, the same, shows");
  // Posting returns at once, before the window has handled the message, hence the poll that
  // follows.
  PostMessageA(main_, WM_CLOSE, 0, 0);
  Expect(WaitFor([&] { return IsWindowVisible(main_) == FALSE; }, 5000),
         "closing it hides it again");
  Expect(GetPriorityClass(process_.hProcess) == IDLE_PRIORITY_CLASS,
         "it still runs in the idle priority class");
  Expect(TrayIconShows(), "its tray icon still shows");
  return ok && IsRunning();
}

bool KestrelSession::TrayMenuShowsTheWindow() {
  if (!ChooseFromTrayMenu(0, "Kestrel", "tray-menu")) return false;
  if (!Expect(WaitFor([&] { return IsWindowVisible(main_) != FALSE; }, 5000),
              "the tray menu's \"Kestrel\" shows the main window"))
    return false;
  // Before any drive is found the statistics are blank, and the free space is not computed.
  for (int id : kStatisticsFields)
    ExpectText(ControlText(main_, id), "", "control " + std::to_string(id) + " shows");
  // The comparison is case-sensitive: "no calc" is the text before a rescan, while the later steps
  // wait for "No calc" with a capital.
  ExpectText(ControlText(main_, IDC_PERCENT_FREE), "no calc", "control 1016 shows");
  ExpectText(ControlText(main_, IDC_EXCLUDE_EDIT), "", "the exclusion field shows");
  return true;
}

bool KestrelSession::RescanListsDriveC() {
  Expect(ListEntries(main_, IDC_AVAILABLE_DRIVES).empty() &&
             ListEntries(main_, IDC_WATCHING_DRIVES).empty(),
         "before a rescan both drive lists are empty");
  if (!Expect(RescanUntilListed(IDC_AVAILABLE_DRIVES, kDriveC),
              "\"Rescan Drives\" lists C:\\ in Available Drives"))
    return false;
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
  // The expected size is measured on this display instead of being fixed in pixels. With base
  // units of 6 x 13 pixels, for example, the width is 292 * 6 / 4 = 438.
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
  // A destroyed window and a merely hidden one both count as closed.
  Expect(WaitFor([&] { return !IsWindow(about) || !IsWindowVisible(about); }, 5000),
         "its OK button closes it");
  return Expect(IsWindowVisible(main_) != FALSE, "the main window stays");
}

bool KestrelSession::WatchesDriveC() {
  if (!ClickEntry(IDC_AVAILABLE_DRIVES, kDriveC, false)) return false;
  display_.Click(ControlCentre(main_, IDC_ADD_DRIVE));
  const std::vector<std::string> watching{kDriveC};
  // The outcome of the wait is dropped on purpose: the list is read again below, so the check and
  // its message show what is there after the wait.
  WaitFor([&] { return ListEntries(main_, IDC_WATCHING_DRIVES) == watching; }, 10000);
  if (!Expect(ListEntries(main_, IDC_WATCHING_DRIVES) == watching,
              "\"-->\" moves C:\\ to Watching Drives: " +
                  Joined(ListEntries(main_, IDC_WATCHING_DRIVES))))
    return false;
  Expect(IndexOf(ListEntries(main_, IDC_AVAILABLE_DRIVES), kDriveC) < 0,
         "and out of Available Drives");
  // WaitingFilesAreSavedAtExit reads the same value again once the program has exited, to see that
  // the mark lasts.
  const auto marked = StoredString("WatchingDrives", "3");
  Expect(marked == std::string("1"), "WatchingDrives \"3\" = \"1\" is stored: " + Shown(marked));
  // Selecting the watched drive shows its settings and statistics.
  return ClickEntry(IDC_WATCHING_DRIVES, kDriveC, false);
}

bool KestrelSession::ExclusionIsStoredInUpperCase() {
  Expect(ListEntries(main_, IDC_EXCLUDE_LIST).empty(), "C:\\ has no exclusion yet");
  display_.Click(ControlCentre(main_, IDC_EXCLUDE_EDIT));
  display_.Type(kExclusionTyped);
  // The script's answer only says that the keys were sent; the program may still be handling them,
  // so the text is awaited before the button is clicked.
  WaitFor([&] { return ControlText(main_, IDC_EXCLUDE_EDIT) == kExclusionTyped; }, 5000);
  if (!ExpectText(ControlText(main_, IDC_EXCLUDE_EDIT), kExclusionTyped,
                  "the typed name shows in the edit field"))
    return false;
  display_.Click(ControlCentre(main_, IDC_ADD_EXCLUSION));
  const std::vector<std::string> listed{kExclusionStored};
  WaitFor([&] { return ListEntries(main_, IDC_EXCLUDE_LIST) == listed; }, 5000);
  Expect(ListEntries(main_, IDC_EXCLUDE_LIST) == listed,
         "\"<-- Exclude\" lists it in upper case: " + Joined(ListEntries(main_, IDC_EXCLUDE_LIST)));
  // The list was empty at the start of the step, so this first name is expected in slot "1".
  const auto stored = StoredString("C:", "1");
  Expect(stored == std::string(kExclusionStored),
         "stored in upper case in slot \"1\" of C:\\: " + Shown(stored));
  return ExpectText(ControlText(main_, IDC_EXCLUDE_EDIT), kExclusionTyped,
                    "the edit field keeps its text");
}

bool KestrelSession::DefragmentOnlyIsStored() {
  // The `!` asks whether the value is absent, not whether it is 0. The difference matters because
  // 0 is what ticking the box stores.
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
  // Paired by position with kStatisticsFields, whose length drives the loop, so that list may not
  // grow past these eight texts. TrayMenuShowsTheWindow found the same fields blank before a drive
  // was selected.
  const std::string expected[] = {"Files Left to Process on C:\\",
                                  "0",
                                  "Fragments Saved on C:\\",
                                  "0",
                                  "Largest Fragment Saved on C:\\",
                                  "0",
                                  "0",
                                  "0"};
  for (size_t i = 0; i < std::size(kStatisticsFields); ++i)
    WaitForControlText(kStatisticsFields[i], expected[i], 10000);
  WaitForControlText(IDC_PERCENT_FREE, "No calc", 1000);
  CheckMainWindowPicture("watching");
  return true;
}

bool KestrelSession::WaitingFilesAreSavedAtExit() {
  // A program writes files in C:'s root; one of them carries the excluded name.
  waitingFiles_.clear();
  bool written = true;
  for (int i = 1; i <= 3; ++i) {
    const std::string path = "C:\\kestrel-e2e-" + std::to_string(i) + ".dat";
    // The write stands left of `&&`, so each file is attempted even after an earlier one failed.
    written = WriteFileOf(path, 65536) && written;
    waitingFiles_.push_back(path);
  }
  // Left out of waitingFiles_ because its name is excluded; that is why the counters below are
  // expected to reach 3 and not 4.
  written = WriteFileOf("C:\\skipme-e2e.dat", 65536) && written;
  if (!Expect(written, "four files are written in C:\\")) return false;
  // The worker reports what is queued; files settle 30 s before it looks at them.
  WaitForControlText(IDC_FILES_LEFT, "3", 30000);
  WaitForControlText(IDC_TOTAL_FILES_LEFT, "3", 6000);
  if (!ExitThroughTrayMenu("tray-found")) return false;
  const std::vector<std::string> saved = NumberedStrings("FilesFor C:");
  // The count is compared as well, so a name saved twice does not pass.
  Expect(UpperSet(saved) == UpperSet(waitingFiles_) && saved.size() == waitingFiles_.size(),
         "\"FilesFor C:\" holds the three waiting files, not the excluded one: " + Joined(saved));
  const auto marked = StoredString("WatchingDrives", "3");
  return Expect(marked == std::string("1"), "C:\\ stays marked watched: " + Shown(marked));
}

}  // namespace kestrel::e2e
