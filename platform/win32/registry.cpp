// The registry through advapi32.
#include "platform/registry.h"

#include "platform/win32/windows_api.h"

namespace kestrel::os {
namespace {
// Gives the program the ANSI registry calls of advapi32 under the platform layer's own key type,
// which this cast turns back into an HKEY. Each call returns the system's status unchanged: zero
// means success, and an error code comes back directly rather than through GetLastError. A key
// opened or created here stays open until it is passed to RegCloseKey.
HKEY Sys(Hkey key) { return reinterpret_cast<HKEY>(key); }
}  // namespace

int32_t RegCreateKeyA(Hkey key, const char* subKey, Hkey* result) {
  return ::RegCreateKeyA(Sys(key), subKey, reinterpret_cast<HKEY*>(result));
}
int32_t RegOpenKeyExA(Hkey key, const char* subKey, uint32_t options, uint32_t samDesired,
                      Hkey* result) {
  return ::RegOpenKeyExA(Sys(key), subKey, options, samDesired, reinterpret_cast<HKEY*>(result));
}
int32_t RegCloseKey(Hkey key) { return ::RegCloseKey(Sys(key)); }
int32_t RegQueryValueExA(Hkey key, const char* valueName, uint32_t* reserved, uint32_t* type,
                         uint8_t* data, uint32_t* dataSize) {
  // dataSize goes in as the buffer's size in bytes and comes back as the size of the data.
  return ::RegQueryValueExA(Sys(key), valueName, reinterpret_cast<DWORD*>(reserved),
                            reinterpret_cast<DWORD*>(type), data,
                            reinterpret_cast<DWORD*>(dataSize));
}
int32_t RegSetValueExA(Hkey key, const char* valueName, uint32_t reserved, uint32_t type,
                       const uint8_t* data, uint32_t dataSize) {
  return ::RegSetValueExA(Sys(key), valueName, reserved, type, data, dataSize);
}
int32_t RegDeleteValueA(Hkey key, const char* valueName) {
  return ::RegDeleteValueA(Sys(key), valueName);
}
int32_t RegDeleteKeyA(Hkey key, const char* subKey) { return ::RegDeleteKeyA(Sys(key), subKey); }

}  // namespace kestrel::os
