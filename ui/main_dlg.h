// The main window: a modeless dialog, hidden until the tray icon shows it. It owns one
// Watcher per watched drive, the tables that map drive numbers to watchers and roots,
// the tray icon, the rescan thread and three timers.
//
// Where each handler lives:
//   main_dlg.cpp           construction, teardown, message table, initialisation, data
//                          exchange, timers, showing, hiding, ending, painting
//   main_dlg_help.cpp      the help command
//   main_dlg_drives.cpp    rescans, device changes, drives that appear and vanish
//   main_dlg_commands.cpp  the user's commands on the lists and the check box
//   main_dlg_settings.cpp  restoring watched drives and saving the waiting files
//   main_dlg_stats.cpp     the statistics texts
//   main_dlg_disks.cpp     solid-state disks and restore points
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/windowing.h"
#include "ui/dialog.h"
#include "ui/list_box.h"
#include "ui/message_table.h"
#include "ui/resource_ids.h"
#include "ui/tray_icon.h"
#include "watcher/watcher.h"

namespace kestrel::ui {

class CDefragApp;

// The main window's private messages.
constexpr uint32_t WM_TRAY_NOTIFY = os::kWmUser;
constexpr uint32_t WM_REFRESH_STATS = os::kWmUser + 1;
constexpr uint32_t WM_REFRESH_FREE_SPACE = os::kWmUser + 2;
constexpr uint32_t WM_RESCAN_DRIVES = os::kWmUser + 3;
constexpr uint32_t WM_DRIVE_AVAILABLE = os::kWmUser + 4;
constexpr uint32_t WM_DRIVE_UNAVAILABLE = os::kWmUser + 5;

// WM_DRIVE_AVAILABLE's lParam: the rescan thread's probe opened the drive's volume (0: it
// did not, and the drive is taken off the lists again unless it is watched).
constexpr os::LParam kVolumeOpened = 1;

// Its timers.
constexpr uintptr_t TIMER_STATS = 1;
constexpr uintptr_t TIMER_FREE_SPACE = 2;
constexpr uintptr_t TIMER_RESCAN = 3;
// Adds the tray icon again while the shell refuses it (not ready at logon, busy).
constexpr uintptr_t TIMER_TRAY_RETRY = 4;
constexpr uint32_t kTrayRetryMs = 5000;

// Slots of a drive's exclusions in the registry: "1" to "99".
constexpr int kExclusionSlots = 99;

class CMainDlg : public Dialog {
 public:
  explicit CMainDlg(CDefragApp& app);
  // Teardown: waits for the rescan thread, saves every watcher's waiting files, deletes
  // the watchers and the tray icon, destroys the window.
  ~CMainDlg() override;

  void WriteControls() override;
  void ReadControls() override;

  // --- Message handlers (the table in main_dlg.cpp lists which message reaches which).
  os::LResult OnTrayNotify(os::WParam id, os::LParam mouseMessage);
  void OnRefreshStats();
  void OnRefreshFreeSpace();
  void OnRescanDrives();
  os::LResult OnDriveAvailable(os::WParam n, os::LParam);
  os::LResult OnDriveUnavailable(os::WParam n, os::LParam);
  os::LResult OnTimer(os::WParam id, os::LParam);
  os::LResult OnDeviceChange(os::WParam event, os::LParam data);
  void OnClose();
  void OnExitCommand();
  void OnDisplayCommand();
  bool OnSysCommand(os::WParam command, os::LParam);
  bool OnPaint(os::WParam, os::LParam);
  os::LResult OnQueryDragIcon(os::WParam, os::LParam);
  void OnHelpCommand();
  void OnAboutButton();
  void OnRescanButton();
  bool OnTaskbarCreated(os::WParam, os::LParam);
  // A second copy was started: the window shows (its tray icon may be out of sight).
  bool OnShowWindowRequest(os::WParam, os::LParam);
  os::LResult OnQueryEndSession(os::WParam, os::LParam);
  os::LResult OnEndSession(os::WParam ending, os::LParam);
  // The user's commands.
  void OnAddDrive();
  void OnRemoveDrive();
  void OnWatchListSelChange();
  void OnAvailableSelChange();
  void OnAddExclusion();
  void OnRemoveExclusion();
  void OnExcludeSelChange();
  void OnDefragmentOnly();
  void OnAvailableKillFocus() {}

  // --- Shared by the handlers.
  // Whether an entry of `list` starts with `letter`'s one character.
  bool ListHasDrive(ListBox list, const std::string& letter) const;
  // Deletes the first entry that starts with `letter`; nothing when there is none.
  void RemoveDriveFromList(ListBox list, const std::string& letter);
  // Restores a watched drive when a rescan finds it; false when the drive cannot be made
  // current or its watcher cannot be made. `mayRestore` false only tests the drive.
  bool RestoreWatchedDrive(int n, bool mayRestore = true);
  // After a drive left Watching Drives (the user's removal, or the drive vanished): with
  // none left, the statistics blank (and, with `stopStatistics`, their timers stop);
  // otherwise the first remaining drive is selected and shown with its exclusions, check
  // box and statistics. A vanished drive keeps the timers: it comes back restored, and
  // nothing else would start them again.
  void AfterWatchListShrank(bool stopStatistics);
  // Deletes the watcher of drive n whose root handle died, keeping its waiting files under
  // "FilesFor <root>" for the drive's next restore.
  void RetireLostWatcher(int n);
  // Creates watchers[n] for driveNames[n]; false when the slot already holds one (a
  // drive has one watcher) or making it failed (the slot stays null).
  bool CreateDriveWatcher(int n);
  // Saves every watcher's waiting files under "FilesFor <root>" and deletes the watchers.
  void SaveWaitingFilesAndDeleteWatchers();
  // The drive's stored exclusions, upper case, each once, in slot order; empty slots are
  // skipped.
  std::vector<std::string> StoredExclusions(const std::string& section) const;
  // Hands the drive's stored exclusions and its "Move" value to its (not yet started)
  // watcher; sets defragOnly from the value.
  void ApplyStoredSettings(int n);
  uint32_t TaskbarCreatedMessage() const;
  // Whether drive n may be watched: yes unless its disk is solid state and the user, asked
  // now (default No), does not say so; a Yes is kept in the drive's section.
  bool MayWatch(int n);
  // Whether the user once said Yes to defragmenting drive n on its solid-state disk.
  bool SolidStateAllowed(int n) const;
  // Names the drives on solid-state disks and the watched drives with restore points.
  void ShowDiskNotes();
  // Shows tray icon `id` (IDI_*), and while the shell refuses it tries again every few
  // seconds until it shows.
  void ShowTrayIcon(uint32_t id);
  uint32_t ShowWindowMessage() const;

  ListBox AvailableDrives() const { return ListBox(hwnd_, IDC_AVAILABLE_DRIVES); }
  ListBox WatchingDrives() const { return ListBox(hwnd_, IDC_WATCHING_DRIVES); }
  ListBox ExcludeList() const { return ListBox(hwnd_, IDC_EXCLUDE_LIST); }

  // Reports each drive C: to Z: available (with its volume probe's outcome) or unavailable.
  static unsigned KESTREL_WINAPI RescanThreadProc(void* parameter);
  // The drive number (3 = C: ... 26 = Z:) a rescan message names, or 0 for any other value.
  static int DriveNumberInMessage(os::WParam wParam);

  // --- Members.
  os::Handle rescanThread = os::InvalidHandle();
  // Set at teardown: the rescan thread probes no further drive.
  std::atomic<bool> rescanStopping{false};
  std::array<Watcher*, 27> watchers{};
  std::array<std::string, 27> driveNames;
  int currentDrive = 0;
  int drivesAdded = 0;
  uint8_t exiting = 0;
  int volumesOpened = 0;
  std::vector<std::string> diskInstanceNames;
  CTrayIcon* trayIcon = nullptr;
  uint32_t trayIconWanted = 0;  // the icon ShowTrayIcon was last asked for
  int defragOnly = 0;
  os::Hicon smallIcon = nullptr;
  os::Hicon bigIcon = nullptr;
  std::string filesLeftLabel;
  std::string fragmentsSavedLabel;
  std::string largestFragmentLabel;
  std::string filesLeftText;
  std::string fragmentsSavedText;
  std::string largestFragmentText;
  std::string totalFilesLeftText;
  std::string totalFragmentsText;
  std::string percentFreeText = "no calc";
  std::string excludeEditText;
  // By drive number: the drive's disk declares no seek penalty (learnt at its probe).
  std::array<bool, 27> solidState{};
  std::string diskNotesText;

 protected:
  bool OnInitDialog() override;
  Dispatched Dispatch(uint32_t message, os::WParam wParam, os::LParam lParam) override;

 private:
  CDefragApp& defragApp_;
};

}  // namespace kestrel::ui
