// The simulated machine's registry, as tests see it: the current user's hive, which
// outlives the programs that run, plus ways to plant values and make calls fail.
// Paths are relative to HKEY_CURRENT_USER, '\' separated, case-insensitive.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::sim {

struct RegistryValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // A REG_SZ's text without the terminator (the bytes up to the first NUL).
  std::string Text() const;
  // A REG_DWORD's number (0 when the data is shorter than 4 bytes).
  uint32_t Number() const;
  bool operator==(const RegistryValue&) const = default;
};

namespace registry {

// Creates the key (and those above it) when missing and stores the value as given:
// any type, any bytes, so a test can plant an old or tampered registry.
void Plant(const std::string& keyPath, const std::string& name, uint32_t type,
           std::vector<uint8_t> data);
// A REG_SZ with its terminator, and a REG_DWORD.
void PlantString(const std::string& keyPath, const std::string& name, const std::string& text);
void PlantNumber(const std::string& keyPath, const std::string& name, uint32_t number);

std::optional<RegistryValue> Read(const std::string& keyPath, const std::string& name);
bool KeyExists(const std::string& keyPath);
// The values of one key, by name.
std::map<std::string, RegistryValue> Values(const std::string& keyPath);
// The names of a key's subkeys.
std::vector<std::string> Subkeys(const std::string& keyPath);
// Every value of the hive, as "path\name" (lower-cased by nothing: the stored spelling).
std::map<std::string, RegistryValue> Everything();
// Deletes a key and everything below it.
void DeleteTree(const std::string& keyPath);

// Makes calls of function `call` ("RegCreateKeyA", "RegOpenKeyExA", "RegQueryValueExA",
// "RegSetValueExA", "RegDeleteKeyA", "RegDeleteValueA") fail with `error`, for the next
// `times` calls (0: for good). An empty `call` matches every function.
void FailCalls(const std::string& call, int32_t error, int times = 1);
void StopFailing();
// How many calls each function has received.
std::map<std::string, int> CallCounts();

}  // namespace registry
}  // namespace kestrel::sim
