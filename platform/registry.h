// The registry: keys of the current user's hive, their string and number values.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

using Hkey = struct HkeyTag*;

// HKEY_CURRENT_USER (the value is sign-extended on 64-bit Windows).
inline Hkey HkeyCurrentUser() {
  return reinterpret_cast<Hkey>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001u)));
}

// Value types.
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;

// Access rights for RegOpenKeyExA.
constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyWrite = 0x20006;
constexpr uint32_t kKeyAllAccess = 0xF003F;

// Results the registry calls return (they do not set the last error).
constexpr int32_t kErrorMoreData = 234;
constexpr int32_t kErrorKeyDeleted = 1018;
constexpr int32_t kErrorBadPathname = 161;

// RegCreateKeyA: opens the key, creating it and the keys above it when missing, with
// full access. A null or empty subKey opens `key` itself again.
int32_t RegCreateKeyA(Hkey key, const char* subKey, Hkey* result);
// RegOpenKeyExA: kErrorFileNotFound (2) when the key does not exist. `options` is 0.
int32_t RegOpenKeyExA(Hkey key, const char* subKey, uint32_t options, uint32_t samDesired,
                      Hkey* result);
int32_t RegCloseKey(Hkey key);

// RegQueryValueExA: `reserved` must be null. A null or empty name reads the key's default
// value. With `data` null only *type and *dataSize are filled in; with a buffer smaller
// than the value, kErrorMoreData and *dataSize is the size needed. A REG_SZ reads back
// with the terminator it was stored with (its size counts it).
int32_t RegQueryValueExA(Hkey key, const char* valueName, uint32_t* reserved, uint32_t* type,
                         uint8_t* data, uint32_t* dataSize);
// RegSetValueExA: `reserved` is 0. A REG_SZ's dataSize should count its terminator.
int32_t RegSetValueExA(Hkey key, const char* valueName, uint32_t reserved, uint32_t type,
                       const uint8_t* data, uint32_t dataSize);
int32_t RegDeleteValueA(Hkey key, const char* valueName);
// RegDeleteKeyA: the key must have no subkeys (kErrorAccessDenied otherwise, as on NT).
int32_t RegDeleteKeyA(Hkey key, const char* subKey);

}  // namespace kestrel::os
