// Every file of a random volume goes through the two strategies as the worker runs them,
// while another program takes and gives back clusters. Nothing may be lost or shared, the
// bitmap must agree with the files, no file may enter the MFT zone, and no file may end up
// in more fragments than it had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "defrag/relocation.h"
#include "defrag/volume.h"
#include "platform/fsctl.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"
#include "tests/property/property_seeds.h"

namespace kestrel {
namespace {

class RandomVolume {
 public:
  explicit RandomVolume(uint64_t seed) : random_(seed) {
    sim::Machine& machine = sim::Machine::Reset(seed);
    sim::VolumeConfig config;
    config.letter = 'C';
    manyExtents_ = seed % 100 == 0;
    config.totalClusters = manyExtents_ ? 40000 : 1024 + Below(3072);
    config.ntfs = Below(10) != 0;
    if (config.ntfs && Below(2)) {
      config.mftZoneStart = 16 + Below(config.totalClusters / 4);
      config.mftZoneEnd = config.mftZoneStart + Below(config.totalClusters / 8);
    }
    disk_ = &machine.fileSystem().AddVolume(config);
    zoneStart_ = config.mftZoneStart;
    zoneEnd_ = config.mftZoneEnd;
    if (!config.ntfs) zoneEnd_ = zoneStart_ - 1;  // FAT keeps no zone
  }

  sim::SimVolume& disk() { return *disk_; }
  bool InZone(int64_t lcn) const { return lcn >= zoneStart_ && lcn <= zoneEnd_; }

  // Files written the way programs write them, interleaved so that they fragment, some
  // deleted again to leave holes; then compressed, sparse and many-extent files.
  void Populate() {
    const int64_t total = disk_->totalClusters();
    std::vector<std::string> written;
    const int steps = 10 + static_cast<int>(Below(30));
    for (int step = 0; step < steps; ++step) {
      try {
        const uint64_t choice = Below(10);
        if (written.empty() || choice < 3) {
          written.push_back("w" + std::to_string(step));
          disk_->WriteFile(written.back(), 1 + Below(total / 40));
        } else if (choice < 9) {
          disk_->ExtendFile(written[Below(written.size())], 1 + Below(total / 60));
        } else {
          const size_t i = Below(written.size());
          disk_->DeleteFile(written[i]);
          written.erase(written.begin() + static_cast<ptrdiff_t>(i));
        }
      } catch (const std::runtime_error&) {
        break;  // the volume is full
      }
    }
    for (uint64_t i = Below(4); i > 0; --i) MakeUnitFile("z" + std::to_string(i), true);
    for (uint64_t i = Below(4); i > 0; --i) MakeUnitFile("s" + std::to_string(i), false);
    MakeScatteredFile("many", manyExtents_ ? 8300 : 20 + Below(200));
  }

  // Another program: now and then it takes clusters (sometimes exactly where a move is
  // about to go) or gives back some it took.
  void StartInterfering() {
    disk_->beforeControlCall = [this](uint32_t code, const void* input) {
      if (code == os::kFsctlMoveFile && Below(6) == 0) {
        os::MoveFileData move;
        std::memcpy(&move, input, sizeof move);
        TakeIfFree(move.StartingLcn +
                       static_cast<int64_t>(Below(std::max<uint32_t>(move.ClusterCount, 1))),
                   1 + Below(3));
      } else if (Below(12) == 0) {
        TakeIfFree(static_cast<int64_t>(Below(disk_->totalClusters())), 1 + Below(8));
      } else if (!taken_.empty() && Below(12) == 0) {
        const size_t i = Below(taken_.size());
        disk_->FreeClusters(taken_[i].first, taken_[i].second);
        taken_.erase(taken_.begin() + static_cast<ptrdiff_t>(i));
      }
    };
  }

 private:
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : random_() % n; }

  bool Free(int64_t lcn, int64_t length) const {
    if (lcn < 0 || lcn + length > disk_->totalClusters()) return false;
    for (int64_t i = lcn; i < lcn + length; ++i)
      if (disk_->IsInUse(i) || InZone(i)) return false;
    return true;
  }

  // A free place for `length` clusters outside the MFT zone, or -1.
  int64_t Spot(int64_t length) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      const int64_t lcn = static_cast<int64_t>(Below(disk_->totalClusters()));
      if (Free(lcn, length)) return lcn;
    }
    return -1;
  }

  void TakeIfFree(int64_t lcn, uint64_t length) {
    const auto n = static_cast<int64_t>(length);
    if (!Free(lcn, n) && !(lcn >= 0 && lcn + n <= disk_->totalClusters() && InZoneOnly(lcn, n)))
      return;
    disk_->AllocateClusters(lcn, n);
    taken_.push_back({lcn, n});
  }
  bool InZoneOnly(int64_t lcn, int64_t length) const {
    for (int64_t i = lcn; i < lcn + length; ++i)
      if (disk_->IsInUse(i)) return false;
    return true;
  }

  // Compressed: each 16-cluster unit holds 1..16 clusters on disk, the rest virtual.
  // Sparse: each unit is a hole or wholly on disk. Units lie back to back now and then.
  void MakeUnitFile(const std::string& name, bool compressed) {
    std::vector<sim::Extent> extents;
    int64_t vcn = 0;
    int64_t next = -1;  // where a back-to-back unit would go
    const uint64_t units = 1 + Below(6);
    for (uint64_t u = 0; u < units; ++u) {
      const int64_t unitLength = (u + 1 == units && Below(2)) ? 1 + Below(16) : 16;
      int64_t onDisk = compressed ? 1 + Below(unitLength) : (Below(3) ? unitLength : 0);
      if (!compressed && u == 0 && Below(2)) onDisk = 0;  // a leading hole
      if (onDisk > 0) {
        int64_t lcn = next >= 0 && Below(2) && Free(next, onDisk) ? next : Spot(onDisk);
        if (lcn < 0) return;  // no room: no file
        extents.push_back({vcn, onDisk, lcn});
        // Claim now so that later units do not pick the same clusters.
        disk_->AllocateClusters(lcn, onDisk);
        next = lcn + onDisk;
      }
      if (onDisk < unitLength) extents.push_back({vcn + onDisk, unitLength - onDisk, -1});
      vcn += unitLength;
    }
    ReleaseAndCreate(name, extents, compressed ? sim::FileKind::Compressed : sim::FileKind::Sparse);
  }

  // A plain file of many short extents, mostly apart, sometimes touching.
  void MakeScatteredFile(const std::string& name, uint64_t pieces) {
    std::vector<sim::Extent> extents;
    int64_t vcn = 0;
    int64_t next = 16 + static_cast<int64_t>(Below(100));
    for (uint64_t i = 0; i < pieces; ++i) {
      const int64_t length = manyExtents_ ? 1 : 1 + static_cast<int64_t>(Below(4));
      int64_t lcn = next;
      while (lcn + length <= disk_->totalClusters() && !Free(lcn, length)) ++lcn;
      if (lcn + length > disk_->totalClusters()) break;
      extents.push_back({vcn, length, lcn});
      disk_->AllocateClusters(lcn, length);
      vcn += length;
      next = lcn + length + (Below(4) ? 1 + static_cast<int64_t>(Below(3)) : 0);
    }
    if (!extents.empty()) ReleaseAndCreate(name, extents, sim::FileKind::Plain);
  }

  void ReleaseAndCreate(const std::string& name, const std::vector<sim::Extent>& extents,
                        sim::FileKind kind) {
    for (const sim::Extent& e : extents)
      if (e.lcn >= 0) disk_->FreeClusters(e.lcn, e.length);
    disk_->CreateFileWithExtents(name, extents, kind);
  }

  std::mt19937_64 random_;
  sim::SimVolume* disk_ = nullptr;
  bool manyExtents_ = false;
  int64_t zoneStart_ = 0, zoneEnd_ = -1;
  std::vector<std::pair<int64_t, int64_t>> taken_;
};

int32_t Fragments(const std::vector<sim::Extent>& extents) {
  int32_t fragments = 0;
  int64_t expected = -2;
  for (const sim::Extent& e : extents) {
    if (e.lcn < 0) continue;
    if (e.lcn != expected) ++fragments;
    expected = e.lcn + e.length;
  }
  return fragments;
}

// Runs one seed; returns the problems found (empty when sound).
std::string RunSeed(uint64_t seed) {
  RandomVolume world(seed);
  world.Populate();
  sim::SimVolume& disk = world.disk();

  std::map<std::string, sim::FileContent> contents;
  std::map<std::string, int32_t> fragmentsBefore;
  for (const std::string& name : disk.Files()) {
    contents[name] = disk.Content(name);
    fragmentsBefore[name] = Fragments(disk.Extents(name));
  }

  world.StartInterfering();
  Volume volume("C:\\");
  for (const auto& [name, content] : contents) {
    FileInfo info;
    if (!RefreshFileInfo(&volume, "C:\\" + name, info)) continue;
    if (MoveFileLower(&volume, info).Process() == 0)
      CompactNonCompressedFragmentedFile(&volume, info).Process();
  }
  disk.beforeControlCall = nullptr;

  std::ostringstream problems;
  const std::string consistency = disk.CheckConsistency();
  if (!consistency.empty()) problems << "inconsistent volume:\n" << consistency;
  for (const auto& [name, content] : contents) {
    if (disk.Content(name) != content) problems << name << ": content changed\n";
    const std::vector<sim::Extent> extents = disk.Extents(name);
    for (const sim::Extent& e : extents)
      if (e.lcn >= 0)
        for (int64_t lcn = e.lcn; lcn < e.lcn + e.length; ++lcn)
          if (world.InZone(lcn)) {
            problems << name << ": cluster " << lcn << " in the MFT zone\n";
            break;
          }
    if (Fragments(extents) > fragmentsBefore[name])
      problems << name << ": " << fragmentsBefore[name] << " fragments became "
               << Fragments(extents) << "\n";
  }
  return problems.str();
}

TEST(DefragProperty, FilesSurviveDefragmentationUnchanged) {
  testing::RunPropertySeeds([](uint64_t seed) { return RunSeed(seed); });
}

}  // namespace
}  // namespace kestrel
