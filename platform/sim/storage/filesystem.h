// The simulated drives, NTFS (and FAT) volumes and their files.
//
// A volume is a row of clusters with an allocation bitmap; each cluster holds one 64-bit
// content word, so a test can check that moving a file never changes its data. A file is
// a list of extents in VCN order; an extent with lcn == -1 has no clusters on disk
// (a sparse hole, or the compressed-away part of a 16-cluster compression unit).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace kestrel::sim {

class Machine;

struct Extent {
  int64_t vcn = 0;
  int64_t length = 0;
  int64_t lcn = -1;  // -1: no clusters
  bool operator==(const Extent&) const = default;
};

struct VolumeConfig {
  char letter = 'C';
  int64_t totalClusters = 1 << 16;
  uint32_t bytesPerCluster = 4096;
  // The MFT zone, both ends included; the file system's own allocator keeps out of it
  // but the bitmap shows it free. mftZoneEnd < mftZoneStart: no zone.
  int64_t mftZoneStart = 0;
  int64_t mftZoneEnd = -1;
  // false: a FAT volume, which opens as a device but has no NTFS volume data.
  bool ntfs = true;
  // false: clusters carry no content words (for very large volumes).
  bool storeContent = true;
  // The size FindFirstFileA reports for "X:\$bitmap"; unset: the true size
  // (totalClusters / 8 rounded up). It may underestimate the bitmap.
  std::optional<uint32_t> bitmapFileSize = std::nullopt;
  // Clusters 0 .. reservedAtStart-1 are in use by the file system itself (boot sector).
  int64_t reservedAtStart = 16;
};

enum class FileKind { Plain, Compressed, Sparse };

// One change the file system reports to directory-change readers.
struct FileChange {
  std::string relativePath;  // relative to the volume's root, '\' separated
  uint32_t action = 0;       // FILE_ACTION_*
  uint32_t kinds = 0;        // FILE_NOTIFY_CHANGE_* bits this change matches
};

// A file's data as tests see it: one content word per VCN (0 for clusters without
// storage), in VCN order.
using FileContent = std::vector<uint64_t>;

struct SimFile;

class SimVolume {
 public:
  SimVolume(Machine& machine, const VolumeConfig& config);
  ~SimVolume();
  SimVolume(const SimVolume&) = delete;
  SimVolume& operator=(const SimVolume&) = delete;

  const VolumeConfig& config() const;
  char letter() const;
  int64_t totalClusters() const;

  // --- Files with a layout chosen by the test. Paths are relative to the root, such as
  // "dir\\file.txt" (case-insensitive; parent directories are created as needed).
  // Extents must tile VCN 0 .. length-1 and their clusters must be free; each
  // allocated cluster gets a fresh content word.
  void CreateFileWithExtents(const std::string& path, const std::vector<Extent>& extents,
                             FileKind kind = FileKind::Plain);
  // A file whose data lives in its MFT record (no clusters; the extent query answers
  // the end-of-file status). Also what an empty file is.
  void CreateResidentFile(const std::string& path);
  void CreateDirectory(const std::string& path);

  // --- Files written the way programs write them: the file system allocates clusters
  // itself (first free run that fits, outside the MFT zone; when none fits, the lowest
  // free runs in turn, splitting the data). Each call reports its change.
  void WriteFile(const std::string& path, int64_t clusters);  // create or replace
  void ExtendFile(const std::string& path, int64_t moreClusters);
  void TruncateFile(const std::string& path, int64_t clusters);
  void DeleteFile(const std::string& path);
  void RenameFile(const std::string& from, const std::string& to);

  // --- Another program holding clusters (not belonging to any file).
  void AllocateClusters(int64_t lcn, int64_t count);
  void FreeClusters(int64_t lcn, int64_t count);

  // --- File states.
  // Stamps a file's last write (100 ns since 1601), as a program that unpacks or copies
  // files keeps the time they had.
  void SetLastWriteTime(const std::string& path, uint64_t fileTime);
  void SetOpenWithoutSharing(const std::string& path, bool held);  // opens fail with 32
  void SetAccessDenied(const std::string& path, bool denied);      // opens fail with 5

  // --- Inspection.
  bool Exists(const std::string& path) const;
  std::vector<Extent> Extents(const std::string& path) const;
  FileContent Content(const std::string& path) const;
  std::vector<std::string> Files() const;  // every file (not directory), relative paths
  // Calls visit(path, extents) for every file, in no particular order, copying neither.
  void ForEachFile(const std::function<void(const std::string& path,
                                            const std::vector<Extent>& extents)>& visit) const;
  // Whether the clusters of `extents` (holes reading as 0) hold exactly `words`.
  bool Holds(const std::vector<Extent>& extents, const FileContent& words) const;
  bool IsInUse(int64_t lcn) const;
  // The content word cluster `lcn` holds (0 on a volume without content words).
  uint64_t ContentAt(int64_t lcn) const;
  int64_t FreeClusterCount() const;
  // Empty when the volume is sound: every allocated cluster belongs to exactly one file
  // or to the reserved and foreign allocations, and the bitmap agrees with the extents.
  std::string CheckConsistency() const;

  // --- Fault injection for the control calls.
  // The next `times` calls with this control code answer `status` without acting.
  void InjectStatus(uint32_t controlCode, os::NtStatus status, int times = 1);
  // The next `times` calls with this code return STATUS_PENDING; the real status goes to
  // the IO_STATUS_BLOCK. With completes == false the handle is never signalled.
  void InjectPending(uint32_t controlCode, bool completes = true, int times = 1);
  // From now on the bitmap call reports this many clusters from cluster 0 in its answer's
  // header, whatever the volume has (a file system whose answers disagree); unset: the
  // volume's own count. The bits it copies are the volume's own either way.
  void ReportBitmapClusters(std::optional<int64_t> clusters);
  // Runs before every control call is carried out (for example, another program taking
  // the clusters that a move is about to target).
  std::function<void(uint32_t controlCode, const void* input)> beforeControlCall;
  // Answers a control call in the file system's place (a made-up extent or bitmap answer,
  // say): fills `output` (at most `outputLength` bytes) and `information` and gives the
  // status; nullopt lets the file system answer. With `pending` the call returns
  // STATUS_PENDING and the status goes to the IO_STATUS_BLOCK.
  struct MadeUpAnswer {
    os::NtStatus status = 0;
    bool pending = false;
  };
  std::function<std::optional<MadeUpAnswer>(uint32_t controlCode, const void* input,
                                            uint32_t inputLength, void* output,
                                            uint32_t outputLength, uintptr_t& information)>
      answerControlCall;
  // Counts of control calls issued, by control code.
  class CallCounts {
   public:
    int& operator[](uint32_t code) {
      // A volume sees a handful of codes: a short list, searched at every call; a deque, so
      // a count once handed out stays where it is.
      for (auto& [known, count] : counts_)
        if (known == code) return count;
      return counts_.emplace_back(code, 0).second;
    }

   private:
    std::deque<std::pair<uint32_t, int>> counts_;
  };
  CallCounts controlCallCounts;

  // --- Shadow copies (System Restore, Previous Versions). A snapshot keeps the volume as it
  // is now: from then on, a block of 16 KB that was in use (any cluster of it) is copied
  // into the shadow storage the first time it is written, by a program or by a move.
  static constexpr uint32_t kShadowBlockBytes = 16384;
  void TakeSnapshot();
  int SnapshotCount() const;
  struct ShadowStorage {
    uint64_t bytes = 0;          // copied into the shadow storage since the first snapshot
    uint64_t bytesForMoves = 0;  // of which for the targets of cluster moves
    uint64_t bytesMoved = 0;     // data moved by the move control call, snapshot or not
  };
  ShadowStorage shadowStorage() const;

  // --- Change reporting: every write, extension, truncation, deletion and rename is
  // reported to each listener.
  void AddChangeListener(std::function<void(const FileChange&)> listener);
  // --- Move reporting: every move that carries data reports the clusters that received it,
  // lcn .. lcn+count-1, to each listener once the move is done.
  void AddMoveListener(std::function<void(int64_t lcn, int64_t count)> listener);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The "\\?\Volume{GUID}\" name of a drive's volume, as GetVolumeNameForVolumeMountPointA
// and the shadow copies name it.
std::string VolumeGuidName(char letter);

class FileSystem {
 public:
  explicit FileSystem(Machine& machine);
  ~FileSystem();

  SimVolume& AddVolume(const VolumeConfig& config);
  // A removable drive whose medium is out: opens fail with ERROR_NOT_READY.
  void AddDriveWithoutMedium(char letter);
  // Takes a drive away; handles still open on it fail from then on, and the directory-change
  // reads outstanding on it complete with nothing.
  void RemoveDrive(char letter);
  // The volume of a drive letter (either case), or null.
  SimVolume* Volume(char letter);
  // The same, for holders that must notice when the drive goes away (open handles).
  std::shared_ptr<SimVolume> VolumeRef(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'Z' ? volumes_[static_cast<size_t>(letter - 'A')] : nullptr;
  }
  bool IsWithoutMedium(char letter) const;

  // The last file opened by path: a program often opens one file several times in a row,
  // and the name found stays found while its volume's names have not changed.
  struct LastOpened {
    std::string path;                 // as the caller spelt it
    std::weak_ptr<SimVolume> pinned;  // keeps the volume's address from being reused
    const SimVolume* volume = nullptr;
    uint64_t namesGeneration = 0;
    std::shared_ptr<SimFile> file;
  };
  LastOpened lastOpened;

 private:
  Machine& machine_;
  // By drive letter, 'A' first.
  std::array<std::shared_ptr<SimVolume>, 26> volumes_;
  std::array<bool, 26> withoutMedium_{};
};

}  // namespace kestrel::sim
