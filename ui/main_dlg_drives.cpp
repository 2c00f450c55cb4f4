// The main window's drive rescans: the timer and the device-change broadcast that ask for
// them, the rescan thread, and the drives that it reports available or unavailable.
#include <list>
#include <memory>

#include "defrag/volume.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "ui/defrag_app.h"
#include "ui/main_dlg.h"
#include "watcher/disk_facts.h"
#include "watcher/file_record.h"
#include "watcher/physical_disks.h"

namespace kestrel::ui {

bool CMainDlg::ListHasDrive(ListBox list, const std::string& letter) const {
  if (letter.empty()) return false;
  for (int i = 0, count = list.Count(); i < count; ++i) {
    const std::string entry = list.Text(i);
    if (!entry.empty() && entry[0] == letter[0]) return true;
  }
  return false;
}

void CMainDlg::RemoveDriveFromList(ListBox list, const std::string& letter) {
  if (letter.empty()) return;
  for (int i = 0, count = list.Count(); i < count; ++i) {
    const std::string entry = list.Text(i);
    if (!entry.empty() && entry[0] == letter[0]) {
      list.DeleteString(i);
      return;
    }
  }
}

os::LResult CMainDlg::OnDeviceChange(os::WParam, os::LParam data) {
  const auto* header = reinterpret_cast<const os::DevBroadcastHdr*>(data);
  if (header && header->dbch_devicetype == os::kDbtDevtypVolume) {
    KillTimer(TIMER_RESCAN);
    SetTimer(TIMER_RESCAN, 10000);
  }
  return 0;
}

void CMainDlg::OnRescanDrives() {
  KillTimer(TIMER_RESCAN);
  if (rescanThread != os::InvalidHandle()) {
    if (os::WaitForSingleObject(rescanThread, 1) != os::kWaitObject0) return;  // still running
    // The window's thread owns the handle: it closes it once the thread has ended.
    os::CloseHandle(rescanThread);
    rescanThread = os::InvalidHandle();
  }
  diskInstanceNames = EnumPhysicalDisks();
  const os::Handle thread = os::BeginThreadEx(RescanThreadProc, this);
  rescanThread = thread ? thread : os::InvalidHandle();
}

unsigned KESTREL_WINAPI CMainDlg::RescanThreadProc(void* parameter) {
  CMainDlg* dialog = static_cast<CMainDlg*>(parameter);
  const os::Hwnd window = dialog->hwnd();
  for (int n = 3; n <= 26 && !dialog->rescanStopping; ++n) {
    const std::string root = Format("%c:\\", 'A' + n - 1);
    const uint32_t type = os::GetDriveTypeA(root.c_str());
    const bool available = type == os::kDriveRemovable || type == os::kDriveFixed || type > 6;
    if (!available) {
      os::PostMessageA(window, WM_DRIVE_UNAVAILABLE, static_cast<os::WParam>(n), 0);
      continue;
    }
    // The volume probe runs here, not on the window's thread: a volume that does not open
    // (an empty card-reader slot, a FAT stick, no rights) retries for about ten seconds,
    // during which the window must go on answering the tray icon and the broadcasts. A
    // throw-away Volume, on the heap for its large buffers; its handle closes at once.
    bool opened = false;
    {
      const auto probe = std::make_unique<Volume>(root);
      opened = os::IsValid(probe->volumeHandle);
    }
    os::PostMessageA(window, WM_DRIVE_AVAILABLE, static_cast<os::WParam>(n),
                     opened ? kVolumeOpened : 0);
  }
  return 0;
}

int CMainDlg::DriveNumberInMessage(os::WParam wParam) {
  // Compared before any narrowing: a number beyond int's range must not wrap onto a drive.
  return wParam >= 3 && wParam <= 26 ? static_cast<int>(wParam) : 0;
}

os::LResult CMainDlg::OnDriveAvailable(os::WParam wParam, os::LParam probe) {
  const int n = DriveNumberInMessage(wParam);
  if (n == 0 || exiting) return 0;  // ending: no drive is restored any more
  driveNames[n] = Format("%c:\\", 'A' + n - 1);
  // A watcher whose root handle died (the drive was pulled and is back before the rescan
  // that would have removed it) watches nothing: it gives way to a new one.
  if (watchers[n] && watchers[n]->rootLost) RetireLostWatcher(n);

  const bool probeOpened = probe == kVolumeOpened;
  // A drive whose volume did not open is removed again at once, unless it is watched: a
  // volume that another program locks for a moment, or a moment without rights, must not
  // take a working watcher and its waiting files away for the rest of the session. (A
  // drive that really went is reported unavailable by the rescan itself.)
  if (probeOpened)
    ++volumesOpened;
  else if (!watchers[n])
    PostMessage(WM_DRIVE_UNAVAILABLE, static_cast<os::WParam>(n), 0);
  // A watched drive whose probe failed for a moment keeps what its disk said before.
  if (probeOpened) solidState[n] = IsOnSolidStateDisk(driveNames[n]);

  // A drive whose volume did not open is not restored, so that its saved waiting files
  // stay in the registry for the next rescan that finds it.
  if (!RestoreWatchedDrive(n, probeOpened)) return 0;

  const std::string letter(1, driveNames[n][0]);
  if (!ListHasDrive(AvailableDrives(), letter) && !ListHasDrive(WatchingDrives(), letter))
    AvailableDrives().AddString(driveNames[n]);
  AvailableDrives().SetCurSel(0);
  if (drivesAdded != 0) OnWatchListSelChange();

  if (!defragApp_.statisticsStarted) {
    defragApp_.statisticsStarted = true;
    PostMessage(WM_REFRESH_STATS);
    PostMessage(WM_REFRESH_FREE_SPACE);
    SetTimer(TIMER_STATS, 5000);
    SetTimer(TIMER_FREE_SPACE, 10000);
  }
  ShowTrayIcon(IDI_KESTREL);
  ShowDiskNotes();
  return 0;
}

void CMainDlg::RetireLostWatcher(int n) {
  // Its waiting files are kept as at exit, so the restore that follows (now, or at the next
  // rescan that finds the drive) queues them on the new watcher.
  std::list<FileRecord> files;
  watchers[n]->GetFileListAndExit(files);
  const std::string section = "FilesFor " + driveNames[n];
  app_->profile.DeleteSection(section);
  int k = 0;
  for (const FileRecord& record : files)
    app_->profile.WriteString(section, Format("%d", k++), record.path);
  // Every handle it held on the vanished volume closes with it.
  delete watchers[n];
  watchers[n] = nullptr;
}

os::LResult CMainDlg::OnDriveUnavailable(os::WParam wParam, os::LParam) {
  const int n = DriveNumberInMessage(wParam);
  if (n == 0) return 0;
  const std::string letter = Format("%c", 'A' + n - 1);
  driveNames[n] = "";
  solidState[n] = false;
  bool leftWatchList = false;
  if (ListHasDrive(AvailableDrives(), letter)) {
    RemoveDriveFromList(AvailableDrives(), letter);
  } else if (ListHasDrive(WatchingDrives(), letter)) {
    RemoveDriveFromList(WatchingDrives(), letter);
    leftWatchList = true;
  }
  if (watchers[n]) {
    delete watchers[n];  // its pending files are dropped, not saved
    watchers[n] = nullptr;
  }
  // The window must not go on showing the exclusions and settings of a drive that is no
  // longer listed.
  if (leftWatchList)
    AfterWatchListShrank(false);
  else
    WriteControls();
  ShowDiskNotes();
  return 0;
}

}  // namespace kestrel::ui
