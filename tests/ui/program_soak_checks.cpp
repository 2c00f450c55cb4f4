// The checks between the person's actions and after each seed: window, registry and
// watchers agree, files hold what their programs wrote, nothing of the program is left.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/registry.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/registry/registry.h"
#include "tests/ui/program_soak_state.h"
#include "watcher/watcher.h"

namespace kestrel::testing::soak {

// A missing value comes back as nullopt and an empty one as "". The callers here fold both with
// value_or(""), so either means "not set".
std::optional<std::string> Soak::Stored(const std::string& section, const std::string& name) const {
  const auto value = sim::registry::Read(kRoot + "\\" + section, name);
  if (!value) return std::nullopt;
  return value->Text();
}

std::vector<std::string> Soak::StoredExclusions(char letter) const {
  // Every filled slot, each name once whatever its case.
  std::vector<std::string> names;
  // Slots count from 1 up to and including kExclusionSlots, and an empty slot is skipped rather
  // than ending the scan. Slots holding "logs", "" and "LOGS" thus give the single name "LOGS".
  for (int k = 1; k <= ui::kExclusionSlots; ++k) {
    const std::string name =
        os::UpperCase(Stored(std::string(1, letter) + ":", Format("%d", k)).value_or(""));
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  return names;
}

// Yields exactly 0 or 1, to compare with a watcher's moveEnabled. A value that is missing or not a
// DWORD counts as 1, as does a nonzero number; 0 means "Defragment Only" is checked.
int Soak::StoredMove(char letter) const {
  const auto value = sim::registry::Read(kRoot + "\\" + letter + ":", "Move");
  if (!value || value->type != os::kRegDword) return 1;
  return value->Number() != 0 ? 1 : 0;
}

// Compares three views of each drive: the window's lists, the dialog's watchers and the registry.
// Act calls it only when Settled() holds and after WaitForWindow, because soon after a start or a
// drive event the three may still differ for good reason.
void Soak::CheckWindowAgreesWithRegistryAndWatchers() {
  ui::CMainDlg* dialog = Dialog();
  if (!dialog) return;
  ++result_.counts.consistencyChecks;
  LookForRestoredWatchers();
  const std::vector<std::string> watching = sim::ListEntries(Main(), IDC_WATCHING_DRIVES);
  const std::vector<std::string> available = sim::ListEntries(Main(), IDC_AVAILABLE_DRIVES);
  std::set<char> listedWatched, listedAvailable;
  // The size test comes first, so entry[0] is not read from an empty entry. A malformed entry is
  // never inserted, so its drive also counts as unlisted in the tests below.
  for (const std::string& entry : watching) {
    if (entry.size() != 3 || !listedWatched.insert(entry[0]).second)
      Violation(Format("Watching Drives holds \"%s\" twice or malformed", entry));
  }
  for (const std::string& entry : available) {
    if (entry.size() != 3 || !listedAvailable.insert(entry[0]).second)
      Violation(Format("Available Drives holds \"%s\" twice or malformed", entry));
  }
  // A drive pulled (and perhaps plugged back) has been rescanned since: nothing of the
  // program is left on the volume that went.
  if (sim::Machine::Current().kernel().OpenHandlesOnRemovedVolumes() != 0)
    Violation("the program holds handles on a volume that was pulled");
  for (Drive& drive : drives_) {
    const char letter = drive.letter;
    // Watchers and the "WatchingDrives" values share one numbering that starts at 1 for A:, so C:
    // is 3 and U: is 21.
    const int n = letter - 'A' + 1;
    Watcher* watcher = dialog->watchers[n];
    const bool marked = !Stored("WatchingDrives", Format("%d", n)).value_or("").empty();
    const bool present = drive.volume != nullptr;
    if (listedWatched.count(letter) != (watcher != nullptr))
      Violation(Format("%c: is %slisted as watched but %s a watcher", letter,
                       listedWatched.count(letter) ? "" : "not ", watcher ? "has" : "has no"));
    // The two mark tests differ on purpose in scope: a watcher needs its mark at all times, while
    // a mark without a watcher is a breach only if the drive is present. U: may therefore stay
    // marked while it is unplugged.
    if (watcher && !marked)
      Violation(Format("%c: is watched but not marked in the registry", letter));
    if (present && marked && !watcher)
      Violation(Format("%c: is marked watched but not watched", letter));
    // The sum counts the lists that name the drive. A present drive breaches the rule with 0 or 2,
    // an absent one with 1.
    if (present != (listedWatched.count(letter) + listedAvailable.count(letter) == 1))
      Violation(
          Format("%c: is %spresent but listed %d times", letter, present ? "" : "not ",
                 static_cast<int>(listedWatched.count(letter) + listedAvailable.count(letter))));
    if (!watcher) {
      if (sim::Machine::Current().kernel().OpenHandlesOnVolume(letter) != 0)
        Violation(Format("%c: is not watched but the program holds handles on it", letter));
      continue;
    }
    // The watcher does what the registry says.
    const std::vector<std::string> stored = StoredExclusions(letter);
    // Only names from kExclusionNames are collected, so other names the watcher holds do not
    // count. The match is exact and the stored names are in upper case; as sets, order and repeats
    // make no difference.
    std::set<std::string> held;
    for (const std::string& name : watcher->excludeNames)
      for (const char* candidate : kExclusionNames)
        if (name == candidate) held.insert(name);
    if (held != std::set<std::string>(stored.begin(), stored.end()))
      Violation(Format("%c:'s watcher holds %d of the person's exclusions, the registry %d", letter,
                       static_cast<int>(held.size()), static_cast<int>(stored.size())));
    if (watcher->moveEnabled != StoredMove(letter))
      Violation(Format("%c:'s watcher moves files: %d, the registry's \"Move\": %d", letter,
                       static_cast<int>(watcher->moveEnabled), StoredMove(letter)));
  }
  // The selected watched drive's exclusions and check box.
  const int sel = sim::ListSelection(Main(), IDC_WATCHING_DRIVES);
  const std::vector<std::string> excludes = sim::ListEntries(Main(), IDC_EXCLUDE_LIST);
  // The bounds test guards the index into watching. With drives watched but none selected, neither
  // branch runs and the Exclude List is not judged.
  if (sel >= 0 && sel < static_cast<int>(watching.size())) {
    const char letter = watching[static_cast<size_t>(sel)][0];
    std::vector<std::string> stored = StoredExclusions(letter);
    std::sort(stored.begin(), stored.end());
    // Only the stored names are sorted here, so the window must itself show its names sorted and
    // in upper case to match.
    if (excludes != stored)
      Violation(Format("Exclude List shows %d names, %c:'s stored exclusions are %d",
                       static_cast<int>(excludes.size()), letter, static_cast<int>(stored.size())));
    const bool checked = sim::IsChecked(Main(), IDC_DEFRAGMENT_ONLY);
    // The check box is the inverse of "Move": checked must go with 0.
    if (checked != (StoredMove(letter) == 0))
      Violation(Format("\"Defragment Only\" shows %d for %c:, whose \"Move\" is %d",
                       checked ? 1 : 0, letter, StoredMove(letter)));
  } else if (watching.empty() && !excludes.empty()) {
    Violation("Exclude List shows names with no drive watched");
  }
  const auto icons = sim::TrayIcons();
  if (icons.size() != 1 || icons[0].hwnd != Main())
    Violation("not exactly the program's one tray icon");
}

void Soak::CheckVolumes(const char* when) {
  for (Drive& drive : drives_) {
    if (!drive.volume) continue;
    const std::string consistency = drive.volume->CheckConsistency();
    if (!consistency.empty()) Violation(Format("%s: %c: %s", when, drive.letter, consistency));
    for (const std::string& path : drive.volume->Files()) {
      ++result_.counts.filesChecked;
      // A file with no entry in expected is reported as changed too, so whatever creates a file
      // must also record it.
      auto it = drive.expected.find(path);
      if (it == drive.expected.end() || drive.volume->Content(path) != it->second)
        Violation(Format("%s: the content of %c:\\%s changed", when, drive.letter, path));
      // An extent covers lcn up to lcn + length - 1, and the zone includes mftZoneEnd. With a zone
      // of 100 to 199, an extent at 90 of length 10 passes, while length 11 or a start at 199 is a
      // breach. Negative positions are skipped.
      for (const sim::Extent& e : drive.volume->Extents(path))
        if (e.lcn >= 0 && e.lcn <= drive.config.mftZoneEnd &&
            e.lcn + e.length > drive.config.mftZoneStart)
          Violation(Format("%s: %c:\\%s lies in the MFT zone", when, drive.letter, path));
    }
  }
  std::string& debug = sim::Machine::Current().debugOutput;
  // Only the first caught exception is reported, up to its line end or the end of the text. The
  // search must come before the clear below, because debug refers to the machine's own buffer.
  const size_t caught = debug.find("Caught exception in Watcher::");
  if (caught != std::string::npos)
    Violation(Format("%s: %s", when, debug.substr(caught, debug.find('\n', caught) - caught)));
  debug.clear();  // a week of idle monitors writes megabytes
  sim::Machine::Current().standardOutput.clear();
}

// Exit and EndSession close process_ before calling this, so the soak's own handle to the program
// is not open when handles are counted.
void Soak::CheckNothingLeft(const char* when) {
  // Every thread of the program joined, every handle closed: only the programs' threads
  // and the handles the soak itself holds are left.
  if (sim::LiveThreadCount() != programs_.size())
    Violation(Format("%s: %d threads run besides the %d programs", when,
                     static_cast<int>(sim::LiveThreadCount() - programs_.size()),
                     static_cast<int>(programs_.size())));
  const size_t handles = sim::Machine::Current().kernel().OpenHandleCount();
  // Fewer handles than at the base are a breach as well, not only more.
  if (handles != baseHandles_)
    Violation(Format("%s: %d handles open, %d before the program started", when,
                     static_cast<int>(handles), static_cast<int>(baseHandles_)));
  for (Drive& drive : drives_)
    if (sim::Machine::Current().kernel().OpenHandlesOnVolume(drive.letter) != 0)
      Violation(Format("%s: handles left on %c:", when, drive.letter));
}

}  // namespace kestrel::testing::soak
