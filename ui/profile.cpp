/*
 * Keeps settings in the registry without holding a handle between calls: each read or write opens
 * the section's key afresh and closes it on the way out. The path comes from root_, so SetRoot has
 * to run before the other members that touch the registry. Failures surface only as the caller's
 * fallback or as false, with no error code passed on.
 */
#include "ui/profile.h"

#include <vector>

#include "platform/registry.h"

namespace kestrel::ui {

namespace {

// Opens (creating when missing) root\section; null on failure.
os::Hkey OpenSection(const std::string& root, const std::string& section) {
  // Two steps, because the section is created relative to the root key. The root handle can be
  // closed before returning, as an open subkey does not depend on it; the caller owns the returned
  // key.
  os::Hkey rootKey = nullptr;
  if (os::RegCreateKeyA(os::HkeyCurrentUser(), root.c_str(), &rootKey) != 0) return nullptr;
  os::Hkey sectionKey = nullptr;
  const std::string subkey = Profile::SubkeyOf(section);
  const int32_t result = os::RegCreateKeyA(rootKey, subkey.c_str(), &sectionKey);
  os::RegCloseKey(rootKey);
  return result == 0 ? sectionKey : nullptr;
}

// Closes the key on every return path of its user; copying is deleted because two owners would
// close one handle twice.
class KeyCloser {
 public:
  explicit KeyCloser(os::Hkey key) : key_(key) {}
  ~KeyCloser() {
    if (key_) os::RegCloseKey(key_);
  }
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;

 private:
  os::Hkey key_;
};

}  // namespace

void Profile::SetRoot(const std::string& company, const std::string& application) {
  root_ = "Software\\" + company + "\\" + application;
}

// Strips one backslash only: "A\\B\\" with single separators becomes "A\\B", which still names a
// nested key.
std::string Profile::SubkeyOf(const std::string& section) {
  if (!section.empty() && section.back() == '\\') return section.substr(0, section.size() - 1);
  return section;
}

std::string Profile::GetString(const std::string& section, const std::string& name,
                               const std::string& fallback) const {
  os::Hkey key = OpenSection(root_, section);
  if (!key) return fallback;
  KeyCloser closer(key);
  // The value is read at whatever size it has, so a long (or tampered) value cannot
  // overrun anything; it may change between the two calls, hence the loop.
  for (int attempt = 0; attempt < 4; ++attempt) {
    uint32_t type = 0;
    uint32_t size = 0;
    if (os::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != 0)
      return fallback;
    if (type != os::kRegSz && type != os::kRegExpandSz) return fallback;
    // The spare byte keeps the buffer non-empty for a value of size 0; with a null data pointer
    // the call would only ask for the size again.
    std::vector<uint8_t> data(size + 1, 0);
    const int32_t result =
        os::RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size);
    // The value grew after its size was taken, so the size is asked for anew; after four such
    // rounds the fallback is returned.
    if (result == os::kErrorMoreData) continue;
    if (result != 0) return fallback;
    if (type != os::kRegSz && type != os::kRegExpandSz) return fallback;
    // Up to the first terminator; a value stored without one ends at its size.
    std::string text(reinterpret_cast<const char*>(data.data()), size);
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
  }
  return fallback;
}

int32_t Profile::GetInt(const std::string& section, const std::string& name,
                        int32_t fallback) const {
  os::Hkey key = OpenSection(root_, section);
  if (!key) return fallback;
  KeyCloser closer(key);
  uint32_t type = 0;
  uint32_t number = 0;
  // The size goes in as the room available, 4 bytes, and comes back as the bytes stored, so the
  // check below also rejects a REG_DWORD of another length.
  uint32_t size = sizeof number;
  if (os::RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<uint8_t*>(&number),
                           &size) != 0)
    return fallback;
  if (type != os::kRegDword || size != sizeof number) return fallback;
  return static_cast<int32_t>(number);
}

bool Profile::WriteString(const std::string& section, const std::string& name,
                          const std::string& text) const {
  os::Hkey key = OpenSection(root_, section);
  if (!key) return false;
  KeyCloser closer(key);
  // The size counts the terminator, so "abc" is stored as 4 bytes and an empty text as 1.
  return os::RegSetValueExA(key, name.c_str(), 0, os::kRegSz,
                            reinterpret_cast<const uint8_t*>(text.c_str()),
                            static_cast<uint32_t>(text.size() + 1)) == 0;
}

bool Profile::WriteInt(const std::string& section, const std::string& name, int32_t number) const {
  os::Hkey key = OpenSection(root_, section);
  if (!key) return false;
  KeyCloser closer(key);
  // The bits are kept, so -1 is stored as 0xFFFFFFFF and GetInt casts it back to -1.
  const uint32_t value = static_cast<uint32_t>(number);
  return os::RegSetValueExA(key, name.c_str(), 0, os::kRegDword,
                            reinterpret_cast<const uint8_t*>(&value), sizeof value) == 0;
}

bool Profile::DeleteSection(const std::string& section) const {
  os::Hkey rootKey = nullptr;
  if (os::RegCreateKeyA(os::HkeyCurrentUser(), root_.c_str(), &rootKey) != 0) return false;
  // Deletion goes through the parent key, so the section is not opened, which would create it; a
  // missing section therefore gives false.
  const bool deleted = os::RegDeleteKeyA(rootKey, SubkeyOf(section).c_str()) == 0;
  os::RegCloseKey(rootKey);
  return deleted;
}

}  // namespace kestrel::ui
