// The person's actions: the window, the drive lists, exclusions, "Defragment Only",
// unplugging and plugging U:, a second copy, and the random choice among them.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/process/process.h"
#include "tests/ui/program_soak_state.h"

namespace kestrel::testing::soak {

// WM_NULL asks nothing of the window, so its delivery only shows that the window's thread is
// taking messages again.
void Soak::WaitForWindow() {
  const os::Hwnd main = Main();
  if (!main) return;
  bool delivered = false;
  sim::Send(main, os::kWmNull, 0, 0, 60 * kSecond, &delivered);
  // If the window went away or was replaced during the wait, the missing answer is no breach.
  if (!delivered && Main() == main) Violation("the window did not answer for a minute");
}

// Needs an existing main window, which callers make sure of through Settled() or a test of Main().
// Other actions come through here too, so shows also counts windows opened on their behalf.
void Soak::EnsureShown() {
  if (!sim::ViewOf(Main()).visible) {
    sim::DoubleClickTrayIcon(0);
    Pause(500);
    ++result_.counts.shows;
    Trace("show the window");
  }
}

// Looks the position up afresh by drive letter, so the order of the list does not matter. The
// pause gives the window time to show the selected drive's exclusions and check box.
bool Soak::ClickEntry(int listId, char letter) {
  const std::vector<std::string> entries = sim::ListEntries(Main(), listId);
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].empty() && entries[i][0] == letter) {
      sim::ClickListEntry(Main(), listId, static_cast<int>(i));
      Pause(300);
      return true;
    }
  return false;
}

// Any other message box is left open and unanswered, and no random number is drawn for it.
bool Soak::AnswerSolidStateQuestion() {
  const std::optional<sim::MessageBoxView> box = sim::OpenMessageBox();
  if (!box || !IsSolidStateQuestion(*box)) return false;
  ++result_.counts.solidStateQuestions;
  const bool yes = Chance(50);
  if (yes) ++result_.counts.solidStateYes;
  Trace(Format("answer %s to \"%s\"", yes ? "Yes" : "No", box->text));
  sim::AnswerMessageBox(yes ? os::kIdYes : os::kIdNo);
  Pause(500);
  return true;
}

void Soak::WatchADrive() {
  EnsureShown();
  const std::vector<std::string> available = sim::ListEntries(Main(), IDC_AVAILABLE_DRIVES);
  if (available.empty()) return;
  // Uniform includes both ends, hence size - 1. The return on an empty list keeps that subtraction
  // from wrapping round to a huge number.
  const size_t index = Uniform(0, available.size() - 1);
  if (Chance(50)) {
    sim::DoubleClickListEntry(Main(), IDC_AVAILABLE_DRIVES, static_cast<int>(index));
  } else {
    sim::ClickListEntry(Main(), IDC_AVAILABLE_DRIVES, static_cast<int>(index));
    Pause(300);
    sim::Click(Main(), IDC_ADD_DRIVE);
  }
  Pause(500);
  AnswerSolidStateQuestion();
  WaitForWindow();
  // Counts attempts, including one where the person answered No to the solid-state question.
  ++result_.counts.watches;
  Trace(Format("watch entry %d of Available Drives", static_cast<int>(index)));
}

// With `only` set, just that drive can be chosen, and nothing happens if it is not listed; Unplug
// passes 'U'. The choices are positions in the full list, since the clicks need those.
void Soak::UnwatchADrive(std::optional<char> only) {
  EnsureShown();
  const std::vector<std::string> watching = sim::ListEntries(Main(), IDC_WATCHING_DRIVES);
  std::vector<size_t> choices;
  for (size_t i = 0; i < watching.size(); ++i)
    if (!only || (!watching[i].empty() && watching[i][0] == *only)) choices.push_back(i);
  if (choices.empty()) return;
  const size_t index = choices[Uniform(0, choices.size() - 1)];
  const char letter = watching[index][0];
  if (Chance(50)) {
    sim::DoubleClickListEntry(Main(), IDC_WATCHING_DRIVES, static_cast<int>(index));
  } else {
    sim::ClickListEntry(Main(), IDC_WATCHING_DRIVES, static_cast<int>(index));
    Pause(300);
    sim::Click(Main(), IDC_REMOVE_DRIVE);
  }
  Pause(500);
  // Deleting a watcher holds the window's thread until the watcher's threads have ended. Counting
  // handles before this wait could find some that are still being closed.
  WaitForWindow();
  ++result_.counts.unwatches;
  Trace(Format("unwatch %c:", letter));
  // The drive can now be stopped and unplugged: nothing of the program holds it.
  const size_t handles = sim::Machine::Current().kernel().OpenHandlesOnVolume(letter);
  if (handles != 0)
    Violation(Format("%c: was unwatched and the program still holds %d handles on it", letter,
                     static_cast<int>(handles)));
}

void Soak::AddAnExclusion() {
  EnsureShown();
  const std::vector<std::string> watching = sim::ListEntries(Main(), IDC_WATCHING_DRIVES);
  if (watching.empty()) return;
  // The click decides which drive the exclusion is added to.
  ClickEntry(IDC_WATCHING_DRIVES, watching[Uniform(0, watching.size() - 1)][0]);
  std::string name = kExclusionNames[Uniform(0, std::size(kExclusionNames) - 1)];
  // Half the names are typed in lower case, "F3.DAT" as "f3.dat", to show that case does not
  // matter; StoredExclusions turns them back to upper case before comparing.
  if (Chance(50))
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  sim::ReplaceText(Main(), IDC_EXCLUDE_EDIT, name);
  Pause(300);
  sim::Click(Main(), IDC_ADD_EXCLUSION);
  Pause(300);
  ++result_.counts.exclusionsAdded;
  Trace("exclude " + name);
}

void Soak::RemoveAnExclusion() {
  EnsureShown();
  const std::vector<std::string> watching = sim::ListEntries(Main(), IDC_WATCHING_DRIVES);
  if (watching.empty()) return;
  ClickEntry(IDC_WATCHING_DRIVES, watching[Uniform(0, watching.size() - 1)][0]);
  // Must be read after the drive is clicked, since the list shows the selected drive's names.
  const std::vector<std::string> excludes = sim::ListEntries(Main(), IDC_EXCLUDE_LIST);
  if (excludes.empty()) return;
  sim::ClickListEntry(Main(), IDC_EXCLUDE_LIST, static_cast<int>(Uniform(0, excludes.size() - 1)));
  Pause(300);
  sim::Click(Main(), IDC_REMOVE_EXCLUSION);
  Pause(300);
  ++result_.counts.exclusionsRemoved;
  Trace("remove an exclusion");
}

// The new state is not remembered here. Act's closing check compares the box, the stored "Move"
// and the watcher instead.
void Soak::ToggleDefragmentOnly() {
  EnsureShown();
  const std::vector<std::string> watching = sim::ListEntries(Main(), IDC_WATCHING_DRIVES);
  if (watching.empty()) return;
  ClickEntry(IDC_WATCHING_DRIVES, watching[Uniform(0, watching.size() - 1)][0]);
  sim::Click(Main(), IDC_DEFRAGMENT_ONLY);
  Pause(300);
  ++result_.counts.toggles;
  Trace("click \"Defragment Only\"");
}

void Soak::Unplug() {
  Drive& u = DriveOf('U');
  if (!u.volume) return;
  // Running() is tested first because Act also unplugs U: between an end and the next start.
  const bool watched = Running() && Dialog() && Dialog()->watchers['U' - 'A' + 1] != nullptr;
  // Sometimes the person takes the drive off the watch list first, as they should.
  if (watched && Settled() && Chance(50)) {
    UnwatchADrive('U');
    ++result_.counts.unplugsUnwatched;
  } else if (watched) {
    ++result_.counts.unplugsWatched;
  } else {
    ++result_.counts.unplugsUnwatched;
  }
  // The file layout has to be copied while the volume still exists; Plug rebuilds the files from
  // it. After that the pointer is cleared, so that CheckVolumes passes over the drive.
  u.carried.clear();
  for (const std::string& path : u.volume->Files()) u.carried[path] = u.volume->Extents(path);
  u.volume->beforeControlCall = nullptr;
  u.volume = nullptr;
  u.expected.clear();
  // Asks for the watcher again, as UnwatchADrive may have removed it since `watched` was read.
  Trace(Dialog() && Dialog()->watchers['U' - 'A' + 1] ? "unplug U: (watched)" : "unplug U:");
  sim::UnplugDrive('U');
  // Keeps Settled() false for the next 15 seconds, which holds back the checks while the program
  // catches up.
  lastDriveEventAt_ = Now();
}

void Soak::Plug() {
  Drive& u = DriveOf('U');
  if (u.volume) return;
  Trace("plug U: in");
  sim::PlugDrive(u.config);
  sim::SimVolume* volume = sim::Machine::Current().fileSystem().Volume('U');
  // The same stick again: its files where they were (their data words are new).
  for (const auto& [path, extents] : u.carried) volume->CreateFileWithExtents(path, extents);
  u.carried.clear();
  u.volume = volume;
  // Unplug emptied expected, so each file is recorded anew; without an entry CheckVolumes would
  // report it as changed.
  for (const std::string& path : volume->Files()) Record(u, path);
  WatchMoves(u);
  u.pluggedAt = Now();
  lastDriveEventAt_ = Now();
  ++result_.counts.plugs;
}

void Soak::SecondCopy() {
  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  // The refused copy ends inside the application object's constructor, before SoakEntry sets
  // runningApp, so Dialog() still finds the first copy.
  const os::Handle second = sim::StartProcess(&SoakEntry, options);
  Pause(kSecond);
  const auto box = sim::OpenMessageBox();
  if (!box || box->text != "You cannot run multiple versions of Kestrel")
    Violation("a second copy showed no refusal");
  else
    ++secondCopyBoxes_;
  // Sent whatever the box said, so that a wrong text does not by itself keep the second copy from
  // ending.
  sim::AnswerMessageBox(os::kIdOk);
  try {
    if (sim::WaitForExit(second, 10 * kSecond) != 0) Violation("the second copy's status is not 0");
  } catch (const std::runtime_error&) {
    Violation("the second copy did not end");
  }
  // Reached on both outcomes of the wait; a handle left open would show up later in
  // CheckNothingLeft.
  os::CloseHandle(second);
  ++result_.counts.secondCopies;
  Trace("a second copy");
}

// One draw from 0 to 999 picks the action, and the width of each band is its weight in
// thousandths: 150 for watching, 120 for unwatching, and so on. A pick of 300 adds an exclusion.
// While the program is not settled, many picks do nothing but still count as actions.
void Soak::Act() {
  ++result_.counts.actions;
  const uint64_t pick = Uniform(0, 999);
  if (!Running()) {
    // Between an end and the next start the person can only plug and unplug.
    if (pick < 150) {
      DriveOf('U').volume ? Unplug() : Plug();
    } else {
      Start();
    }
    return;
  }
  const bool settled = Settled();
  // Checking before the action catches disagreements that arose since the last one, so they are
  // not blamed on what follows.
  if (settled) {
    WaitForWindow();
    CheckWindowAgreesWithRegistryAndWatchers();
  }
  if (pick < 150) {
    if (settled) WatchADrive();
  } else if (pick < 270) {
    if (settled) UnwatchADrive();
  } else if (pick < 380) {
    if (settled) AddAnExclusion();
  } else if (pick < 460) {
    if (settled) RemoveAnExclusion();
  } else if (pick < 560) {
    if (settled) ToggleDefragmentOnly();
  } else if (pick < 640) {
    // The program may be running without its window yet, and EnsureShown does not test for that.
    if (Main()) {
      EnsureShown();
    }
  } else if (pick < 720) {
    if (Main() && sim::ViewOf(Main()).visible) {
      if (Chance(50)) {
        sim::ClickCloseBox(Main());
      } else {
        sim::Activate(Main());  // a click on its caption, then the key
        Pause(200);
        sim::PressEscape();
      }
      Pause(300);
      ++result_.counts.hides;
      Trace("hide the window");
    }
  } else if (pick < 780) {
    if (settled) {
      EnsureShown();
      sim::Click(Main(), IDC_RESCAN);
      Pause(2 * kSecond);
      ++result_.counts.rescans;
      Trace("Rescan Drives");
    }
  } else if (pick < 860) {
    if (!DriveOf('U').volume) {
      Plug();
    } else {
      // Read before Unplug, which may unwatch U: itself, so a quick return can follow either way
      // of unplugging.
      const bool watched = Dialog() && Dialog()->watchers['U' - 'A' + 1] != nullptr;
      Unplug();
      // Sometimes the stick is back before the rescan that follows the removal.
      if (watched && Chance(40)) {
        Pause(Uniform(1, 8) * kSecond);
        Plug();
      }
    }
  } else if (pick < 900) {
    sim::RestartShell();
    Pause(kSecond);
    ++result_.counts.shellRestarts;
    Trace("the shell restarts");
    if (sim::TrayIcons().size() != 1) Violation("the tray icon did not come back with the shell");
  } else if (pick < 950) {
    if (settled) Exit();
  } else if (pick < 975) {
    if (settled) EndSession();
  } else {
    if (settled) SecondCopy();
  }
  // Picks below 560 are the ones that change lists, exclusions or "Move". Settled() is asked again
  // because the action itself took simulated time.
  if (Running() && Settled() && pick < 560) {
    WaitForWindow();
    CheckWindowAgreesWithRegistryAndWatchers();
  }
}

}  // namespace kestrel::testing::soak
