// The cached cluster bitmap: reading it (with the MFT zone counted as used) and the
// free-space searches every placement decision is made on.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "defrag/volume.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/trace.h"

namespace kestrel {
namespace {

constexpr uint32_t kBitmapPendingWaitMs = 60000;
constexpr int kClusterPolls = 60;
constexpr uint32_t kClusterPollMs = 100;
constexpr int64_t kLongestRun = std::numeric_limits<uint32_t>::max();  // a reported run length
// A read that still does not fit after this many requests, or a buffer that would have to
// grow past what its size figure can hold, is given up: a file system that keeps answering
// "too small", or keeps changing the bitmap's size, must not take all the memory there is.
constexpr int kMostBitmapRequests = 12;
constexpr int64_t kLargestBitmapBufferSize =
    std::numeric_limits<int32_t>::max() - Volume::kBlockSlack;

// Sets the bits of clusters first .. last (both included).
void SetClusterRange(unsigned char* bits, int64_t first, int64_t last) {
  int64_t lcn = first;
  for (; lcn <= last && (lcn & 7) != 0; ++lcn)
    bits[lcn >> 3] |= static_cast<unsigned char>(1u << (lcn & 7));
  const int64_t wholeBytesEnd = (last + 1) & ~int64_t{7};
  if (lcn < wholeBytesEnd) {
    std::memset(bits + (lcn >> 3), 0xFF, static_cast<size_t>((wholeBytesEnd - lcn) >> 3));
    lcn = wholeBytesEnd;
  }
  for (; lcn <= last; ++lcn) bits[lcn >> 3] |= static_cast<unsigned char>(1u << (lcn & 7));
}

}  // namespace

void Volume::AllocateBitmap(size_t blockSize) {
  bitmapBuffer.reset();
  // Without the memory there is no bitmap, and the searches find nothing.
  bitmapBuffer.reset(new (std::nothrow) unsigned char[blockSize]);
  bitmapBlockSize_ = bitmapBuffer ? blockSize : 0;
  describedClusters_ = 0;  // nothing read into the new block yet
}

bool Volume::GiveUpBitmap() {
  DebugTrace("Could not read the volume bitmap\n");
  describedClusters_ = 0;  // the buffer holds a partial answer at most
  return false;
}

bool Volume::ResizeBitmap(int64_t size) {
  if (size <= 0 || size > kLargestBitmapBufferSize) return false;
  bitmapBufferSize = static_cast<int32_t>(size);
  AllocateBitmap(static_cast<size_t>(size) + kBlockSlack);
  return bitmapBuffer != nullptr;
}

ClusterBits Volume::Bits() const {
  return ClusterBits(bitmapBuffer ? bitmapBuffer.get() + os::kBitmapHeaderSize : nullptr,
                     describedClusters_);
}

void Volume::MarkMftZone() {
  const int64_t first = std::max<int64_t>(ntfsData.MftZoneStart, 0);
  const int64_t last = std::min<int64_t>(ntfsData.MftZoneEnd, describedClusters_ - 1);
  if (first <= last) SetClusterRange(bitmapBuffer.get() + os::kBitmapHeaderSize, first, last);
}

bool Volume::RefreshBitmap() {
  bitmapStale = false;
  if (!os::IsValid(volumeHandle) || !bitmapBuffer) return false;

  for (int request = 1;; ++request) {
    if (request > kMostBitmapRequests) return GiveUpBitmap();
    os::StartingLcnInput input{0};
    os::IoStatusBlock io{};
    const uint32_t outputLength = static_cast<uint32_t>(bitmapBufferSize) - os::kBitmapHeaderSize;
    // An answer that writes nothing leaves a header of zeros rather than stale bytes.
    std::memset(bitmapBuffer.get(), 0, os::kBitmapHeaderSize);
    os::NtStatus status = Control(volumeHandle, os::kFsctlGetVolumeBitmap, &input, sizeof input,
                                  bitmapBuffer.get(), outputLength, io);
    if (status == os::kStatusPending) {
      if (os::WaitForSingleObject(volumeHandle, kBitmapPendingWaitMs) != os::kWaitObject0)
        return false;
      status = io.Status;
      if (status != os::kStatusSuccess && status != os::kStatusBufferOverflow) {
        LogStatus(status);
        return false;
      }
    }
    if (status == os::kStatusBufferOverflow) {
      // A partial answer, whether it came at once or after a wait: grow and ask again. The
      // answer's header tells the whole bitmap's size, so one step is normally enough; a
      // header that does not help doubles the buffer, so that the requests (each reading
      // the bitmap from its start) stay few however far the first estimate fell short.
      os::VolumeBitmapBuffer header{};
      std::memcpy(&header, bitmapBuffer.get(), os::kBitmapHeaderSize);
      const int64_t previous = bitmapBufferSize;
      int64_t wanted = header.BitmapSize > 0 && header.BitmapSize / 8 < kLargestBitmapBufferSize
                           ? header.BitmapSize / 8 + kBitmapSlack
                           : 0;
      if (wanted <= previous) wanted = previous + std::max<int64_t>(previous, kBitmapGrowth);
      if (!ResizeBitmap(std::max(previous + kBitmapGrowth, wanted))) return GiveUpBitmap();
      continue;
    }
    if (status != os::kStatusSuccess) return true;  // the copy stays as it was

    os::VolumeBitmapBuffer header;
    std::memcpy(&header, bitmapBuffer.get(), os::kBitmapHeaderSize);
    if (header.BitmapSize != ntfsData.TotalClusters) {
      if (header.BitmapSize <= 0 || header.BitmapSize / 8 >= kLargestBitmapBufferSize)
        return GiveUpBitmap();
      ntfsData.TotalClusters = header.BitmapSize;
      if (!ResizeBitmap(header.BitmapSize / 8 + kBitmapSlack)) return GiveUpBitmap();
      continue;
    }
    const int64_t capacity = (int64_t{outputLength} - int64_t{os::kBitmapHeaderSize}) * 8;
    describedClusters_ = std::clamp<int64_t>(header.BitmapSize, 0, capacity);
    // Without its MFT zone an NTFS volume offers no cluster that is safe to fill.
    if (mftZoneUnknown) describedClusters_ = 0;
    if (!notNtfs) MarkMftZone();
    return true;
  }
}

int64_t Volume::FindFreeRun(int64_t after, uint32_t minLength, uint32_t& runLength, int64_t limit) {
  const int64_t from = after < 0 ? 0 : after + 1;
  ReadBitmap();
  if (limit == 0) limit = ntfsData.TotalClusters;
  int64_t found = 0;
  runLength = 0;
  Bits().ForEachFreeRun(from, limit, [&](int64_t start, int64_t end) {
    if (end - start < int64_t{minLength}) return false;
    found = start;
    runLength = static_cast<uint32_t>(std::min<int64_t>(end - start, kLongestRun));
    return true;
  });
  return found;
}

int64_t Volume::FindBiggestFreeSpace(uint32_t& length) {
  DebugTrace("in FindBiggestFreeSpace\n");
  ReadBitmap();
  // One pass over the runs from cluster 2 on, with the results of a FindFreeRun walk.
  int64_t best = 0;
  int64_t longest = length;
  Bits().ForEachFreeRunLongerThan(
      2, ntfsData.TotalClusters, longest, [&](int64_t start, int64_t end) {
        // A run too long for its length to be reported is taken in the pieces such a walk
        // sees: each as long as a length can be, the cluster after it skipped.
        for (int64_t piece = start; piece < end;) {
          const int64_t pieceLength = std::min(end - piece, kLongestRun);
          if (pieceLength > longest) {
            best = piece;
            longest = pieceLength;
          }
          piece += pieceLength + 1;
        }
      });
  length = best == 0 ? 0 : static_cast<uint32_t>(longest);
  return best;
}

uint64_t Volume::SumOfFreeRuns() {
  ReadBitmap();
  uint64_t sum = 0;
  Bits().ForEachFreeRun(1, ntfsData.TotalClusters, [&](int64_t start, int64_t end) {
    // A run too long for its length to be reported is found in pieces, each as long as a
    // length can be, the cluster after it skipped by the next search.
    for (int64_t piece = start; piece < end;) {
      const int64_t pieceLength = std::min(end - piece, kLongestRun);
      sum += static_cast<uint64_t>(pieceLength);
      piece += pieceLength + 1;
    }
    return false;
  });
  return sum;
}

void Volume::WaitWhileClusterInUse(int64_t lcn) {
  ReadBitmap();
  for (int poll = 0; poll < kClusterPolls; ++poll) {
    bitmapStale = true;
    ReadBitmap();
    // A cluster beyond the described bitmap can never be taken, so there is nothing to wait
    // for.
    const ClusterBits bits = Bits();
    if (lcn < 0 || lcn >= bits.count() || !bits.InUse(lcn)) return;
    os::Sleep(kClusterPollMs);
  }
  StdoutTrace("WWWWWWWWWWWW\n");
}

}  // namespace kestrel
