/*
 * Splits a command line into words and runs the program from start to exit. RunApplication stores
 * the instance and command line, sets the error mode and calls InitInstance; only a true result
 * enters the loop over PumpMessage, and ExitInstance runs either way.
 */
#include "ui/application.h"

#include "platform/drives.h"
#include "platform/messages.h"
#include "ui/dialog.h"

namespace kestrel::ui {

CommandLineInfo ParseCommandLine(const std::string& commandLine) {
  CommandLineInfo info;
  size_t at = 0;
  while (at < commandLine.size()) {
    while (at < commandLine.size() && (commandLine[at] == ' ' || commandLine[at] == '\t')) ++at;
    if (at >= commandLine.size()) break;
    std::string word;
    bool quoted = false;
    for (; at < commandLine.size(); ++at) {
      const char c = commandLine[at];
      // A quote switches the state and is dropped, so blanks inside quotes stay in the word: /a "b
      // c" gives the flag a and the parameter b c.
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        word += c;
      }
    }
    if (!word.empty() && (word[0] == '/' || word[0] == '-'))
      info.flags.push_back(word.substr(1));
    else
      info.parameters.push_back(word);
  }
  return info;
}

// Reads appName at the time of the call, so the name must be set first.
void Application::SetRegistryKey(const std::string& company) { profile.SetRoot(company, appName); }

bool Application::PumpMessage() {
  os::Msg msg;
  const int got = os::GetMessageA(&msg, nullptr, 0, 0);
  if (got == 0) return false;
  if (got < 0) return true;  // nothing retrieved
  if (mainWindow && mainWindow->hwnd() && os::IsDialogMessageA(mainWindow->hwnd(), &msg))
    return true;
  os::TranslateMessage(&msg);
  os::DispatchMessageA(&msg);
  return true;
}

int RunApplication(Application& app, os::Hinstance instance, const char* commandLine) {
  app.instance = instance;
  app.commandLine = commandLine ? commandLine : "";
  // SetErrorMode returns the previous mode, so this first call reads the flags that the next one
  // must keep.
  const uint32_t mode = os::SetErrorMode(0);
  os::SetErrorMode(mode | os::kSemFailCriticalErrors | os::kSemNoOpenFileErrorBox);
  if (app.InitInstance()) {
    while (app.PumpMessage()) {
    }
  }
  return app.ExitInstance();
}

}  // namespace kestrel::ui
