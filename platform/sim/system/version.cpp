// The version of the simulated Windows.
#include "platform/version.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"

namespace kestrel::os {

// Reports the simulated machine's Windows version in the caller's structure, whose
// dwOSVersionInfoSize must be set beforehand; if it is too small, nothing is written.
bool GetVersionExA(OsVersionInfoA* info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(OsVersionInfoA)) {
    sim::Machine::Current().kernel().SetLastError(87);  // ERROR_INVALID_PARAMETER
    return false;
  }
  const sim::WindowsVersion& version = sim::Machine::Current().windowsVersion;
  info->dwMajorVersion = version.major;
  info->dwMinorVersion = version.minor;
  info->dwBuildNumber = version.build;
  info->dwPlatformId = kVerPlatformWin32Nt;
  // Cuts a longer service pack name short, keeping the field's last byte for the terminating null.
  const size_t length = std::min(version.servicePack.size(), sizeof info->szCSDVersion - 1);
  std::memcpy(info->szCSDVersion, version.servicePack.data(), length);
  info->szCSDVersion[length] = '\0';
  return true;
}

}  // namespace kestrel::os
