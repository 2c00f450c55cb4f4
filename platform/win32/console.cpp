// The console of the program's starter.
#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/win32/windows_api.h"

namespace kestrel::os {
namespace {

bool WriteAll(HANDLE out, const std::string& text) {
  DWORD written = 0;
  return ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

}  // namespace

bool WriteToConsole(const char* text) {
  std::string lines;
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '\n') lines += '\r';
    lines += *c;
  }
  // A pipe or file handed over by the starter (a script, an installer that reads it).
  const HANDLE given = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (given && given != INVALID_HANDLE_VALUE && ::GetFileType(given) != FILE_TYPE_UNKNOWN)
    return WriteAll(given, lines);
  // A program of the windows subsystem gets no console of its own; from XP on it may use
  // its starter's.
  using AttachConsoleFunction = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  const auto attach = reinterpret_cast<AttachConsoleFunction>(
      reinterpret_cast<void*>(kernel ? ::GetProcAddress(kernel, "AttachConsole") : nullptr));
  static bool attached = false;
  if (!attached) attached = attach && attach(static_cast<DWORD>(-1));  // ATTACH_PARENT_PROCESS
  if (!attached) return false;
  const HANDLE console =
      ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  // The prompt was printed before the program's text: start on a line of its own.
  const bool done = WriteAll(console, "\r\n" + lines);
  ::CloseHandle(console);
  return done;
}

bool ReadConsoleLine(std::string& line) {
  line.clear();
  char part[256];
  while (std::fgets(part, sizeof part, stdin) != nullptr) {
    line += part;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
  return !line.empty();
}

}  // namespace kestrel::os
