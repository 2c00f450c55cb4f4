#include "ui/defrag_app.h"

#include "platform/drives.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "ui/main_dlg.h"

namespace kestrel::ui {

CDefragApp::CDefragApp() {
  keepRunning = 1;
  appName = "Kestrel";

  // The first copy creates the event signalled and resets it; every later copy opens the
  // same, reset, event and finds it unsignalled. The handle stays open for the life of
  // the process, which keeps the event alive exactly that long.
  const os::Handle guard = os::CreateEventA(true, true, "KestrelGuard");
  if (guard) {
    if (os::WaitForSingleObject(guard, 1) == os::kWaitTimeout) {
      os::MessageBoxA(nullptr, "You cannot run multiple versions of Kestrel",
                      "KESTREL Already Running", os::kMbOk);
      os::Exit(0);
    }
    os::ResetEvent(guard);
  }

  os::Hkey key = nullptr;
  if (os::RegCreateKeyA(os::HkeyCurrentUser(), "Software\\Ostermark\\Kestrel", &key) == 0)
    os::RegCloseKey(key);
  SetRegistryKey("Ostermark");
}

bool CDefragApp::InitInstance() {
  ParseCommandLine(commandLine);  // the program has no option of its own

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
