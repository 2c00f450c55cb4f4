// One opened local volume: its binding to a drive letter, the file-system control calls,
// file extent queries, the cached cluster bitmap with its searches, and cluster moves.
// A Volume belongs to the thread that built it; nothing in it is locked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "defrag/cluster_bits.h"
#include "defrag/extents.h"
#include "platform/fsctl.h"
#include "platform/types.h"

namespace kestrel {

// Result codes of the file-level operations (counts and lengths are 0 or more).
constexpr int32_t kFileBusy = -1;       // opened elsewhere without sharing: try later
constexpr int32_t kFileUnusable = -2;   // missing, access denied, unbindable, failed query
constexpr int32_t kTargetRefused = -3;  // the file system would not move to the target

// Raised when a path does not start with a drive letter.
class IllegalDriveError : public std::runtime_error {
 public:
  explicit IllegalDriveError(char drive)
      : std::runtime_error(std::string("illegal drive: ") + drive), drive_(drive) {}
  char drive() const { return drive_; }

 private:
  char drive_;
};

class Volume {
 public:
  static constexpr size_t kRetrievalBufferSize = 0x20010;  // header + 8192 extents
  static constexpr uint32_t kMaxExtentsPerAnswer =
      (kRetrievalBufferSize - os::kRetrievalHeaderSize) / sizeof(os::RetrievalExtent);
  static constexpr int32_t kBitmapGrowth = 16402;
  // Room beyond the bitmap's bytes: in the size figure, and in the block allocated on a
  // resize or for the fallback geometry.
  static constexpr int32_t kBitmapSlack = 160;
  static constexpr int32_t kBlockSlack = 128;
  // The most clusters the cached bitmap holds at once: 4 MiB of bits, so that a watched
  // drive's two volumes (the worker's and the drive values') stay well inside 16 MiB
  // whatever the volume's size. A larger volume's bitmap is held one window of this many
  // clusters at a time, each window starting at a multiple of it and read when a search
  // reaches it. A multiple of 64; tests set it lower before they build a Volume.
  static inline int64_t bitmapWindowClusters = int64_t{1} << 25;

  explicit Volume(const std::string& driveRoot);
  virtual ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  // --- Binding and control calls.
  int32_t BindDrive(const std::string& path);
  uint32_t OpenVolume(int32_t driveIndex);
  void CloseVolume();
  bool QueryNtfsData(int32_t driveIndex);
  os::Handle OpenFileForQuery(const std::string& path);
  int32_t MapWin32Error(uint32_t code);
  void LogStatus(os::NtStatus status);

  // --- File extents.
  int32_t CountFragments(os::Handle file);
  int32_t GetFragmentCount(const std::string& path);
  int32_t GetClusterLength(os::Handle file, bool& hasVirtualRuns, int64_t& firstLcn);
  int32_t GetClusterLength(const std::string& path, bool& hasVirtualRuns, int64_t& firstLcn);
  int32_t GetAllocatedClusters(os::Handle file, bool& hasVirtualRuns, int64_t& firstLcn);
  int32_t GetAllocatedClusters(const std::string& path, bool& hasVirtualRuns, int64_t& firstLcn);
  RunList GetRuns(os::Handle file);
  RunList GetRuns(const std::string& path);

  // --- Cluster bitmap and free-space searches.
  bool ReadBitmap() { return bitmapStale ? RefreshBitmap() : true; }
  int64_t FindFreeRun(int64_t after, uint32_t minLength, uint32_t& runLength, int64_t limit);
  int64_t FindBiggestFreeSpace(uint32_t& length);
  // What FindFreeRun hands out, added up, when each search starts after the run before
  // (the first after cluster 0), in one pass over the bitmap.
  uint64_t SumOfFreeRuns();
  void WaitWhileClusterInUse(int64_t lcn);

  // --- Moves.
  os::NtStatus MoveClusters(int64_t startVcn, int64_t targetLcn, uint32_t count,
                            os::Handle fileHandle);
  int32_t MoveSegment(const std::string& path, int64_t startVcn, int64_t targetLcn, uint32_t count);

  int64_t totalClusters() const { return ntfsData.TotalClusters; }

  // The cached bitmap's words: those of the window in hand, and any other word by reading
  // the window that holds it.
  class WindowWords {
   public:
    explicit WindowWords(Volume& volume) : volume_(&volume) {}
    uint64_t Load(int64_t index) const {
      const uint64_t offset = static_cast<uint64_t>(index - volume_->windowFirstWord_);
      if (offset >= static_cast<uint64_t>(volume_->windowWords_)) [[unlikely]]
        return volume_->LoadOutsideWindow(index);
      uint64_t word;
      std::memcpy(&word, volume_->WindowBytes() + offset * 8, sizeof word);
      return word;
    }

   private:
    Volume* volume_;
  };
  // The cached bitmap as the searches see it (clusters it does not describe are in use).
  ClusterBitsOf<WindowWords> Bits() { return {WindowWords(*this), viewClusters_}; }

  bool bitmapStale = true;
  os::NtfsVolumeData ntfsData{};
  char devicePath[8] = {};
  std::string driveLetter = ".";
  int32_t driveIndex = 0;
  bool notNtfs = false;
  // Set when a binding fell back although the volume's file system is NTFS (or cannot be
  // told): its NTFS data failed for a moment, so where the MFT zone lies is not known.
  // Until a binding obtains the data the searches see no free cluster, and every binding
  // call on the same drive asks for the data once more.
  bool mftZoneUnknown = false;
  os::Handle volumeHandle = os::InvalidHandle();
  alignas(8) unsigned char retrievalBuffer[kRetrievalBufferSize];
  std::unique_ptr<unsigned char[]> bitmapBuffer;
  int32_t bitmapBufferSize = 0;

 private:
  enum class QueryEnd { Complete, Stopped, Failed };
  template <typename OnAnswer>
  QueryEnd QueryExtents(os::Handle file, OnAnswer&& onAnswer);

  os::NtStatus Control(os::Handle handle, uint32_t code, void* input, uint32_t inputLength,
                       void* output, uint32_t outputLength, os::IoStatusBlock& ioStatus);
  bool RefreshBitmap();  // ReadBitmap when the copy is stale
  // Sizes the bitmap buffer from the NTFS data just obtained.
  void SizeBitmapForNtfs();
  // Whether the volume's file system reports itself as something other than NTFS.
  bool KnownNotNtfs() const;
  void AllocateBitmap(size_t blockSize);
  // Sets the size figure and allocates its block; false when the size is out of bounds or
  // the memory is not there.
  bool ResizeBitmap(int64_t size);
  // Ends a read that cannot succeed: nothing counts as read, and the result is false.
  bool GiveUpBitmap();
  void MarkMftZone();
  // Issues one bitmap request from `startLcn` into the buffer and waits for a pending one;
  // false when the wait failed or the pending request ended in an error.
  bool RequestBitmap(int64_t startLcn, os::NtStatus& status);
  // Reads the window holding word `index` of a volume held in windows, and gives the word.
  uint64_t LoadOutsideWindow(int64_t index);
  void ReadWindow(int64_t start);
  const unsigned char* WindowBytes() const { return bitmapBuffer.get() + os::kBitmapHeaderSize; }
  void SetWindow(int64_t start, int64_t clusters);
  // Drops what the buffer holds: nothing counts as read.
  void ForgetBitmap();

 public:
  // The window's clusters, and the size figure of a buffer that holds one window.
  int64_t WindowClusters() const { return windowSize_; }
  int32_t WindowBufferSize() const;

 private:
  size_t bitmapBlockSize_ = 0;
  // bitmapWindowClusters when this Volume was built, as a multiple of 64.
  const int64_t windowSize_ = std::max<int64_t>(bitmapWindowClusters & ~int64_t{63}, 64);
  // The clusters the searches see: those the last successful read described, or the whole
  // volume's when it is held in windows; 0 until a read succeeded.
  int64_t viewClusters_ = 0;
  // Whether the volume is too large for one window, so that the buffer holds one at a time.
  bool windowed_ = false;
  // The window in the buffer: its first cluster, and the clusters it describes.
  int64_t windowStart_ = 0;
  int64_t windowClusters_ = 0;
  int64_t windowFirstWord_ = 0;
  int64_t windowWords_ = 0;
};

}  // namespace kestrel
