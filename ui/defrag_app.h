// The application object: keeps a second copy from starting, fixes the settings root,
// creates the hidden main window, lowers the process to idle priority and runs the
// program's own message loop until the exit path clears `keepRunning`.
//
// It lives in the program's entry (ProgramMain), not in static storage, so that each
// process has its own, on Windows and on a simulated machine running several copies.
// The process-wide values of the main window (the number of "TaskbarCreated" and whether
// a drive has been found yet) are kept here for the same reason.
#pragma once

#include <cstdint>

#include "platform/objects.h"
#include "ui/application.h"

namespace kestrel::ui {

// Asks the running copy to show its window (a second copy sends it, after its refusal).
inline constexpr char kShowWindowMessageName[] = "KestrelShowWindow";

class CDefragApp : public Application {
 public:
  // Refuses a second copy (message, then the run-time exit with status 0).
  CDefragApp();

  bool InitInstance() override;
  // Clears keepRunning and asks the message loop to end, then the default exit processing.
  int ExitInstance() override;

  uint8_t keepRunning = 1;
  // Set with keepRunning cleared: the message loop waits for it together with messages.
  Event exitRequest{true, false};
  // RegisterWindowMessageA("TaskbarCreated"), registered when the main window is created.
  uint32_t taskbarCreatedMessage = 0;
  // RegisterWindowMessageA(kShowWindowMessageName), registered with taskbarCreatedMessage.
  uint32_t showWindowMessage = 0;
  // Set the first time a found drive starts the statistics timers.
  bool statisticsStarted = false;

 private:
  // A second copy, after its refusal message: the running copy shows its window.
  static void ShowRunningCopy();
  // From Vista on, a copy started without administrative rights starts the logon task, or
  // offers to start elevated, and ends: true when this copy is to end.
  bool StartedWithoutRights();

  // The single-copy guard (null when it could not be made).
  os::Handle guard_ = nullptr;
};

}  // namespace kestrel::ui
