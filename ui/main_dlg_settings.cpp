// The main window's settings outside the user's commands: restoring a watched drive when
// a rescan finds it, and saving every watcher's waiting files when the program ends.
#include <algorithm>
#include <list>

#include "platform/drives.h"
#include "platform/format.h"
#include "platform/text.h"
#include "ui/defrag_app.h"
#include "ui/main_dlg.h"
#include "watcher/file_record.h"

namespace kestrel::ui {

namespace {

// Whether a saved path names a file on the drive with this root ("C:\"): anything else
// (no drive letter, another drive) would make the drive's watcher work on a file that
// is not on its volume.
bool IsPathOnDrive(const std::string& path, const std::string& root) {
  return path.size() > root.size() &&
         os::UpperCase(path.substr(0, root.size())) == os::UpperCase(root);
}

}  // namespace

std::vector<std::string> CMainDlg::StoredExclusions(const std::string& section) const {
  // Every filled slot counts, also past an empty one (an earlier version blanked the slot
  // of a removed name and so hid the names after it), and a name stored twice in two
  // cases is one exclusion: what is listed is exactly what the registry excludes.
  std::vector<std::string> names;
  for (int k = 1; k <= kExclusionSlots; ++k) {
    std::string name = os::UpperCase(app_->profile.GetString(section, Format("%d", k), ""));
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  }
  return names;
}

bool CMainDlg::RestoreWatchedDrive(int n, bool mayRestore) {
  const int remembered = os::GetDrive();
  if (os::ChDrive(n) != 0) {
    os::ChDrive(remembered);
    return false;
  }
  const std::string marked =
      os::UpperCase(app_->profile.GetString("WatchingDrives", Format("%d", n), ""));
  // A drive the window lists in Available Drives stays there: the person sees it as not
  // watched (they took it off this session, or its mark was written by someone else), and
  // restoring it would list it twice.
  const bool listedAvailable = ListHasDrive(AvailableDrives(), driveNames[n].substr(0, 1));
  // A drive on a solid-state disk is not taken back under watch behind the user's back
  // (it was watched on a rotating disk, or before the system could tell): it is listed as
  // available, and watching it asks first.
  const bool solidStateRefused = solidState[n] && !SolidStateAllowed(n);
  if (mayRestore && !watchers[n] && !marked.empty() && !listedAvailable && !solidStateRefused) {
    if (!CreateDriveWatcher(n)) {
      os::ChDrive(remembered);
      return false;
    }
    Watcher* watcher = watchers[n];

    const std::string section = "FilesFor " + driveNames[n];
    for (int k = 0;; ++k) {
      const std::string name = Format("%d", k);
      const std::string path = app_->profile.GetString(section, name, "");
      if (path.empty()) break;
      if (IsPathOnDrive(path, driveNames[n])) watcher->AddFileToDefragList(path);
      app_->profile.WriteString(section, name, "");
    }
    app_->profile.DeleteSection(section);

    if (!ListHasDrive(WatchingDrives(), driveNames[n].substr(0, 1)))
      WatchingDrives().AddString(driveNames[n]);
    WatchingDrives().SetCurSel(0);
    ExcludeList().ResetContent();

    ApplyStoredSettings(n);
    watcher->StartThreads();
    ++drivesAdded;
    WriteControls();
  }
  os::ChDrive(remembered);
  return true;
}

void CMainDlg::SaveWaitingFilesAndDeleteWatchers() {
  // Every watcher is told to stop first, so that their threads finish their pauses side by
  // side: one after the other, three drives took longer than the end of a session allows.
  for (Watcher* watcher : watchers)
    if (watcher) watcher->stopEvent.Set();
  for (int i = 0; i <= 26; ++i) {
    if (!watchers[i]) continue;
    std::list<FileRecord> files;
    watchers[i]->GetFileListAndExit(files);
    const std::string section = "FilesFor " + driveNames[i];
    int k = 0;
    for (const FileRecord& record : files)
      app_->profile.WriteString(section, Format("%d", k++), record.path);
    delete watchers[i];
    watchers[i] = nullptr;
  }
}

}  // namespace kestrel::ui
