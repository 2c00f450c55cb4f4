// The notification area.
#include "platform/shell.h"

#include "platform/win32/user_handles.h"
// After windows.h.
#include <shellapi.h>
#include <shlobj.h>

namespace kestrel::os {

// Passes tray icon, launch and folder path requests to the shell, reinterpreting the icon record
// in place instead of copying it.
bool Shell_NotifyIconA(uint32_t message, NotifyIconDataA* data) {
  return ::Shell_NotifyIconA(message, reinterpret_cast<NOTIFYICONDATAA*>(data)) != 0;
}

intptr_t ShellExecuteA(Hwnd window, const char* verb, const char* file, int show) {
  // The handle is one in type only: a value above 32 means success, anything else is an error
  // code.
  return reinterpret_cast<intptr_t>(
      ::ShellExecuteA(Sys(window), verb, file, nullptr, nullptr, show));
}

int32_t SHGetFolderPathA(Hwnd owner, int folder, char* path) {
  // path must have room for MAX_PATH characters; the null token means the current user.
  return ::SHGetFolderPathA(Sys(owner), folder, nullptr, SHGFP_TYPE_CURRENT, path);
}

intptr_t ShellExecuteA(Hwnd owner, const char* verb, const char* file, const char* parameters,
                       const char* directory, int show) {
  return reinterpret_cast<intptr_t>(
      ::ShellExecuteA(Sys(owner), verb, file, parameters, directory, show));
}

}  // namespace kestrel::os
