// The inside of a simulated volume: bitmap, content words, files and directories, the
// file system's own allocator and the work behind the four control calls.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/fsctl.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/cluster_bitmap.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::sim {

// Compressed and sparse files are laid out, and moved, in units of this many clusters.
constexpr int64_t kCompressionUnit = 16;

struct SimFile {
  std::string path;  // relative to the root, as spelt when created or renamed
  FileKind kind = FileKind::Plain;
  std::vector<Extent> extents;  // tile VCN 0 .. Length()-1; empty: resident
  bool openWithoutSharing = false;
  bool accessDenied = false;
  // System times (100 ns since 1601) of its making and of its last write.
  uint64_t creationTime = 0;
  uint64_t lastWriteTime = 0;

  int64_t Length() const {
    return extents.empty() ? 0 : extents.back().vcn + extents.back().length;
  }
  int64_t AllocatedClusters() const;
  bool MovesInUnits() const { return kind != FileKind::Plain; }
};

struct SimVolume::Impl {
  Impl(Machine& machine, const VolumeConfig& config);

  // --- Names. Paths are relative, '\' separated, without empty components; a leading
  // "X:" or "\" is dropped.
  static std::string Normalize(std::string_view path);
  static std::string Parent(const std::string& path);
  static std::string Leaf(const std::string& path);
  std::shared_ptr<SimFile> FindFile(const std::string& normalized) const;
  bool IsDirectory(const std::string& normalized) const;
  SimFile& RequireFile(const std::string& path);
  // The files in the case-insensitive order of their names.
  std::vector<const SimFile*> SortedFiles() const;
  // Every name on the volume, files (with their file) and folders (null), in the
  // case-insensitive order of their paths, kept until the names change. The names within a
  // folder are the run of those that begin with its path, so a search of one folder reads
  // that run rather than every name on the volume (a drive of 100,000 files is listed in
  // the time of reading it once per level).
  struct Name {
    std::string path;
    const SimFile* file;
  };
  const std::vector<Name>& SortedNames() const;
  // Creates the missing parent directories of `normalized` and returns the path spelt
  // with the existing directories' own spelling.
  std::string MakeParents(const std::string& normalized, bool report);
  void Report(const std::string& path, uint32_t action, uint32_t kinds);

  // --- Clusters.
  bool InVolume(int64_t lcn, int64_t count) const {
    return lcn >= 0 && count >= 0 && lcn <= config.totalClusters - count;
  }
  // Marks clusters in use by a file and gives them fresh content words.
  void Claim(int64_t lcn, int64_t count);
  void ReleaseExtents(const std::vector<Extent>& extents);
  void ClaimExtents(const std::vector<Extent>& extents);  // keeps their content words
  // The file system's allocator: `count` clusters for VCNs from `vcn` on, first fit
  // outside the reserved start and the MFT zone, else the lowest free runs in turn.
  // Throws std::runtime_error, changing nothing, when the space is not there.
  std::vector<Extent> Allocate(int64_t vcn, int64_t count);
  // Calls visit(start, length) for each free run outside the MFT zone and reserved start,
  // lowest first, until it returns false.
  void ForEachAllocatableRun(const std::function<bool(int64_t, int64_t)>& visit) const;
  uint64_t ContentAt(int64_t lcn) const {
    return config.storeContent ? content.Get(static_cast<size_t>(lcn)) : 0;
  }

  // --- Shadow copies: clusters `lcn` .. `lcn+count-1` receive data; the blocks kept by the
  // latest snapshot among them are copied first.
  void Written(int64_t lcn, int64_t count, bool byMove);
  int snapshots = 0;
  int64_t clustersPerShadowBlock = 1;
  uint64_t bytesPerShadowCopy = SimVolume::kShadowBlockBytes;
  std::vector<bool> keptBlocks;  // by block: in use at the latest snapshot, not yet copied
  SimVolume::ShadowStorage shadow;

  // --- Control calls; each returns the status and sets `information` (bytes written).
  os::NtStatus GetVolumeData(void* output, uint32_t outputLength, uintptr_t& information) const;
  os::NtStatus GetBitmap(int64_t startLcn, void* output, uint32_t outputLength,
                         uintptr_t& information) const;
  os::NtStatus GetExtents(const SimFile& file, int64_t startVcn, void* output,
                          uint32_t outputLength, uintptr_t& information) const;
  os::NtStatus Move(SimFile& file, int64_t startVcn, int64_t startLcn, int64_t count);

  // --- Injected answers, consumed one call at a time.
  struct StatusInjection {
    os::NtStatus status;
    int remaining;
  };
  struct PendingInjection {
    bool completes;
    int remaining;
  };
  std::map<uint32_t, std::vector<StatusInjection>> injectedStatus;
  std::map<uint32_t, std::vector<PendingInjection>> injectedPending;
  std::optional<int64_t> reportedBitmapClusters;

  Machine& machine;
  VolumeConfig config;
  ClusterBitmap bitmap;
  SparseWords content;  // one word per cluster; empty without storeContent
  uint64_t nextContentWord = 1;
  std::map<int64_t, int64_t> foreign;  // clusters held by other programs: start -> length
  // Looked up by name at every open; SortedFiles() lists them in name order.
  std::unordered_map<std::string, std::shared_ptr<SimFile>, CaseInsensitiveHash,
                     CaseInsensitiveEqual>
      files;
  std::unordered_set<std::string, CaseInsensitiveHash, CaseInsensitiveEqual>
      directories;  // never holds the root ("")
  // Counts every change to the names (files or directories made, removed or renamed), so
  // a look-up kept from before can tell whether it still holds.
  uint64_t namesGeneration = 0;
  mutable std::vector<Name> sortedNames;
  mutable uint64_t sortedNamesGeneration = UINT64_MAX;
  // A deque: a listener may add listeners while it runs, and adding one moves none.
  std::deque<std::function<void(const FileChange&)>> listeners;
  std::vector<std::function<void(int64_t lcn, int64_t count)>> moveListeners;
};

// Joins neighbours of extents[first .. last] (indices clipped to the list) that continue
// each other: both without clusters, or the second starting where the first ends on disk.
void MergeExtents(std::vector<Extent>& extents, size_t first, size_t last);

}  // namespace kestrel::sim
