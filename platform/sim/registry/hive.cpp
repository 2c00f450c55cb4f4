/*
 * Implements the registry tree: path lookup with optional creation, deletion, decoding of stored
 * bytes and planned failures. Parents own their subkeys, while the pointer back to the parent is a
 * plain one that Delete clears.
 */
#include "platform/sim/registry/hive.h"

#include <cstring>

namespace kestrel::sim {
namespace {

// Splits "A\B\C"; an empty part (leading, doubled separators) makes the path malformed.
// One trailing separator is accepted, as Windows does.
bool SplitPath(const std::string& path, std::vector<std::string>* parts) {
  size_t start = 0;
  // "A\B\" gives A and B, as the start then equals the length. An empty path gives no parts, so
  // Find returns the key it started from.
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end == start) return false;
    parts->push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string RegistryValue::Text() const {
  const char* begin = reinterpret_cast<const char*>(data.data());
  size_t n = 0;
  while (n < data.size() && begin[n] != '\0') ++n;
  return std::string(begin, n);
}

uint32_t RegistryValue::Number() const {
  if (data.size() < 4) return 0;
  uint32_t v;
  std::memcpy(&v, data.data(), 4);
  return v;
}

Registry::Registry() : currentUser_(std::make_shared<RegistryKey>()) {
  currentUser_->name = "HKEY_CURRENT_USER";
  Find(currentUser_, "Software", true);
}

std::shared_ptr<RegistryKey> Registry::Find(const std::shared_ptr<RegistryKey>& from,
                                            const std::string& path, bool create, bool* valid) {
  std::vector<std::string> parts;
  bool ok = SplitPath(path, &parts);
  if (valid) *valid = ok;
  if (!ok) return nullptr;
  std::shared_ptr<RegistryKey> key = from;
  for (const std::string& part : parts) {
    auto it = key->subkeys.find(part);
    if (it == key->subkeys.end()) {
      if (!create) return nullptr;
      auto made = std::make_shared<RegistryKey>();
      made->name = part;
      made->parent = key.get();
      it = key->subkeys.emplace(part, std::move(made)).first;
    }
    key = it->second;
  }
  return key;
}

void Registry::Delete(RegistryKey& key) {
  // The subkeys are moved out and their parent pointers cleared first, so that the recursive calls
  // do not erase from the map being walked.
  auto subkeys = std::move(key.subkeys);
  key.subkeys.clear();
  for (auto& [name, sub] : subkeys) {
    sub->parent = nullptr;
    Delete(*sub);
  }
  // Open handles can keep the key alive after it leaves the tree; this mark lets calls through
  // them be refused.
  key.deleted = true;
  if (key.parent) {
    RegistryKey* parent = key.parent;
    key.parent = nullptr;
    parent->subkeys.erase(key.name);
  }
}

std::optional<int32_t> Registry::InjectedFailure(const std::string& call) {
  ++callCounts[call];
  for (auto it = failures.begin(); it != failures.end(); ++it) {
    if (!it->call.empty() && it->call != call) continue;
    int32_t error = it->error;
    // A count of 2 fails two calls and is then removed; 0 is never counted down. The error is
    // copied first because erasing ends the entry's life.
    if (it->remaining > 0 && --it->remaining == 0) failures.erase(it);
    return error;
  }
  return std::nullopt;
}

}  // namespace kestrel::sim
