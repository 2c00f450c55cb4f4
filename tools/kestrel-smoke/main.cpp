// kestrel-smoke: starts kestrel.exe (beside this program), checks what a person would
// see of it and ends it. A stand-in for another program on the desktop, so it talks to
// Windows directly rather than through the program's platform layer.
//
// Usage: kestrel-smoke [GO-FILE]
//   After the window has been shown the program prints "window shown" and, when GO-FILE
//   is given, waits (at most a minute) for that file to exist before it ends Kestrel, so
//   that the caller can take a screenshot.
#include <cstdio>
#include <string>

#include "platform/win32/windows_api.h"

namespace {

int failures = 0;

void Expect(bool holds, const char* what) {
  std::printf("%s %s\n", holds ? "ok  " : "FAIL", what);
  std::fflush(stdout);
  if (!holds) ++failures;
}

struct Search {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindKestrelDialog(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char caption[64] = {};
  char className[64] = {};
  GetWindowTextA(window, caption, sizeof caption);
  GetClassNameA(window, className, sizeof className);
  if (owner == search->processId && std::string(caption) == "Kestrel" &&
      std::string(className) == "#32770") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Polls every 100 ms for at most `milliseconds`.
template <typename Done>
bool WaitFor(Done done, DWORD milliseconds) {
  for (DWORD waited = 0; waited < milliseconds; waited += 100) {
    if (done()) return true;
    Sleep(100);
  }
  return done();
}

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main(int argc, char** argv) {
  const char* goFile = argc > 1 ? argv[1] : nullptr;

  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string program(path);
  program = program.substr(0, program.find_last_of('\\') + 1) + "kestrel.exe";

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::string commandLine = "\"" + program + "\"";
  const bool started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process) != 0;
  Expect(started, "kestrel.exe starts");
  if (!started) return 1;

  Search search = {process.dwProcessId, nullptr};
  const bool found = WaitFor(
      [&] {
        EnumWindows(FindKestrelDialog, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      30000);
  Expect(found, "its main window \"Kestrel\" exists");
  if (!found) {
    TerminateProcess(process.hProcess, 1);
    return 1;
  }
  const HWND main = search.found;
  Sleep(1000);
  Expect(!IsWindowVisible(main), "the main window starts hidden");
  Expect(WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT, "the program keeps running");

  // With no tray manager on the display, Wine shows the notification area's icons in a
  // window of its own, which exists once an icon has been added.
  const bool trayShown = WaitFor(
      [] {
        const HWND tray = FindWindowA(nullptr, "Wine System Tray");
        return tray != nullptr && IsWindowVisible(tray);
      },
      10000);
  Expect(trayShown, "the tray icon was added (the system tray window shows)");

  // The shell's callback for a double click on the icon: WM_USER with the icon's id 104.
  PostMessageA(main, WM_USER, 104, WM_LBUTTONDBLCLK);
  const bool shown = WaitFor([&] { return IsWindowVisible(main) != FALSE; }, 5000);
  Expect(shown, "a double click on the tray icon shows the main window");
  std::printf("window shown\n");
  std::fflush(stdout);
  if (goFile) WaitFor([&] { return FileExists(goFile); }, 60000);

  // The tray menu's Exit command.
  PostMessageA(main, WM_COMMAND, 32772, 0);
  const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
  Expect(ended, "the Exit command ends the program");
  DWORD exitCode = 259;
  GetExitCodeProcess(process.hProcess, &exitCode);
  Expect(ended && exitCode == 0, "with exit status 0");
  Expect(!IsWindow(main), "its main window is gone");
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  std::printf("\nkestrel-smoke: %s\n", failures == 0 ? "all expectations held" : "FAILED");
  return failures == 0 ? 0 : 1;
}
