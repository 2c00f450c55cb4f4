// The batch of change records a directory-change read delivers, handed to the listener's
// callback: records, offsets, name lengths and alignment as the fuzzer chooses, and a
// byte count that may disagree with them.
//
// Input: two bytes (little-endian) of the byte count the read reports, then the bytes
// the read delivered into the change buffer.
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/common/fuzz_check.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sync.h"
#include "watcher/watcher.h"

namespace kestrel {
namespace {

constexpr uint32_t kHeaderSize = 12;

int TakeSemaphoreCounts(Watcher& watcher) {
  int n = 0;
  while (os::WaitForSingleObject(watcher.queueSemaphore.handle(), 0) == os::kWaitObject0) ++n;
  return n;
}

}  // namespace
}  // namespace kestrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrel;
  if (size < 2) return 0;
  const uint32_t reported = data[0] | (uint32_t{data[1]} << 8);
  data += 2;
  size -= 2;

  sim::Machine::Reset(1);
  sim::VolumeConfig config;
  config.totalClusters = 1024;
  sim::Machine::Current().fileSystem().AddVolume(config);
  Watcher watcher("C", "");
  std::string exclusion = "RECYCLE";
  watcher.AddExcludeName(exclusion);
  TakeSemaphoreCounts(watcher);  // the count it starts with

  const size_t delivered = size < Watcher::kChangeBufferSize ? size : Watcher::kChangeBufferSize;
  std::memset(watcher.changeBuffer, 0, sizeof watcher.changeBuffer);
  std::memcpy(watcher.changeBuffer, data, delivered);
  // What lies past the reported count was not delivered: reading it is a fault.
  const uint32_t valid =
      reported < Watcher::kChangeBufferSize ? reported : Watcher::kChangeBufferSize;
  ASAN_POISON_MEMORY_REGION(watcher.changeBuffer + valid, Watcher::kChangeBufferSize - valid);
  watcher.callback(reported);
  ASAN_UNPOISON_MEMORY_REGION(watcher.changeBuffer, Watcher::kChangeBufferSize);

  FUZZ_CHECK(sim::Machine::Current().debugOutput.find("Caught exception") == std::string::npos,
             sim::Machine::Current().debugOutput);
  // Each record that woke the worker began at a later offset and had a whole header
  // inside what was delivered.
  const int wakeUps = TakeSemaphoreCounts(watcher);
  const int mostRecords = valid >= kHeaderSize ? static_cast<int>(valid - kHeaderSize + 1) : 0;
  FUZZ_CHECK(wakeUps <= mostRecords, std::to_string(wakeUps) + " wake-ups");
  FUZZ_CHECK(watcher.incomingFiles.size() <= static_cast<size_t>(wakeUps),
             std::to_string(watcher.incomingFiles.size()) + " records queued");
  for (const FileRecord& record : watcher.incomingFiles) {
    const std::string& path = record.path;
    // On the watched drive, a name that fits the narrowing buffer, no zero inside, and not
    // excluded.
    FUZZ_CHECK(path.rfind("C:\\", 0) == 0, path);
    FUZZ_CHECK(path.size() < 3 + Watcher::kNarrowNameBufferSize, path);
    FUZZ_CHECK(path.find('\0') == std::string::npos, path);
    std::string upper = path;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    FUZZ_CHECK(upper.find("RECYCLE") == std::string::npos, path);
  }
  return 0;
}
