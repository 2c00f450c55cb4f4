// A fresh simulated machine with one NTFS volume C: and helpers to lay out its clusters.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "defrag/volume.h"
#include "platform/fsctl.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel {

class EngineTest : public ::testing::Test {
 protected:
  // Builds the machine and drive C: with `config` (letter forced to C).
  sim::SimVolume& MakeVolume(sim::VolumeConfig config = {}) {
    sim::Machine::Reset(1);
    config.letter = 'C';
    disk_ = &machine().fileSystem().AddVolume(config);
    return *disk_;
  }
  void SetUp() override { MakeVolume(); }

  sim::Machine& machine() { return sim::Machine::Current(); }
  sim::SimVolume& disk() { return *disk_; }
  std::string& out() { return machine().standardOutput; }
  std::string& debug() { return machine().debugOutput; }
  uint64_t nowMs() { return machine().kernel().NowMs(); }
  int calls(uint32_t code) { return disk_->controlCallCounts[code]; }

  // Fills the volume (after the boot clusters) with another program's clusters, then
  // frees the given runs {lcn, length}: a volume whose only free space is those runs.
  void LeaveFree(const std::vector<std::pair<int64_t, int64_t>>& runs) {
    const int64_t reserved = disk_->config().reservedAtStart;
    disk_->AllocateClusters(reserved, disk_->totalClusters() - reserved);
    for (const auto& [lcn, length] : runs) disk_->FreeClusters(lcn, length);
  }

  // A plain file of consecutive fragments {lcn, length} in VCN order.
  void MakeFile(const std::string& path, const std::vector<std::pair<int64_t, int64_t>>& pieces,
                sim::FileKind kind = sim::FileKind::Plain) {
    std::vector<sim::Extent> extents;
    int64_t vcn = 0;
    for (const auto& [lcn, length] : pieces) {
      extents.push_back({vcn, length, lcn});
      vcn += length;
    }
    disk_->CreateFileWithExtents(path, extents, kind);
  }

  // A clean slate for the channels, after the set-up's own output.
  void ClearChannels() {
    out().clear();
    debug().clear();
  }

 private:
  sim::SimVolume* disk_ = nullptr;
};

}  // namespace kestrel
