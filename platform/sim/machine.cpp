#include "platform/sim/machine.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/sim/desktop/desktop.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/process/process_table.h"
#include "platform/sim/registry/hive.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::sim {
namespace {
// The one place the machine lives. It is never freed: parked threads of earlier machines
// may still hold references into it when the process ends.
alignas(Machine) unsigned char storage[sizeof(Machine)];
enum class Phase { None, Built, TearingDown } phase = Phase::None;

Machine* InStorage() { return std::launder(reinterpret_cast<Machine*>(storage)); }
}  // namespace

Machine* Machine::current_ = nullptr;

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {
unsigned char FoldCase(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - ('a' - 'A')) : u;
}
}  // namespace

size_t CaseInsensitiveHash::operator()(const std::string& name) const {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : name) hash = (hash ^ FoldCase(c)) * 1099511628211ull;
  return static_cast<size_t>(hash);
}

bool CaseInsensitiveEqual::operator()(const std::string& a, const std::string& b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

Machine::Machine(uint64_t seed)
    : seed_(seed),
      kernel_(std::make_unique<Kernel>(seed)),
      fileSystem_(std::make_unique<FileSystem>(*this)) {}

Machine::~Machine() {
  // The program's side first: its windows, processes and settings refer to the kernel's
  // threads and objects and to the drives.
  desktop_.reset();
  processes_.reset();
  registry_.reset();
  // Volumes and open files go before the handle table that refers to them.
  fileSystem_.reset();
  kernel_.reset();
}

Registry& Machine::registry() {
  if (!registry_) registry_ = std::make_unique<Registry>();
  return *registry_;
}

ProcessTable& Machine::processes() {
  if (!processes_) processes_ = std::make_unique<ProcessTable>();
  return *processes_;
}

Desktop& Machine::desktop() {
  if (!desktop_) desktop_ = std::make_unique<Desktop>();
  return *desktop_;
}

Machine& Machine::Reset(uint64_t seed) {
  current_ = nullptr;
  if (phase == Phase::Built) {
    phase = Phase::TearingDown;
    InStorage()->~Machine();
    phase = Phase::None;
  }
  new (storage) Machine(seed);
  phase = Phase::Built;
  current_ = InStorage();
  return *current_;
}

Machine& Machine::NotCurrent() {
  if (phase == Phase::TearingDown) {
    // Something the old machine owns reached for the machine while it was being taken
    // apart: it would see half of it.
    std::fputs("the simulated machine was used while a reset took it apart\n", stderr);
    std::abort();
  }
  return Reset(1);
}

}  // namespace kestrel::sim
