// The user's commands on the main window's lists and its check box: watching a drive and
// taking it off the watch list, a drive's exclusions, and "Defragment Only".
#include <new>
#include <stdexcept>

#include "platform/format.h"
#include "platform/text.h"
#include "ui/defrag_app.h"
#include "ui/main_dlg.h"
#include "watcher/physical_disks.h"

namespace kestrel::ui {

namespace {

// The drive number of a list entry: its first character's code minus 64 ("C" is 3);
// 0 when that is no drive letter.
int DriveNumberOf(const std::string& entry) {
  if (entry.empty() || entry[0] < 'A' || entry[0] > 'Z') return 0;
  return entry[0] - 64;
}

}  // namespace

bool CMainDlg::CreateDriveWatcher(int n) {
  if (watchers[n]) return false;  // one watcher per drive
  try {
    const std::string key = driveNames[n].substr(0, 2);  // "C:"
    const std::string instance = FindDiskInstance(diskInstanceNames, key);
    watchers[n] = new Watcher(driveNames[n], instance);
    return true;
  } catch (const std::exception&) {
    delete watchers[n];
    watchers[n] = nullptr;
    return false;
  }
}

void CMainDlg::ApplyStoredSettings(int n) {
  Watcher* watcher = watchers[n];
  for (std::string name : StoredExclusions(driveNames[n]))
    if (watcher) watcher->AddExcludeName(name);
  const bool move = app_->profile.GetInt(driveNames[n], "Move", 1) != 0;
  defragOnly = move ? 0 : 1;
  if (watcher) watcher->moveEnabled = move ? 1 : 0;
}

void CMainDlg::OnAddDrive() {
  if (exiting) return;
  ListBox available = AvailableDrives();
  int sel = available.CurSel();
  if (sel < 0) {
    if (available.Count() == 0) return;
    sel = 0;
  }
  const std::string text = available.Text(sel);
  const int n = DriveNumberOf(text);
  if (n == 0) return;  // not an entry this window made
  if (!watchers[n]) {
    if (!MayWatch(n)) return;
    // The question was modal: the list may have changed while it was open.
    if (exiting) return;
    if (sel >= available.Count() || available.Text(sel) != text) {
      sel = -1;
      for (int i = 0, count = available.Count(); i < count && sel < 0; ++i)
        if (available.Text(i) == text) sel = i;
      if (sel < 0) return;
    }
  }
  available.DeleteString(sel);
  driveNames[n] = text.substr(0, 1) + ":\\";

  // A drive listed in Available Drives has no watcher (it is in one list only), so a
  // watcher is made for it here.
  if (!CreateDriveWatcher(n)) return;
  // The new watcher takes the drive's stored exclusions and "Move" value before its
  // threads start, so what the window shows for the drive is what the watcher does.
  ApplyStoredSettings(n);

  SetTimer(TIMER_STATS, 5000);
  SetTimer(TIMER_FREE_SPACE, 10000);
  WatchingDrives().AddString(driveNames[n]);
  watchers[n]->StartThreads();
  app_->profile.WriteString("WatchingDrives", Format("%d", n), "1");
  ++drivesAdded;
  currentDrive = n;
  // The drive just watched is the selected one: the check box, the exclusions and the
  // statistics shown are its own, and the commands that need a selection act on it.
  ListBox watching = WatchingDrives();
  watching.SetCurSel(watching.Count() - 1);
  OnWatchListSelChange();
  ShowDiskNotes();
}

void CMainDlg::OnRemoveDrive() {
  ReadControls();
  ListBox watching = WatchingDrives();
  int sel = watching.CurSel();
  if (sel < 0 && watching.Count() != 0) sel = 0;
  if (sel >= 0) {
    const std::string text = watching.Text(sel);
    AvailableDrives().AddString(text);
    if (!text.empty()) app_->profile.WriteString("WatchingDrives", Format("%d", text[0] - 64), "");
    for (int i = 0; i <= 26 && !text.empty(); ++i) {
      if (!driveNames[i].empty() && driveNames[i][0] == text[0]) {
        // Deleting the watcher stops its threads and closes every handle it holds on
        // the volume: from here on the drive can be stopped and unplugged.
        delete watchers[i];
        watchers[i] = nullptr;
        driveNames[i] = "";
        break;
      }
    }
    watching.DeleteString(sel);
  }
  AfterWatchListShrank(true);
  ShowDiskNotes();
}

void CMainDlg::AfterWatchListShrank(bool stopStatistics) {
  ListBox watching = WatchingDrives();
  if (watching.Count() == 0) {
    if (stopStatistics) {
      KillTimer(TIMER_STATS);
      KillTimer(TIMER_FREE_SPACE);
    }
    largestFragmentText = fragmentsSavedText = filesLeftText = "";
    totalFragmentsText = totalFilesLeftText = "";
    fragmentsSavedLabel = filesLeftLabel = largestFragmentLabel = "";
    percentFreeText = "No calc";
    currentDrive = 0;
    ExcludeList().ResetContent();
  } else {
    // The first remaining drive becomes the selected and current one, with its own
    // exclusions, check box and statistics.
    watching.SetCurSel(0);
    OnWatchListSelChange();
  }
  WriteControls();
}

void CMainDlg::OnWatchListSelChange() {
  ListBox watching = WatchingDrives();
  if (watching.Count() == 0) return;
  int sel = watching.CurSel();
  if (sel < 0) sel = 0;
  std::string section = watching.Text(sel);
  if (section.empty()) return;
  for (int i = 0; i <= 26; ++i) {
    if (!driveNames[i].empty() && driveNames[i][0] == section[0]) {
      driveNames[i] = section.substr(0, 1) + ":\\";
      section = driveNames[i];
      currentDrive = i;
      break;
    }
  }
  ListBox excludes = ExcludeList();
  excludes.ResetContent();
  Watcher* watcher = nullptr;
  for (int i = 0; i <= 26; ++i)
    if (driveNames[i] == section) {
      watcher = watchers[i];
      break;
    }
  for (std::string name : StoredExclusions(section)) {
    excludes.AddString(name);
    if (watcher) watcher->AddExcludeName(name);
  }
  const int storedDefragOnly = app_->profile.GetInt(section, "Move", 1) != 0 ? 0 : 1;
  // The box shows the stored value and the watcher does what the box shows.
  if (watcher) watcher->moveEnabled = storedDefragOnly == 0 ? 1 : 0;
  SendMessage(WM_REFRESH_STATS);
  SendMessage(WM_REFRESH_FREE_SPACE);
  // The refreshes read the controls back into the members, the check box's old state
  // included: the drive's stored value is set after them, so the box shows it.
  defragOnly = storedDefragOnly;
  WriteControls();
}

void CMainDlg::OnAvailableSelChange() {
  ListBox available = AvailableDrives();
  const int sel = available.CurSel();
  if (sel < 0) return;
  const std::string text = available.Text(sel);
  for (int i = 0; i <= 26; ++i)
    if (driveNames[i] == text) {
      currentDrive = i;
      return;
    }
}

void CMainDlg::OnAddExclusion() {
  const int sel = WatchingDrives().CurSel();
  ReadControls();
  const std::string name = os::UpperCase(excludeEditText);
  if (sel >= 0 && !name.empty()) {
    const std::string section = WatchingDrives().Text(sel);
    // A name stored in any slot, in any case, is excluded already; otherwise it takes the
    // lowest empty slot.
    int slot = 0;
    bool known = false;
    for (int k = 1; k <= kExclusionSlots && !known; ++k) {
      const std::string stored =
          os::UpperCase(app_->profile.GetString(section, Format("%d", k), ""));
      if (stored == name) known = true;
      if (stored.empty() && slot == 0) slot = k;
    }
    // With all 99 slots taken the name is refused rather than written over slot 99.
    if (!known && slot != 0) {
      app_->profile.WriteString(section, Format("%d", slot), name);
      ExcludeList().AddString(name);
      for (int i = 0; i <= 26; ++i)
        if (driveNames[i] == section) {
          std::string copy = name;
          if (watchers[i]) watchers[i]->AddExcludeName(copy);
          break;
        }
    }
  }
  WriteControls();
}

void CMainDlg::OnRemoveExclusion() {
  ListBox excludes = ExcludeList();
  const int sel = excludes.CurSel();
  ReadControls();
  if (sel >= 0) {
    const std::string name = excludes.Text(sel);
    excludes.DeleteString(sel);
    const int watchSel = WatchingDrives().CurSel();
    if (watchSel >= 0) {
      const std::string section = WatchingDrives().Text(watchSel);
      // The watcher of the listed drive drops the name (the current drive may be another
      // one, picked in Available Drives).
      for (int i = 0; i <= 26; ++i)
        if (driveNames[i] == section) {
          std::string copy = name;
          if (watchers[i]) watchers[i]->RemoveExcludeName(copy);
          break;
        }
      // Every slot that holds the name, in any case, lets it go, and the names kept move
      // down into slots 1, 2, ... in their order, so that no gap is left behind.
      std::vector<std::string> kept;
      int used = 0;
      bool found = false;
      for (int k = 1; k <= kExclusionSlots; ++k) {
        const std::string stored = app_->profile.GetString(section, Format("%d", k), "");
        if (stored.empty()) continue;
        used = k;
        if (os::UpperCase(stored) == name)
          found = true;
        else
          kept.push_back(stored);
      }
      if (found) {
        for (int k = 1; k <= used; ++k) {
          const std::string value = k <= static_cast<int>(kept.size()) ? kept[k - 1] : "";
          if (app_->profile.GetString(section, Format("%d", k), "") != value)
            app_->profile.WriteString(section, Format("%d", k), value);
        }
      }
    }
  }
  WriteControls();
}

void CMainDlg::OnExcludeSelChange() {
  ListBox excludes = ExcludeList();
  const int sel = excludes.CurSel();
  if (sel < 0) return;
  excludeEditText = excludes.Text(sel);
  WriteControls();
}

void CMainDlg::OnDefragmentOnly() {
  const int sel = WatchingDrives().CurSel();
  if (sel < 0) return;
  const std::string section = WatchingDrives().Text(sel);
  const int32_t old = app_->profile.GetInt(section, "Move", 1);
  const int32_t stored = old == 0 ? 1 : 0;
  app_->profile.WriteInt(section, "Move", stored);
  Watcher* watcher = nullptr;
  for (int i = 0; i <= 26 && !section.empty(); ++i)
    if (!driveNames[i].empty() && driveNames[i][0] == section[0]) {
      watcher = watchers[i];
      break;
    }
  defragOnly = stored == 1 ? 0 : 1;
  if (watcher) watcher->moveEnabled = stored == 1 ? 1 : 0;
  ReadControls();
}

}  // namespace kestrel::ui
