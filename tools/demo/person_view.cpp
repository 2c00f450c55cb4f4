/*
 * Reads the program's window and tray icon as text and works them with clicks and typing on the
 * simulated desktop. Each call finds the main window afresh, so no handle is kept between calls.
 * After a click or typed text the actions sleep, which gives the program time to react before the
 * next look. ChooseExit needs the menu that OpenTrayMenu left open.
 */
#include "tools/demo/person_view.h"

#include "platform/format.h"
#include "platform/process.h"
#include "platform/sim/desktop/person.h"
#include "ui/resource_ids.h"

namespace kestrel::demo {
namespace {

std::string Joined(const std::vector<std::string>& entries) {
  if (entries.empty()) return "none";
  std::string text;
  for (const std::string& entry : entries) text += (text.empty() ? "" : " ") + entry;
  return text;
}

// An entry matches only when it is exactly the letter followed by ":\"; the position is what the
// list clicks take, and -1 means the drive is not listed.
int IndexOfDrive(const std::vector<std::string>& entries, char letter) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == std::string(1, letter) + ":\\") return static_cast<int>(i);
  return -1;
}

}  // namespace

os::Hwnd MainWindow() { return sim::FindDialog(IDD_KESTREL_DIALOG, true); }

// The handle is tested first, so ViewOf is asked only about a window that was found.
bool WindowShows() { return MainWindow() && sim::ViewOf(MainWindow()).visible; }

std::string TrayText() {
  const std::vector<sim::TrayIconView> icons = sim::TrayIcons();
  if (icons.empty()) return "no icon";
  std::string text;
  for (const sim::TrayIconView& icon : icons) {
    if (!text.empty()) text += "; ";
    const char* picture = icon.iconResource == IDI_KESTREL_NO_DRIVE ? "crossed icon"
                          : icon.iconResource == IDI_KESTREL        ? "plain icon"
                                                                    : "icon";
    text += Format("%s %d, ", picture, icon.iconResource);
    text += icon.tip.empty() ? std::string("no tip") : "tip \"" + icon.tip + "\"";
  }
  return text;
}

std::vector<std::string> Entries(int listId) { return sim::ListEntries(MainWindow(), listId); }

std::string Text(int controlId) { return sim::ControlText(MainWindow(), controlId); }

std::string ListsText() {
  return "Available " + Joined(Entries(IDC_AVAILABLE_DRIVES)) + ", Watching " +
         Joined(Entries(IDC_WATCHING_DRIVES));
}

DriveFigures ReadFigures() {
  DriveFigures figures;
  const std::string label = Text(IDC_FILES_LEFT_LABEL);
  const std::string prefix = "Files Left to Process on ";
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: "Files Left to Process on C:\" gives "C:\", and a label of another form gives "?".
  figures.drive = label.rfind(prefix, 0) == 0 ? label.substr(prefix.size()) : "?";
  figures.filesLeft = Text(IDC_FILES_LEFT);
  figures.fragmentsSaved = Text(IDC_FRAGMENTS_SAVED);
  figures.largestSaved = Text(IDC_LARGEST_FRAGMENT);
  figures.percentFree = Text(IDC_PERCENT_FREE);
  figures.totalFilesLeft = Text(IDC_TOTAL_FILES_LEFT);
  figures.totalFragments = Text(IDC_TOTAL_FRAGMENTS);
  return figures;
}

void OpenWindowFromTray() {
  sim::DoubleClickTrayIcon(0);
  os::Sleep(500);
}

void CloseWindow() {
  sim::ClickCloseBox(MainWindow());
  os::Sleep(300);
}

bool DoubleClickDrive(int listId, char letter) {
  const int index = IndexOfDrive(Entries(listId), letter);
  if (index < 0) return false;
  sim::DoubleClickListEntry(MainWindow(), listId, index);
  // Taking a drive off the watch list waits for its watcher's threads, which may be in a
  // pause of several seconds: the person waits until the list changes.
  for (int waited = 0; waited < 60 && IndexOfDrive(Entries(listId), letter) >= 0; ++waited)
    os::Sleep(500);
  // The loop may also have ended by its limit of 60 waits of 500 ms, so the list is read once
  // more; false means the entry is still there.
  return IndexOfDrive(Entries(listId), letter) < 0;
}

bool ClickDrive(int listId, char letter) {
  const int index = IndexOfDrive(Entries(listId), letter);
  if (index < 0) return false;
  sim::ClickListEntry(MainWindow(), listId, index);
  os::Sleep(500);
  return true;
}

void TypeExclusion(const std::string& name) {
  sim::ReplaceText(MainWindow(), IDC_EXCLUDE_EDIT, name);
  os::Sleep(300);
  sim::Click(MainWindow(), IDC_ADD_EXCLUSION);
  os::Sleep(300);
}

void ClickDefragmentOnly() {
  sim::Click(MainWindow(), IDC_DEFRAGMENT_ONLY);
  os::Sleep(300);
}

std::string OpenTrayMenu() {
  for (int attempt = 0; attempt < 60; ++attempt) {
    if (sim::TrayIcons().empty()) return "";
    sim::RightClickTrayIcon(0);
    // Each right-click gets ten looks 100 ms apart, so a second, before the next one; 60 attempts
    // give up after about a minute. A missing tray icon ends the search at once.
    for (int waited = 0; waited < 10; ++waited) {
      if (const auto menu = sim::OpenMenu()) {
        std::string text;
        for (const sim::MenuItemView& item : *menu)
          text += (text.empty() ? "" : " | ") + item.text + (item.isDefault ? " (bold)" : "");
        return text;
      }
      os::Sleep(100);
    }
  }
  return "";
}

bool ChooseExit() { return sim::ChooseMenuItem(ID_EXIT); }

}  // namespace kestrel::demo
