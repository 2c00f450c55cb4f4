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
  do {
    os::Msg msg;
    while (os::PeekMessageA(&msg, nullptr, 0, 0, os::kPmNoRemove)) {
      if (!PumpMessage()) {
        keepRunning = 0;
        os::PostQuitMessage(0);
        break;
      }
    }
    os::Sleep(100);
  } while (keepRunning != 0);

  // The dialog's teardown (its destructor) runs here, at the end of its scope.
  mainWindow = nullptr;
  return false;
}

int CDefragApp::ExitInstance() {
  keepRunning = 0;
  return Application::ExitInstance();
}

}  // namespace kestrel::ui
