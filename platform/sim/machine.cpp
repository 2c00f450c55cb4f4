#include "platform/sim/machine.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/sim/desktop/desktop.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/process/process_table.h"
#include "platform/sim/registry/hive.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sim/system/task_scheduler.h"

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

// ASCII letters folded to upper case, eight bytes at a time: a byte from 'a' to 'z' loses
// its 0x20 bit, every other byte stays as it is.
uint64_t FoldWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t low7 = word & ~kHigh;
  const uint64_t atLeastA = low7 + (0x80 - 'a') * kOnes;    // high bit set: low7 >= 'a'
  const uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kOnes;  // high bit set: low7 > 'z'
  const uint64_t lower = atLeastA & ~aboveZ & ~word & kHigh;
  return word ^ (lower >> 2);
}

// The word of bytes [at, at + 8) of `name`, zero-padded past its end.
uint64_t WordAt(const std::string& name, size_t at) {
  const char* bytes = name.data() + at;
  const size_t left = name.size() - at;
  uint64_t word = 0;
  if (left >= 8) {
    std::memcpy(&word, bytes, 8);
    return word;
  }
  // The tail in pieces of four, two and one bytes, lowest first.
  int shift = 0;
  if (left & 4) {
    uint32_t four = 0;
    std::memcpy(&four, bytes, 4);
    word = four;
    bytes += 4;
    shift = 32;
  }
  if (left & 2) {
    uint16_t two = 0;
    std::memcpy(&two, bytes, 2);
    word |= uint64_t{two} << shift;
    bytes += 2;
    shift += 16;
  }
  if (left & 1) word |= uint64_t{static_cast<unsigned char>(*bytes)} << shift;
  return word;
}

}  // namespace

size_t CaseInsensitiveHash::operator()(const std::string& name) const {
  uint64_t hash = name.size() * 0x9E3779B97F4A7C15ull;
  // Setting every byte's 0x20 bit makes the two cases of a letter one value; names that
  // differ only in other bytes of that bit share hashes, which is all a hash may do.
  for (size_t at = 0; at < name.size(); at += 8) {
    hash = (hash ^ (WordAt(name, at) | 0x2020202020202020ull)) * 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 29;
  }
  return static_cast<size_t>(hash);
}

bool CaseInsensitiveEqual::operator()(const std::string& a, const std::string& b) const {
  if (a.size() != b.size()) return false;
  // Names are nearly always looked up as they were spelt.
  if (std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  for (size_t at = 0; at < a.size(); at += 8)
    if (FoldWord(WordAt(a, at)) != FoldWord(WordAt(b, at))) return false;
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
  taskScheduler_.reset();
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

void Machine::SetUserToken(UserToken token) {
  administrator = token != UserToken::StandardUser;
  startsElevated = token == UserToken::AdministratorElevated;
}

UserToken Machine::userToken() const {
  if (!administrator) return UserToken::StandardUser;
  return startsElevated || !VistaOrLater() ? UserToken::AdministratorElevated
                                           : UserToken::AdministratorFiltered;
}

TaskScheduler& Machine::taskScheduler() {
  if (!taskScheduler_) taskScheduler_ = std::make_unique<TaskScheduler>();
  return *taskScheduler_;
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

uint64_t Machine::SystemFileTime() {
  constexpr uint64_t kFrom1601To1970 = 116444736000000000ull;
  return (static_cast<uint64_t>(bootTime) * 1000 + kernel().NowMs()) * 10000 + kFrom1601To1970;
}

}  // namespace kestrel::sim
