// The notification area of the taskbar.
#pragma once

#include "platform/windowing.h"

namespace kestrel::os {

constexpr uint32_t kNimAdd = 0;
constexpr uint32_t kNimModify = 1;
constexpr uint32_t kNimDelete = 2;
constexpr uint32_t kNifMessage = 0x1;
constexpr uint32_t kNifIcon = 0x2;
constexpr uint32_t kNifTip = 0x4;

// NOTIFYICONDATAA as the first shell version has it (NOTIFYICONDATAA_V1_SIZE: 88 bytes
// on i686, 104 on x86_64); cbSize is sizeof(NotifyIconDataA).
struct NotifyIconDataA {
  uint32_t cbSize = sizeof(NotifyIconDataA);
  Hwnd hWnd = nullptr;
  uint32_t uID = 0;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  Hicon hIcon = nullptr;
  char szTip[64] = {};
};

// Shell_NotifyIconA: adds, changes or deletes the icon (hWnd, uID). The shell reports the
// mouse on the icon to hWnd as uCallbackMessage with wParam = uID and lParam = the mouse
// message (WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONUP, ...). When the shell starts
// again, icons are gone and every top-level window gets the message registered as
// "TaskbarCreated".
bool Shell_NotifyIconA(uint32_t message, NotifyIconDataA* data);

// ShellExecuteA's errors (its result when 32 or below).
constexpr intptr_t kSeErrFileNotFound = 2;
constexpr intptr_t kSeErrPathNotFound = 3;
constexpr intptr_t kSeErrNoAssociation = 31;

// ShellExecuteA with no parameters and no working folder: opens `file` with what the
// system has for its type (verb "open", or null for the default), in a window shown as
// `show` says. A result above 32 means it started; otherwise the result is the error.
intptr_t ShellExecuteA(Hwnd window, const char* verb, const char* file, int show);

// SHGetFolderPathA for the current user, the folder's current path: 0 (S_OK) when `path`
// (at least 260 characters) holds it.
constexpr int kCsidlProgramFiles = 0x26;
constexpr int kCsidlProgramFilesX86 = 0x2A;
int32_t SHGetFolderPathA(Hwnd owner, int folder, char* path);

// ShellExecuteA for a program with its parameters: a value above 32 when it started.
// With the verb "runas" the system asks first (from Vista on the consent prompt, on XP the "Run As"
// dialog) and starts the program elevated; when the person declines, 5 (SE_ERR_ACCESSDENIED) with
// ERROR_CANCELLED (1223) in GetLastError().
constexpr uint32_t kErrorCancelled = 1223;
intptr_t ShellExecuteA(Hwnd owner, const char* verb, const char* file, const char* parameters,
                       const char* directory, int show);

}  // namespace kestrel::os
