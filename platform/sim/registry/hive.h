// The simulated machine's registry: the current user's hive as a tree of keys, and the
// kernel objects that registry handles refer to.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/sim/registry/registry.h"

namespace kestrel::sim {

struct RegistryKey {
  std::string name;  // as first created
  RegistryKey* parent = nullptr;
  bool deleted = false;
  std::map<std::string, std::shared_ptr<RegistryKey>, CaseInsensitiveLess> subkeys;
  // Values by name; `spelling` keeps the name as first written.
  struct Slot {
    std::string spelling;
    RegistryValue value;
  };
  std::map<std::string, Slot, CaseInsensitiveLess> values;
};

class RegistryKeyObject : public KernelObject {
 public:
  RegistryKeyObject(std::shared_ptr<RegistryKey> key, uint32_t access)
      : key(std::move(key)), access(access) {}
  const char* TypeName() const override { return "registry key"; }
  const std::shared_ptr<RegistryKey> key;
  const uint32_t access;
};

class Registry {
 public:
  Registry();
  RegistryKey& CurrentUser() { return *currentUser_; }
  std::shared_ptr<RegistryKey> CurrentUserShared() { return currentUser_; }

  // The key at `path` below `from` ('\' separated, case-insensitive), or null; with
  // `create`, missing keys are made. `valid` is cleared for a malformed path.
  std::shared_ptr<RegistryKey> Find(const std::shared_ptr<RegistryKey>& from,
                                    const std::string& path, bool create, bool* valid = nullptr);
  void Delete(RegistryKey& key);

  // Test hooks: an error to return instead of running the call.
  std::optional<int32_t> InjectedFailure(const std::string& call);
  struct Failure {
    std::string call;
    int32_t error;
    int remaining;  // 0: for good
  };
  std::vector<Failure> failures;
  std::map<std::string, int> callCounts;

 private:
  std::shared_ptr<RegistryKey> currentUser_;
};

}  // namespace kestrel::sim
