/*
 * Reads settings below one fixed key of the current user's registry. Each call opens its key
 * through Open and closes it before returning, so a result is what was stored at that moment.
 */
#include "tests/wine-e2e/registry_view.h"

#include "platform/win32/windows_api.h"

namespace kestrel::e2e {

namespace {

const std::string kRoot = "Software\\Ostermark\\Kestrel";

// An empty subkey opens the root key itself. The caller closes a non-null result.
HKEY Open(const std::string& subkey) {
  HKEY key = nullptr;
  const std::string path = subkey.empty() ? kRoot : kRoot + "\\" + subkey;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

}  // namespace

std::optional<std::string> StoredString(const std::string& subkey, const std::string& value) {
  const HKEY key = Open(subkey);
  if (!key) return std::nullopt;
  char data[1024] = {};
  // The byte held back stays zero, so data stored without a terminator still ends. A value over
  // 1023 bytes fails the query and reads as missing.
  DWORD size = sizeof data - 1;
  DWORD type = 0;
  const LONG result =
      RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return std::string(data);
}

std::optional<unsigned long> StoredNumber(const std::string& subkey, const std::string& value) {
  const HKEY key = Open(subkey);
  if (!key) return std::nullopt;
  DWORD number = 0;
  DWORD size = sizeof number;
  DWORD type = 0;
  const LONG result =
      RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
  return number;
}

bool SubkeyExists(const std::string& subkey) {
  const HKEY key = Open(subkey);
  if (key) RegCloseKey(key);
  return key != nullptr;
}

std::vector<std::string> NumberedStrings(const std::string& subkey) {
  std::vector<std::string> values;
  for (int k = 0;; ++k) {
    // A gap ends the list: with "0", "1" and "3" stored, two strings come back.
    const auto value = StoredString(subkey, std::to_string(k));
    if (!value) break;
    values.push_back(*value);
  }
  return values;
}

}  // namespace kestrel::e2e
