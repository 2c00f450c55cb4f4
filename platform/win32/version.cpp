// The system's version.
#include "platform/version.h"

#include <cstring>

#include "platform/win32/windows_api.h"

namespace kestrel::os {

// Asks the system for its version through a local record and copies the fields to the caller's
// only on success; a null pointer gives false.
bool GetVersionExA(OsVersionInfoA* info) {
  static_assert(sizeof(OsVersionInfoA) == sizeof(OSVERSIONINFOA));
  if (!info) return false;
  OSVERSIONINFOA system{};
  // The system rejects a record whose size is not filled in beforehand.
  system.dwOSVersionInfoSize = sizeof system;
  if (!::GetVersionExA(&system)) return false;
  info->dwMajorVersion = system.dwMajorVersion;
  info->dwMinorVersion = system.dwMinorVersion;
  info->dwBuildNumber = system.dwBuildNumber;
  info->dwPlatformId = system.dwPlatformId;
  std::memcpy(info->szCSDVersion, system.szCSDVersion, sizeof info->szCSDVersion);
  return true;
}

}  // namespace kestrel::os
