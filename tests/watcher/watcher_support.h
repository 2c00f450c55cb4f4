// What the watcher tests share: a fresh simulated machine with drives, change records
// laid out as the file system delivers them, and looks into a Watcher's queues.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/objects.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sync.h"
#include "watcher/path_hash.h"
#include "watcher/watcher.h"

namespace kestrel::testing {

inline sim::Machine& Machine() { return sim::Machine::Current(); }
inline uint64_t NowMs() { return Machine().kernel().NowMs(); }

inline sim::SimVolume& AddDrive(char letter, int64_t clusters = 8192, int64_t mftZoneStart = 0,
                                int64_t mftZoneEnd = -1) {
  sim::VolumeConfig config;
  config.letter = letter;
  config.totalClusters = clusters;
  config.mftZoneStart = mftZoneStart;
  config.mftZoneEnd = mftZoneEnd;
  return Machine().fileSystem().AddVolume(config);
}

inline std::vector<std::string> IncomingPaths(Watcher& watcher) {
  LockGuard lock(watcher.listLock);
  std::vector<std::string> paths;
  for (const FileRecord& record : watcher.incomingFiles) paths.push_back(record.path);
  return paths;
}

inline std::vector<std::string> ExcludeNames(Watcher& watcher) {
  LockGuard lock(watcher.listLock);
  return {watcher.excludeNames.begin(), watcher.excludeNames.end()};
}

// The map's entries in its order of iteration. Only where the worker cannot be changing
// it: before the threads start, after it ended, or between two of its platform calls
// (one simulated thread runs at a time, and the map calls nothing of the platform).
inline std::vector<FileRecord> PendingRecords(const Watcher& watcher) {
  std::vector<FileRecord> records;
  for (auto position = watcher.pendingFiles.GetStartPosition(); position;) {
    uint32_t key = 0;
    records.push_back(watcher.pendingFiles.GetNextAssoc(position, key));
  }
  return records;
}
inline std::vector<std::string> PendingPaths(const Watcher& watcher) {
  std::vector<std::string> paths;
  for (const FileRecord& record : PendingRecords(watcher)) paths.push_back(record.path);
  return paths;
}

// Takes every count the semaphore holds and says how many there were.
inline int TakeSemaphoreCounts(Watcher& watcher) {
  int counts = 0;
  while (os::WaitForSingleObject(watcher.queueSemaphore.handle(), 0) == os::kWaitObject0) ++counts;
  return counts;
}

// How often `text` occurs in `output`.
inline int Occurrences(const std::string& output, const std::string& text) {
  int n = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
  return n;
}

// One change record as a directory-change read delivers it. The overrides make records
// that do not fit what was received.
struct ChangeRecord {
  uint32_t action = 3;
  std::u16string name;
  int64_t nextEntryOffset = -1;  // -1: the record's own aligned size (0 for the last)
  int64_t fileNameLength = -1;   // -1: the name's size in bytes
};

// Lays the records out in the watcher's change buffer; returns the bytes "received".
// Windows pads each record to `alignment` 4; a system that pads less, or leaves `slack`
// bytes behind each record, puts records off the DWORD boundary.
inline uint32_t FillChangeBuffer(Watcher& watcher, const std::vector<ChangeRecord>& records,
                                 uint32_t alignment = 4, uint32_t slack = 0) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i < records.size(); ++i) {
    const ChangeRecord& r = records[i];
    const uint32_t nameBytes = static_cast<uint32_t>(r.name.size() * 2);
    const uint32_t size = (12 + nameBytes + alignment - 1) / alignment * alignment + slack;
    const bool last = i + 1 == records.size();
    const uint32_t next =
        r.nextEntryOffset >= 0 ? static_cast<uint32_t>(r.nextEntryOffset) : (last ? 0 : size);
    const uint32_t length =
        r.fileNameLength >= 0 ? static_cast<uint32_t>(r.fileNameLength) : nameBytes;
    const size_t at = bytes.size();
    bytes.resize(at + size, 0);
    std::memcpy(&bytes[at], &next, 4);
    std::memcpy(&bytes[at + 4], &r.action, 4);
    std::memcpy(&bytes[at + 8], &length, 4);
    std::memcpy(&bytes[at + 12], r.name.data(), nameBytes);
  }
  if (bytes.size() > sizeof watcher.changeBuffer) {
    ADD_FAILURE() << "change records larger than the buffer";
    return 0;
  }
  std::memset(watcher.changeBuffer, 0xCC, sizeof watcher.changeBuffer);
  std::memcpy(watcher.changeBuffer, bytes.data(), bytes.size());
  return static_cast<uint32_t>(bytes.size());
}

// Writes a file of `fragments` pieces of `pieceLength` clusters the way a program does
// (the change is reported), by leaving only small holes free while it is written. The
// holes lie above `from`; everything else is free again afterwards.
inline void WriteFragmentedFile(sim::SimVolume& volume, const std::string& path, int fragments,
                                int64_t pieceLength, int64_t from) {
  std::vector<std::pair<int64_t, int64_t>> foreign;
  auto take = [&](int64_t start, int64_t end) {
    for (int64_t c = start; c < end;) {
      if (volume.IsInUse(c)) {
        ++c;
        continue;
      }
      int64_t e = c;
      while (e < end && !volume.IsInUse(e)) ++e;
      volume.AllocateClusters(c, e - c);
      foreign.emplace_back(c, e - c);
      c = e;
    }
  };
  // Take everything but the holes.
  int64_t cursor = 0;
  for (int i = 0; i < fragments; ++i) {
    const int64_t hole = from + pieceLength * (2 * i + 1);
    take(cursor, hole);
    cursor = hole + pieceLength;
  }
  take(cursor, volume.totalClusters());
  volume.WriteFile(path, fragments * pieceLength);
  for (auto [start, count] : foreign) volume.FreeClusters(start, count);
}

}  // namespace kestrel::testing
