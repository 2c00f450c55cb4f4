#include "platform/sim/machine.h"

#include <strings.h>

#include "platform/sim/desktop/desktop.h"
#include "platform/sim/filesystem.h"
#include "platform/sim/kernel.h"
#include "platform/sim/process/process_table.h"
#include "platform/sim/registry/hive.h"

namespace kestrel::sim {
namespace {
std::unique_ptr<Machine> current;
}

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

Machine::Machine(uint64_t seed)
    : seed_(seed),
      kernel_(std::make_unique<Kernel>(seed)),
      fileSystem_(std::make_unique<FileSystem>(*this)) {}

Machine::~Machine() {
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
  current.reset();
  current.reset(new Machine(seed));
  return *current;
}

Machine& Machine::Current() {
  if (!current) current.reset(new Machine(1));
  return *current;
}

}  // namespace kestrel::sim
