// The registry calls of the simulated machine, on the current user's hive.
#include <cstring>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/sim/registry/hive.h"

namespace kestrel::os {
namespace {

// Implements the registry calls programs make and the functions tests use to plant, read and
// delete keys, both on the same tree. A program's call first asks for an injected failure, except
// when closing a key, then turns its handle into a key through Resolve and works on that key's
// maps. The test functions go to the tree by path through KeyAt, so they need no handles and meet
// neither access checks nor injected failures.
sim::Kernel& K() { return sim::Machine::Current().kernel(); }
sim::Registry& R() { return sim::Machine::Current().registry(); }

constexpr int32_t kErrorInvalidHandleResult = static_cast<int32_t>(kErrorInvalidHandle);
constexpr int32_t kErrorInvalidParameterResult = static_cast<int32_t>(kErrorInvalidParameter);

struct Resolved {
  std::shared_ptr<sim::RegistryKey> key;
  uint32_t access = kKeyAllAccess;
  int32_t error = kErrorSuccess;
};

// The predefined key has no kernel object and is answered first, with full access. For other
// handles, a key deleted since it was opened gives an error, although the handle itself still
// exists. Callers must test `error` before using `key`.
Resolved Resolve(Hkey handle) {
  Resolved r;
  if (handle == HkeyCurrentUser()) {
    r.key = R().CurrentUserShared();
    return r;
  }
  auto object = K().LookupAs<sim::RegistryKeyObject>(reinterpret_cast<Handle>(handle));
  if (!object) {
    r.error = kErrorInvalidHandleResult;
    return r;
  }
  if (object->key->deleted) {
    r.error = kErrorKeyDeleted;
    return r;
  }
  r.key = object->key;
  r.access = object->access;
  return r;
}

Hkey NewHandle(const std::shared_ptr<sim::RegistryKey>& key, uint32_t access) {
  return reinterpret_cast<Hkey>(K().Insert(std::make_shared<sim::RegistryKeyObject>(key, access)));
}

// A null name and an empty one both mean the key's unnamed value.
std::string NameOf(const char* name) { return name ? name : ""; }

}  // namespace

int32_t RegCreateKeyA(Hkey key, const char* subKey, Hkey* result) {
  K().PreemptionPoint();
  if (auto e = R().InjectedFailure("RegCreateKeyA")) return *e;
  if (result == nullptr) return kErrorInvalidParameterResult;
  Resolved from = Resolve(key);
  if (from.error) return from.error;
  if (subKey == nullptr || *subKey == '\0') {
    // The key itself; a predefined key comes back as it is.
    *result = key == HkeyCurrentUser() ? key : NewHandle(from.key, kKeyAllAccess);
    return kErrorSuccess;
  }
  bool valid = true;
  // The whole path is split before a key is made, so a malformed path leaves nothing half created.
  auto found = R().Find(from.key, subKey, true, &valid);
  if (!valid) return kErrorBadPathname;
  *result = NewHandle(found, kKeyAllAccess);
  return kErrorSuccess;
}

int32_t RegOpenKeyExA(Hkey key, const char* subKey, uint32_t options, uint32_t samDesired,
                      Hkey* result) {
  K().PreemptionPoint();
  // An injected failure clears the result too, as the failures further down do, so the caller
  // never finds an old handle there.
  if (auto e = R().InjectedFailure("RegOpenKeyExA")) {
    if (result) *result = nullptr;
    return *e;
  }
  if (result == nullptr) return kErrorInvalidParameterResult;
  *result = nullptr;
  (void)options;
  Resolved from = Resolve(key);
  if (from.error) return from.error;
  bool valid = true;
  auto found =
      (subKey == nullptr || *subKey == '\0') ? from.key : R().Find(from.key, subKey, false, &valid);
  // Find returns null both for a malformed path and for a missing key; `valid` tells them apart
  // and so must be tested first.
  if (!valid) return kErrorBadPathname;
  if (!found) return static_cast<int32_t>(kErrorFileNotFound);
  *result = NewHandle(found, samDesired);
  return kErrorSuccess;
}

int32_t RegCloseKey(Hkey key) {
  K().PreemptionPoint();
  if (key == HkeyCurrentUser()) return kErrorSuccess;
  // The type is checked before closing, so a handle to some other kind of object is refused and
  // stays open.
  if (!K().LookupAs<sim::RegistryKeyObject>(reinterpret_cast<Handle>(key)))
    return kErrorInvalidHandleResult;
  K().Close(reinterpret_cast<Handle>(key));
  return kErrorSuccess;
}

int32_t RegQueryValueExA(Hkey key, const char* valueName, uint32_t* reserved, uint32_t* type,
                         uint8_t* data, uint32_t* dataSize) {
  K().PreemptionPoint();
  if (auto e = R().InjectedFailure("RegQueryValueExA")) return *e;
  // A buffer needs a size to go with it, but a size without a buffer is a valid way to ask how
  // much room the value takes.
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr))
    return kErrorInvalidParameterResult;
  Resolved k = Resolve(key);
  if (k.error) return k.error;
  if ((k.access & kKeyQueryValue) == 0) return static_cast<int32_t>(kErrorAccessDenied);
  auto it = k.key->values.find(NameOf(valueName));
  if (it == k.key->values.end()) return static_cast<int32_t>(kErrorFileNotFound);
  const sim::RegistryValue& value = it->second.value;
  if (type) *type = value.type;
  uint32_t size = static_cast<uint32_t>(value.data.size());
  if (data != nullptr) {
    // For a value of 6 bytes and a buffer of 4, the size is set to 6 and the buffer is left
    // untouched, so the caller can try again with enough room. The type has already been written
    // by then.
    if (*dataSize < size) {
      *dataSize = size;
      return kErrorMoreData;
    }
    if (size) std::memcpy(data, value.data.data(), size);
  }
  if (dataSize) *dataSize = size;
  return kErrorSuccess;
}

int32_t RegSetValueExA(Hkey key, const char* valueName, uint32_t reserved, uint32_t type,
                       const uint8_t* data, uint32_t dataSize) {
  K().PreemptionPoint();
  if (auto e = R().InjectedFailure("RegSetValueExA")) return *e;
  (void)reserved;
  // Null data is accepted with size 0, which stores an empty value.
  if (data == nullptr && dataSize != 0) return static_cast<int32_t>(998);  // ERROR_NOACCESS
  Resolved k = Resolve(key);
  if (k.error) return k.error;
  if ((k.access & kKeySetValue) == 0) return static_cast<int32_t>(kErrorAccessDenied);
  std::string name = NameOf(valueName);
  // Creates the value when it is missing. Names compare without regard to case, so writing "SIZE"
  // after "Size" changes the same value and keeps the spelling "Size".
  auto& slot = k.key->values[name];
  if (slot.spelling.empty()) slot.spelling = name;
  slot.value.type = type;
  slot.value.data.assign(data, data + dataSize);
  return kErrorSuccess;
}

int32_t RegDeleteValueA(Hkey key, const char* valueName) {
  K().PreemptionPoint();
  if (auto e = R().InjectedFailure("RegDeleteValueA")) return *e;
  Resolved k = Resolve(key);
  if (k.error) return k.error;
  if ((k.access & kKeySetValue) == 0) return static_cast<int32_t>(kErrorAccessDenied);
  // The number of erased entries tells whether the value existed; 0 becomes the file-not-found
  // error.
  if (k.key->values.erase(NameOf(valueName)) == 0) return static_cast<int32_t>(kErrorFileNotFound);
  return kErrorSuccess;
}

int32_t RegDeleteKeyA(Hkey key, const char* subKey) {
  K().PreemptionPoint();
  if (auto e = R().InjectedFailure("RegDeleteKeyA")) return *e;
  if (subKey == nullptr) return kErrorInvalidParameterResult;
  Resolved from = Resolve(key);
  if (from.error) return from.error;
  bool valid = true;
  // An empty name means the key the handle refers to, which is then deleted itself.
  auto found = *subKey == '\0' ? from.key : R().Find(from.key, subKey, false, &valid);
  if (!valid) return kErrorBadPathname;
  if (!found) return static_cast<int32_t>(kErrorFileNotFound);
  // NT deletes only a key without subkeys; the hive's root cannot go.
  if (!found->subkeys.empty() || found->parent == nullptr)
    return static_cast<int32_t>(kErrorAccessDenied);
  R().Delete(*found);
  return kErrorSuccess;
}

}  // namespace kestrel::os

namespace kestrel::sim::registry {
namespace {

sim::Registry& R() { return sim::Machine::Current().registry(); }

// Trailing separators are dropped, so a path made only of them means the root. The result is null
// for a malformed path and, without `create`, for a missing key.
std::shared_ptr<RegistryKey> KeyAt(const std::string& path, bool create) {
  if (path.empty()) return R().CurrentUserShared();
  std::string p = path;
  while (!p.empty() && p.back() == '\\') p.pop_back();
  return R().Find(R().CurrentUserShared(), p, create);
}

// Walks the tree depth first and joins the stored spellings. Value "Size" in key "Software\App" is
// listed as "Software\App\Size", and a value of the root gets no leading separator.
void Collect(const RegistryKey& key, const std::string& path,
             std::map<std::string, RegistryValue>* out) {
  for (const auto& [name, slot] : key.values)
    (*out)[(path.empty() ? "" : path + "\\") + slot.spelling] = slot.value;
  for (const auto& [name, sub] : key.subkeys)
    Collect(*sub, (path.empty() ? "" : path + "\\") + sub->name, out);
}

}  // namespace

void Plant(const std::string& keyPath, const std::string& name, uint32_t type,
           std::vector<uint8_t> data) {
  auto key = KeyAt(keyPath, true);
  // With `create` set, only a malformed path gives null here.
  if (!key) throw std::invalid_argument("malformed registry path " + keyPath);
  auto& slot = key->values[name];
  if (slot.spelling.empty()) slot.spelling = name;
  slot.value.type = type;
  slot.value.data = std::move(data);
}

void PlantString(const std::string& keyPath, const std::string& name, const std::string& text) {
  std::vector<uint8_t> data(text.begin(), text.end());
  // "ab" is stored as three bytes, the last one 0.
  data.push_back(0);
  Plant(keyPath, name, os::kRegSz, std::move(data));
}

void PlantNumber(const std::string& keyPath, const std::string& name, uint32_t number) {
  std::vector<uint8_t> data(4);
  // The bytes are in the machine's own order, as RegistryValue::Number reads them.
  std::memcpy(data.data(), &number, 4);
  Plant(keyPath, name, os::kRegDword, std::move(data));
}

// Gives a copy, so later writes do not change it. A missing key and a missing value look alike;
// KeyExists tells them apart.
std::optional<RegistryValue> Read(const std::string& keyPath, const std::string& name) {
  auto key = KeyAt(keyPath, false);
  if (!key) return std::nullopt;
  auto it = key->values.find(name);
  if (it == key->values.end()) return std::nullopt;
  return it->second.value;
}

bool KeyExists(const std::string& keyPath) { return KeyAt(keyPath, false) != nullptr; }

// A missing key gives an empty map, just as a key without values does.
std::map<std::string, RegistryValue> Values(const std::string& keyPath) {
  std::map<std::string, RegistryValue> out;
  if (auto key = KeyAt(keyPath, false))
    for (const auto& [name, slot] : key->values) out[slot.spelling] = slot.value;
  return out;
}

std::vector<std::string> Subkeys(const std::string& keyPath) {
  std::vector<std::string> out;
  if (auto key = KeyAt(keyPath, false))
    for (const auto& [name, sub] : key->subkeys) out.push_back(sub->name);
  return out;
}

std::map<std::string, RegistryValue> Everything() {
  std::map<std::string, RegistryValue> out;
  Collect(R().CurrentUser(), "", &out);
  return out;
}

void DeleteTree(const std::string& keyPath) {
  auto key = KeyAt(keyPath, false);
  // The root has no parent and is left alone. Unlike RegDeleteKeyA, this takes a key's subkeys
  // along.
  if (key && key->parent) R().Delete(*key);
}

void FailCalls(const std::string& call, int32_t error, int times) {
  // Entries are tried in the order they were added, so an earlier one that matches is used up
  // before a later one takes effect.
  R().failures.push_back({call, error, times});
}

// Drops the planned failures but leaves the call counts.
void StopFailing() { R().failures.clear(); }

// Calls that were made to fail are counted as well.
std::map<std::string, int> CallCounts() { return R().callCounts; }

}  // namespace kestrel::sim::registry
