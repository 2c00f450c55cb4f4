// The second run: C: restored with its settings and waiting files, then unwatched.
#include "tests/wine-e2e/desktop_peer.h"
#include "tests/wine-e2e/dialog_units.h"
#include "tests/wine-e2e/expectations.h"
#include "tests/wine-e2e/kestrel_session.h"
#include "tests/wine-e2e/registry_view.h"
#include "tests/wine-e2e/session_support.h"

namespace kestrel::e2e {

// Relies on what the first run left in the registry and on that run having ended. A failed start,
// tray or rescan step stops the session; the comparisons after the rescan are recorded and the
// rest goes on.
bool KestrelSession::RestartRestoresDriveC() {
  if (!Start("kestrel.exe starts again")) return false;
  if (!StartsHidden()) return false;
  if (!ShowThroughTrayDoubleClick()) return false;
  // Has to come before the rescan, because the same section is expected to be gone after it.
  Expect(SubkeyExists("FilesFor C:"), "the waiting files stay stored until a rescan finds C:");
  if (!Expect(RescanUntilListed(IDC_WATCHING_DRIVES, kDriveC),
              "\"Rescan Drives\" brings C:\\ back into Watching Drives"))
    return false;
  Expect(IndexOf(ListEntries(main_, IDC_AVAILABLE_DRIVES), kDriveC) < 0,
         "C:\\ is not in Available Drives");
  const std::vector<std::string> listed{kExclusionStored};
  // Gives the list time to fill; the expectation reads it again, so its message shows the entries
  // actually there.
  WaitFor([&] { return ListEntries(main_, IDC_EXCLUDE_LIST) == listed; }, 5000);
  Expect(ListEntries(main_, IDC_EXCLUDE_LIST) == listed,
         "with its exclusion: " + Joined(ListEntries(main_, IDC_EXCLUDE_LIST)));
  Expect(CheckState(main_, IDC_DEFRAGMENT_ONLY) == BST_CHECKED, "and \"Defragment Only\" ticked");
  Expect(!SubkeyExists("FilesFor C:"), "the \"FilesFor C:\" section is gone");
  // The absent "2" shows that restoring did not store a second exclusion. A missing "Move" fails
  // too, since an empty optional does not equal one holding 0.
  Expect(StoredString("C:", "1") == std::string(kExclusionStored) && !StoredString("C:", "2") &&
             StoredNumber("C:", "Move") == std::optional<unsigned long>(0),
         "the restore leaves C:'s settings as they were");
  // The restored files are queued again: the worker counts them once it has opened C:.
  WaitForControlText(IDC_FILES_LEFT, "3", 30000);
  WaitForControlText(IDC_TOTAL_FILES_LEFT, "3", 6000);
  WaitForControlText(IDC_FILES_LEFT_LABEL, "Files Left to Process on C:\\", 1000);
  WaitForControlText(IDC_PERCENT_FREE, "No calc", 1000);
  CheckMainWindowPicture("restored");
  return true;
}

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
  // Each field gets its own two seconds, and a mismatch is recorded without ending the loop.
  for (int id : kStatisticsFields) WaitForControlText(id, "", 2000);
  WaitForControlText(IDC_PERCENT_FREE, "No calc", 1000);
  CheckMainWindowPicture("unwatched");
  return true;
}

bool KestrelSession::ClosingOnlyHidesTheWindow() {
  // No window manager draws a close box here: the keyboard closes the window.
  display_.Key("alt+F4");
  if (!Expect(WaitFor([&] { return !IsWindowVisible(main_); }, 5000),
              "Alt+F4 closes the main window, which only hides it"))
    return false;
  // Leaves time for a program that would wrongly end after hiding its window; without the pause it
  // could still be counted as running.
  Sleep(500);
  Expect(IsRunning() && IsWindow(main_), "the program keeps running");
  return Expect(TrayIconShows(), "its tray icon stays");
}

// The test files are deleted only after the program has ended, so they do not vanish while it may
// still work on them. When the exit fails they stay on the drive.
bool KestrelSession::ExitEndsTheProgram() {
  if (!ExitThroughTrayMenu("tray-restored")) return false;
  Expect(!SubkeyExists("FilesFor C:"), "an unwatched drive leaves no waiting files stored");
  // The result is ignored, so a file that is already gone does no harm.
  for (const std::string& path : waitingFiles_) DeleteFileA(path.c_str());
  DeleteFileA("C:\\skipme-e2e.dat");
  return true;
}

}  // namespace kestrel::e2e
