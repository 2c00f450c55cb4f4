// The platform tests' folder on Windows: kestrel-test under the user's temporary directory,
// written with the standard library's own file streams.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/modules.h"
#include "tests/platform/support.h"

namespace kestrel::test_support {

// Keeps the platform tests' files in a real folder, created on demand whenever its path is asked
// for, and tells Wine from Windows.
std::string TestRoot() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "kestrel-test";
  std::filesystem::create_directories(folder);
  std::string root = folder.string();
  if (root.empty() || root.back() != '\\') root += '\\';
  return root;
}

std::string CreateTestFile(const std::string& name, uint32_t bytes) {
  std::string path = TestRoot() + name;
  // The stream closes when the function returns, so the contents are written out before the caller
  // opens the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(4096, 'k');
  for (uint32_t left = bytes; left > 0;) {
    // The last block may be short: 5000 bytes go out as 4096 and then 904.
    uint32_t n = left < block.size() ? left : static_cast<uint32_t>(block.size());
    out.write(block.data(), n);
    left -= n;
  }
  return path;
}

void RemoveTestFile(const std::string& name) {
  std::error_code ignored;
  // With an error code passed in, a failed removal does not throw.
  std::filesystem::remove(TestRoot() + name, ignored);
}

bool RunsUnderWine() {
  const os::Handle ntdll = os::GetModuleHandleA("ntdll.dll");
  // Wine's ntdll exports this name and Windows' own does not.
  return ntdll != nullptr && os::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kestrel::test_support
