// What the platform tests need from the machine they run on beyond the platform interface:
// a folder to create files in. Natively it lies on the simulated C: drive; in the Windows
// builds it is a folder under the user's temporary directory.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::test_support {

// A folder that exists, as a full path ending in '\'.
std::string TestRoot();

// Creates or replaces TestRoot() + name holding `bytes` bytes; returns its full path.
std::string CreateTestFile(const std::string& name, uint32_t bytes);

// Removes TestRoot() + name when it exists: what an earlier run left there (the Windows
// builds' programs share one folder) must not change what a test sees.
void RemoveTestFile(const std::string& name);

// True when the real calls are answered by Wine rather than Windows.
bool RunsUnderWine();

}  // namespace kestrel::test_support
