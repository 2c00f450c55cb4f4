// What the two engine targets share: a simulated drive C: with files in pieces (plain,
// compressed, sparse, resident) whose extent or bitmap answers follow the fuzzer's script,
// the engine's own entry points run over every file, and the checks that must hold
// whatever the answers said: every file keeps its data, only the file being worked on
// changes, no cluster belongs to two files, and the searches answer inside the volume.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "defrag/relocation.h"
#include "defrag/volume.h"
#include "fuzz/common/fuzz_check.h"
#include "platform/fsctl.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::fuzz {

constexpr int64_t kClusters = 2048;

// A status an answer may carry: the ones the engine tells apart, or any other.
inline os::NtStatus PickStatus(FuzzedDataProvider& in) {
  static const os::NtStatus kStatuses[] = {os::kStatusSuccess,        os::kStatusBufferOverflow,
                                           os::kStatusEndOfFile,      os::kStatusInvalidParameter,
                                           os::kStatusBufferTooSmall, os::kStatusNotSupported,
                                           os::kStatusPending};
  const uint8_t pick = in.ConsumeIntegralInRange<uint8_t>(0, std::size(kStatuses));
  if (pick < std::size(kStatuses)) return kStatuses[pick];
  return static_cast<os::NtStatus>(in.ConsumeIntegral<uint32_t>());
}

// a + b, wrapping round.
inline int64_t Wrapped(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// A 64-bit number near `near` most of the time, anything now and then.
inline int64_t PickNumber(FuzzedDataProvider& in, int64_t near) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return near;
    case 1:
      return Wrapped(near, in.ConsumeIntegralInRange<int64_t>(-40, 40));
    case 2:
      return in.ConsumeIntegralInRange<int64_t>(-1, kClusters + 64);
    default:
      return in.ConsumeIntegral<int64_t>();
  }
}

class EngineWorld {
 public:
  // `scriptedCode`: the control call whose answers the script gives.
  EngineWorld(FuzzedDataProvider& in, uint32_t scriptedCode) : in_(in) {
    sim::Machine::Reset(1);
    sim::VolumeConfig config;
    config.totalClusters = kClusters;
    if (in.ConsumeBool()) {
      config.mftZoneStart = 100;
      config.mftZoneEnd = 199;
    }
    disk_ = &sim::Machine::Current().fileSystem().AddVolume(config);
    Make("a.dat", {{0, 10, 1000}, {10, 10, 1100}, {20, 10, 1200}});
    Make("b.dat", {{0, 8, 1500}, {8, 8, 1600}});
    Make("c.cmp", {{0, 10, 1700}, {10, 6, -1}, {16, 10, 1720}, {26, 6, -1}},
         sim::FileKind::Compressed);
    Make("d.dat", {{0, 20, 1800}});
    Make("e.spr", {{0, 16, -1}, {16, 16, 1900}}, sim::FileKind::Sparse);
    disk_->CreateResidentFile("r.txt");
    for (const std::string& name : disk_->Files()) {
      contents_[name] = disk_->Content(name);
      extents_[name] = disk_->Extents(name);
    }
    disk_->answerControlCall =
        [this, scriptedCode](
            uint32_t code, const void* input, uint32_t, void* output, uint32_t outputLength,
            uintptr_t& information) -> std::optional<sim::SimVolume::MadeUpAnswer> {
      if (code != scriptedCode || in_.remaining_bytes() == 0) return std::nullopt;
      int64_t requested = 0;
      if (input) std::memcpy(&requested, input, sizeof requested);
      return Answer(requested, static_cast<uint8_t*>(output), outputLength, information);
    };
  }
  virtual ~EngineWorld() = default;

  // Runs the engine over every file, then the searches.
  void Run() {
    Volume volume("C:\\");
    for (const std::string& name : disk_->Files()) {
      current_ = name;
      const std::string path = "C:\\" + name;
      FileInfo info;
      if (RefreshFileInfo(&volume, path, info)) {
        if (MoveFileLower(&volume, info).Process() == 0)
          CompactNonCompressedFragmentedFile(&volume, info).Process();
      }
      volume.GetRuns(path);
      OnlyCurrentChanged();
    }
    current_.clear();
    Searches(volume);
  }

  // What must hold at the end.
  void Check() {
    disk_->answerControlCall = nullptr;
    const std::string consistency = disk_->CheckConsistency();
    FUZZ_CHECK(consistency.empty(), consistency);
    for (const auto& [name, content] : contents_)
      FUZZ_CHECK(disk_->Content(name) == content, name + ": content changed");
  }

 protected:
  // The answer to one scripted call (nullopt: the file system's own).
  virtual std::optional<sim::SimVolume::MadeUpAnswer> Answer(int64_t requested, uint8_t* output,
                                                             uint32_t outputLength,
                                                             uintptr_t& information) = 0;

  // A made-up status, sometimes delivered through a pending call.
  sim::SimVolume::MadeUpAnswer Status() {
    sim::SimVolume::MadeUpAnswer answer;
    answer.status = PickStatus(in_);
    if (answer.status == os::kStatusPending) {
      answer.pending = true;
      answer.status = PickStatus(in_);
    }
    return answer;
  }

  FuzzedDataProvider& in_;
  sim::SimVolume* disk_ = nullptr;
  std::string current_;  // the file the engine works on

 private:
  void Make(const std::string& name, const std::vector<sim::Extent>& extents,
            sim::FileKind kind = sim::FileKind::Plain) {
    disk_->CreateFileWithExtents(name, extents, kind);
  }

  // A file the engine was not working on keeps its place, whatever the answers said.
  void OnlyCurrentChanged() {
    for (auto& [name, extents] : extents_) {
      const std::vector<sim::Extent> now = disk_->Extents(name);
      if (name != current_)
        FUZZ_CHECK(now == extents, name + " moved while the engine worked on " + current_);
      extents = now;
    }
  }

  void Searches(Volume& volume) {
    uint32_t length = 0;
    const int64_t biggest = volume.FindBiggestFreeSpace(length);
    FUZZ_CHECK(biggest == 0 ? length == 0 : biggest >= 2 && length > 0,
               "biggest free space " + std::to_string(biggest) + " +" + std::to_string(length));
    FUZZ_CHECK(biggest == 0 || biggest < volume.totalClusters(),
               "biggest free space at " + std::to_string(biggest));
    // Every free run in order, as the drive-values thread walks them.
    int64_t after = 0;
    for (int walked = 0; walked < 4096; ++walked) {
      uint32_t runLength = 0;
      const int64_t start = volume.FindFreeRun(after, 0, runLength, 0);
      if (start == 0) break;
      FUZZ_CHECK(start > after && start < volume.totalClusters() && runLength > 0,
                 "free run " + std::to_string(start) + " +" + std::to_string(runLength) +
                     " after " + std::to_string(after));
      after = start + runLength;
    }
    uint32_t runLength = 0;
    const uint32_t wanted = in_.ConsumeIntegralInRange<uint32_t>(0, 300);
    const int64_t start = volume.FindFreeRun(0, wanted, runLength, 0);
    FUZZ_CHECK(start == 0 ? runLength == 0 : runLength >= wanted,
               "run of " + std::to_string(wanted) + ": " + std::to_string(start) + " +" +
                   std::to_string(runLength));
  }

  std::map<std::string, sim::FileContent> contents_;
  std::map<std::string, std::vector<sim::Extent>> extents_;
};

}  // namespace kestrel::fuzz
