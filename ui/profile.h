// The program's settings in the current user's registry: string and number values by
// section and name under HKEY_CURRENT_USER\Software\<company>\<application>\<section>.
// A section that ends in a backslash (a drive root such as "C:\") names the subkey
// without it ("C:"). Reads create the keys they open; writes create them when missing.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::ui {

class Profile {
 public:
  // The settings root, "Software\<company>\<application>" below HKEY_CURRENT_USER.
  void SetRoot(const std::string& company, const std::string& application);

  // The value's text, or `fallback` when the value is missing or not a string.
  std::string GetString(const std::string& section, const std::string& name,
                        const std::string& fallback) const;
  // The value's number, or `fallback` when the value is missing or not a REG_DWORD.
  int32_t GetInt(const std::string& section, const std::string& name, int32_t fallback) const;
  // Whether the value was stored.
  bool WriteString(const std::string& section, const std::string& name,
                   const std::string& text) const;
  bool WriteInt(const std::string& section, const std::string& name, int32_t number) const;
  // Deletes the section's key (it must have no subkeys); whether it went.
  bool DeleteSection(const std::string& section) const;

  // The subkey a section names: without a trailing backslash.
  static std::string SubkeyOf(const std::string& section);

 private:
  std::string root_;
};

}  // namespace kestrel::ui
