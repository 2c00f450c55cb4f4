// The program's settings as the registry holds them, read directly, under
// HKEY_CURRENT_USER\Software\Ostermark\Kestrel.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrel::e2e {

// A REG_SZ value of the subkey, or nothing when the key or value is missing (or of
// another type).
std::optional<std::string> StoredString(const std::string& subkey, const std::string& value);
std::optional<unsigned long> StoredNumber(const std::string& subkey, const std::string& value);
bool SubkeyExists(const std::string& subkey);
// The values "0", "1", ... of the subkey up to the first missing one.
std::vector<std::string> NumberedStrings(const std::string& subkey);

}  // namespace kestrel::e2e
