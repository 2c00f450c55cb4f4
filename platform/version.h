// Which Windows the program runs on.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

constexpr uint32_t kVerPlatformWin32Nt = 2;

// OSVERSIONINFOA; set dwOSVersionInfoSize to its size before the call.
struct OsVersionInfoA {
  uint32_t dwOSVersionInfoSize = sizeof(OsVersionInfoA);
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
  char szCSDVersion[128] = {};
};

// GetVersionExA. From Windows 8.1 on the system answers with the newest version the
// program's manifest declares it supports (the program declares every one up to 10/11,
// which all answer 10.0).
bool GetVersionExA(OsVersionInfoA* info);

// Whether the system is at least version major.minor (6.0 Vista, 6.1 Windows 7, 10.0
// Windows 10 and 11). False when the version cannot be read.
inline bool WindowsVersionAtLeast(uint32_t major, uint32_t minor) {
  OsVersionInfoA info;
  if (!GetVersionExA(&info)) return false;
  return info.dwMajorVersion > major ||
         (info.dwMajorVersion == major && info.dwMinorVersion >= minor);
}

// Vista brought User Account Control, integrity levels and the Task Scheduler's logon tasks.
inline bool IsVistaOrLater() { return WindowsVersionAtLeast(6, 0); }

}  // namespace kestrel::os
