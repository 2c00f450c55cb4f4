// A session with kestrel.exe as a person goes through it, step by step. Each step checks
// what the program shows (window state, control texts, list entries, the check box) and
// stores (the registry), and what became of its process; it returns false when the
// session cannot go on.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/windows_api.h"
#include "tests/wine-e2e/display_channel.h"

namespace kestrel::e2e {

class KestrelSession {
 public:
  KestrelSession(DisplayChannel& display, std::string program)
      : display_(display), program_(std::move(program)) {}
  ~KestrelSession();

  // First run.
  bool StartsHiddenInTheTray();
  bool SecondCopyIsRefused();
  bool TrayMenuShowsTheWindow();
  bool RescanListsDriveC();
  bool AboutBoxOpensAndCloses();
  bool WatchesDriveC();
  bool ExclusionIsStoredInUpperCase();
  bool DefragmentOnlyIsStored();
  bool StatisticsShowDriveC();
  bool WaitingFilesAreSavedAtExit();
  // Second run.
  bool RestartRestoresDriveC();
  bool UnwatchingKeepsTheSettings();
  bool ClosingOnlyHidesTheWindow();
  bool ExitEndsTheProgram();

 private:
  bool Start(const char* what);
  bool IsRunning() const;
  bool StartsHidden();
  HWND Tray() const;
  POINT TrayIconPoint() const;
  HWND VisibleMenu() const;
  RECT TrayIconSquare() const;
  // Whether the notification area shows an icon (a picture of its square).
  bool TrayIconShows();
  // Raises the tray window, takes a picture of the icon when `iconShot` is given, opens the
  // menu with a right click (its picture when `menuShot` is given) and clicks the item.
  bool ChooseFromTrayMenu(int item, const std::string& name, const char* menuShot,
                          const char* iconShot = nullptr);
  bool ShowThroughTrayDoubleClick();
  bool RescanUntilListed(int listId, const std::string& entry);
  bool ClickEntry(int listId, const std::string& entry, bool twice);
  bool WaitForControlText(int id, const std::string& expected, DWORD milliseconds);
  void CheckMainWindowLayout();
  void CheckMainWindowPicture(const std::string& name);
  bool ExitThroughTrayMenu(const char* iconShot);

  DisplayChannel& display_;
  std::string program_;
  PROCESS_INFORMATION process_ = {};
  HWND main_ = nullptr;
  std::vector<std::string> waitingFiles_;
  std::string crossedIcon_;  // the hash of the tray icon's picture at start
};

}  // namespace kestrel::e2e
