// The program's application object: its per-instance start and exit, its module and
// command line, its main window, its settings and the pumping of one message.
#pragma once

#include <string>
#include <vector>

#include "platform/windowing.h"
#include "ui/profile.h"

namespace kestrel::ui {

class Dialog;

// The command line split into parameters and flags ("/x" or "-x"); the program has no
// option of its own, so nothing reads them.
struct CommandLineInfo {
  std::vector<std::string> parameters;
  std::vector<std::string> flags;
};
CommandLineInfo ParseCommandLine(const std::string& commandLine);

class Application {
 public:
  virtual ~Application() = default;

  // Per-instance start: true runs the standard message loop, false goes straight to
  // ExitInstance.
  virtual bool InitInstance() { return false; }
  // Per-instance exit; its result is the process's exit status.
  virtual int ExitInstance() { return 0; }

  // Retrieves and handles one message: the main dialog gets its keyboard navigation
  // first, everything else is translated and dispatched. False on WM_QUIT.
  bool PumpMessage();

  // The settings root becomes Software\<company>\<application name>.
  void SetRegistryKey(const std::string& company);

  os::Hinstance instance = nullptr;
  std::string commandLine;
  std::string appName;
  Profile profile;
  Dialog* mainWindow = nullptr;
};

// The program's entry once the application object exists: sets the error mode so that
// touching a drive without a medium fails quietly, runs InitInstance (and the message
// loop when it asks for one) and ExitInstance, and returns the exit status.
// The window starts hidden whatever the show command, so the program takes none.
int RunApplication(Application& app, os::Hinstance instance, const char* commandLine);

}  // namespace kestrel::ui
