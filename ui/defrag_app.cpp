#include "ui/defrag_app.h"

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/task_scheduler.h"
#include "platform/windowing.h"
#include "ui/autostart.h"
#include "ui/main_dlg.h"
#include "ui/rights.h"

namespace kestrel::ui {

CDefragApp::CDefragApp() {
  keepRunning = 1;
  appName = "Kestrel";

  // The first copy creates the event signalled and resets it; every later copy opens the
  // same, reset, event and finds it unsignalled. The handle stays open for the life of
  // the process, which keeps the event alive exactly that long.
  // From Vista on an elevated copy's event is closed to a copy without administrative
  // rights: access denied means that a copy runs too.
  const os::Handle guard = os::CreateEventA(true, true, "KestrelGuard");
  const bool heldElevated = !guard && os::GetLastError() == os::kErrorAccessDenied;
  if (heldElevated || (guard && os::WaitForSingleObject(guard, 1) == os::kWaitTimeout)) {
    os::MessageBoxA(nullptr, "You cannot run multiple versions of Kestrel",
                    "KESTREL Already Running", os::kMbOk);
    ShowRunningCopy();
    os::Exit(0);
  }
  if (guard) os::ResetEvent(guard);
  guard_ = guard;

  os::Hkey key = nullptr;
  if (os::RegCreateKeyA(os::HkeyCurrentUser(), "Software\\Ostermark\\Kestrel", &key) == 0)
    os::RegCloseKey(key);
  SetRegistryKey("Ostermark");
}

void CDefragApp::ShowRunningCopy() {
  // Its icon may sit out of sight (in the overflow area since Windows 7): the running copy
  // shows its window, and may take the foreground from this one.
  os::AllowSetForegroundWindow(os::kAsfwAny);
  const uint32_t message = os::RegisterWindowMessageA(kShowWindowMessageName);
  if (message != 0) os::PostMessageA(os::HwndBroadcast(), message, 0, 0);
}

bool CDefragApp::StartedWithoutRights() {
  const Rights rights = CurrentRights();
  if (rights != Rights::Filtered && rights != Rights::Standard) return false;
  // The copy about to start must not meet this one's guard: the event is signalled again,
  // as a first copy finds it, before this copy ends.
  const auto handOver = [this] {
    if (guard_) os::SetEvent(guard_);
  };
  if (LogonTaskExists()) {
    handOver();
    if (os::RunTask(kLogonTaskName) == 0) return true;
    if (guard_) os::ResetEvent(guard_);
  }
  const int answer = os::MessageBoxA(
      nullptr,
      "Kestrel needs administrative rights to defragment, and it was started without them. "
      "It is not set up to start with them at logon (\"kestrel.exe /autostart on\" sets that "
      "up).\n\nStart Kestrel with administrative rights now?",
      "Kestrel On-The-Fly Defragmenter", os::kMbYesNo | os::kMbIconExclamation);
  if (answer == os::kIdYes) {
    handOver();
    const std::string path = ProgramPath();
    if (os::ShellExecuteA(nullptr, "runas", path.c_str(), nullptr, nullptr, os::kSwShowNormal) > 32)
      return true;
  }
  // Declined: without rights the program could do nothing; it ends.
  return true;
}

bool CDefragApp::InitInstance() {
  ParseCommandLine(commandLine);  // the program has no option of its own
  // Before Vista the token tells nothing: the volume probes find out, and the rights
  // message follows.
  if (StartedWithoutRights()) return false;

  CMainDlg dialog(*this);
  mainWindow = &dialog;
  dialog.Create(*this, nullptr);

  os::SetPriorityClass(os::GetCurrentProcess(), os::kIdlePriorityClass);

  keepRunning = 1;
  exitRequest.Reset();
  do {
    os::Msg msg;
    while (os::PeekMessageA(&msg, nullptr, 0, 0, os::kPmNoRemove)) {
      if (!PumpMessage()) {
        keepRunning = 0;
        os::PostQuitMessage(0);
        break;
      }
    }
    if (keepRunning == 0) break;
    // With the queue empty the thread sleeps until a message, a timer or the exit request
    // comes: nothing wakes it while there is nothing to do.
    const os::Handle exit = exitRequest.handle();
    const uint32_t woken =
        os::MsgWaitForMultipleObjects(exit ? 1 : 0, &exit, false, os::kInfinite, os::kQsAllInput);
    if (woken == os::kWaitFailed) os::Sleep(100);  // no wait to be had: poll as a last resort
  } while (keepRunning != 0);

  // The dialog's teardown (its destructor) runs here, at the end of its scope.
  mainWindow = nullptr;
  return false;
}

int CDefragApp::ExitInstance() {
  keepRunning = 0;
  exitRequest.Set();
  // Whatever loop runs on the window's thread now (an about box, a message box, a menu)
  // ends on WM_QUIT and posts it again for the loop outside it, so the request unwinds
  // every modal loop back to ours, which then tears the window down.
  os::PostQuitMessage(0);
  return Application::ExitInstance();
}

}  // namespace kestrel::ui
