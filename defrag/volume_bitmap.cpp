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

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) uint64_t CountOnesWithInstruction(const unsigned char* bytes,
                                                                    int64_t words) {
  uint64_t ones = 0;
  for (int64_t i = 0; i < words; ++i) {
    uint64_t word;
    std::memcpy(&word, bytes + i * 8, sizeof word);
    ones += static_cast<uint64_t>(__builtin_popcountll(word));
  }
  return ones;
}
#endif

// Without the instruction (the oldest processors the program runs on have none, and the
// library's fallback is a call per word): the bits added up in halves, quarters and bytes.
uint64_t CountOnesInHalves(const unsigned char* bytes, int64_t words) {
  uint64_t ones = 0;
  for (int64_t i = 0; i < words; ++i) {
    uint64_t x;
    std::memcpy(&x, bytes + i * 8, sizeof x);
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    ones += (x * 0x0101010101010101u) >> 56;
  }
  return ones;
}

uint64_t CountOnes(const unsigned char* bytes, int64_t words) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool instruction = __builtin_cpu_supports("popcnt");
  if (instruction) return CountOnesWithInstruction(bytes, words);
#endif
  return CountOnesInHalves(bytes, words);
}

// The clusters in use among the first `clusters` the bits describe.
uint64_t CountClustersInUse(const unsigned char* bits, int64_t clusters) {
  uint64_t used = CountOnes(bits, clusters >> 6);
  for (int64_t lcn = clusters & ~int64_t{63}; lcn < clusters; ++lcn)
    used += (bits[lcn >> 3] >> (lcn & 7)) & 1u;
  return used;
}

}  // namespace

void Volume::AllocateBitmap(size_t blockSize) {
  bitmapBuffer.reset();
  // Without the memory there is no bitmap, and the searches find nothing. Zeroed, so that
  // the word holding the last cluster reads defined bytes past the answer.
  bitmapBuffer.reset(new (std::nothrow) unsigned char[blockSize]());
  bitmapBlockSize_ = bitmapBuffer ? blockSize : 0;
  ForgetBitmap();  // nothing read into the new block yet
}

void Volume::ForgetBitmap() {
  viewClusters_ = 0;
  windowed_ = false;
  SetWindow(0, 0);
}

void Volume::SetWindow(int64_t start, int64_t clusters) {
  windowStart_ = start;
  windowClusters_ = clusters;
  windowFirstWord_ = start >> 6;
  windowWords_ = (clusters + 63) >> 6;
}

int32_t Volume::WindowBufferSize() const {
  return static_cast<int32_t>(WindowClusters() / 8 + kBitmapSlack);
}

bool Volume::GiveUpBitmap() {
  DebugTrace("Could not read the volume bitmap\n");
  ForgetBitmap();  // the buffer holds a partial answer at most
  return false;
}

bool Volume::ResizeBitmap(int64_t size) {
  if (size <= 0 || size > kLargestBitmapBufferSize) return false;
  bitmapBufferSize = static_cast<int32_t>(size);
  AllocateBitmap(static_cast<size_t>(size) + kBlockSlack);
  return bitmapBuffer != nullptr;
}

void Volume::MarkMftZone() {
  const int64_t first = std::max<int64_t>(ntfsData.MftZoneStart, windowStart_);
  const int64_t last = std::min<int64_t>(ntfsData.MftZoneEnd, windowStart_ + windowClusters_ - 1);
  if (first <= last)
    SetClusterRange(bitmapBuffer.get() + os::kBitmapHeaderSize, first - windowStart_,
                    last - windowStart_);
}

bool Volume::RequestBitmap(int64_t startLcn, os::NtStatus& status) {
  os::StartingLcnInput input{startLcn};
  os::IoStatusBlock io{};
  const uint32_t outputLength = static_cast<uint32_t>(bitmapBufferSize) - os::kBitmapHeaderSize;
  // An answer that writes nothing leaves a header of zeros rather than stale bytes.
  std::memset(bitmapBuffer.get(), 0, os::kBitmapHeaderSize);
  status = Control(volumeHandle, os::kFsctlGetVolumeBitmap, &input, sizeof input,
                   bitmapBuffer.get(), outputLength, io);
  if (status != os::kStatusPending) return true;
  if (os::WaitForSingleObject(volumeHandle, kBitmapPendingWaitMs) != os::kWaitObject0) return false;
  status = io.Status;
  if (status != os::kStatusSuccess && status != os::kStatusBufferOverflow) {
    LogStatus(status);
    return false;
  }
  return true;
}

bool Volume::RefreshBitmap() {
  bitmapStale = false;
  if (!os::IsValid(volumeHandle) || !bitmapBuffer) return false;

  for (int request = 1;; ++request) {
    if (request > kMostBitmapRequests) return GiveUpBitmap();
    os::NtStatus status;
    if (!RequestBitmap(0, status)) return false;
    bool firstWindow = false;
    if (status == os::kStatusBufferOverflow) {
      if (bitmapBufferSize >= WindowBufferSize()) {
        // The answer fills a window: the rest is read window by window as the searches
        // reach it.
        firstWindow = true;
      } else {
        // A partial answer, whether it came at once or after a wait: grow and ask again.
        // The answer's header tells the whole bitmap's size, so one step is normally
        // enough; a header that does not help doubles the buffer, so that the requests
        // (each reading the bitmap from its start) stay few however far the first estimate
        // fell short. It grows no further than a window.
        os::VolumeBitmapBuffer header{};
        std::memcpy(&header, bitmapBuffer.get(), os::kBitmapHeaderSize);
        const int64_t previous = bitmapBufferSize;
        int64_t wanted = header.BitmapSize > 0 && header.BitmapSize / 8 < kLargestBitmapBufferSize
                             ? header.BitmapSize / 8 + kBitmapSlack
                             : 0;
        if (wanted <= previous) wanted = previous + std::max<int64_t>(previous, kBitmapGrowth);
        const int64_t size = std::max(previous + kBitmapGrowth, wanted);
        if (!ResizeBitmap(std::min<int64_t>(size, WindowBufferSize()))) return GiveUpBitmap();
        continue;
      }
    }
    if (status != os::kStatusSuccess && !firstWindow) return true;  // the copy stays as it was

    os::VolumeBitmapBuffer header;
    std::memcpy(&header, bitmapBuffer.get(), os::kBitmapHeaderSize);
    if (header.BitmapSize != ntfsData.TotalClusters) {
      if (header.BitmapSize <= 0 || header.BitmapSize / 8 >= kLargestBitmapBufferSize)
        return GiveUpBitmap();
      ntfsData.TotalClusters = header.BitmapSize;
      if (!ResizeBitmap(
              std::min<int64_t>(header.BitmapSize / 8 + kBitmapSlack, WindowBufferSize())))
        return GiveUpBitmap();
      continue;
    }
    const int64_t capacity = (int64_t{bitmapBufferSize} - 2 * int64_t{os::kBitmapHeaderSize}) * 8;
    // An answer that says it is partial of a bitmap that would have fitted is not believed.
    if (firstWindow && header.BitmapSize <= capacity) return GiveUpBitmap();
    windowed_ = firstWindow;
    if (windowed_) {
      SetWindow(0, WindowClusters());
      viewClusters_ = header.BitmapSize;
    } else {
      viewClusters_ = std::clamp<int64_t>(header.BitmapSize, 0, capacity);
      SetWindow(0, viewClusters_);
    }
    // Without its MFT zone an NTFS volume offers no cluster that is safe to fill.
    if (mftZoneUnknown) viewClusters_ = 0;
    if (!notNtfs) MarkMftZone();
    return true;
  }
}

uint64_t Volume::LoadOutsideWindow(int64_t index) {
  if (!windowed_ || index < 0 || index >= (viewClusters_ + 63) >> 6) return ~uint64_t{0};
  const int64_t window = WindowClusters();
  ReadWindow((index << 6) / window * window);
  return WindowWords(*this).Load(index);
}

void Volume::ReadWindow(int64_t start) {
  SetWindow(start, std::min(WindowClusters(), viewClusters_ - start));
  os::NtStatus status;
  const bool answered = RequestBitmap(start, status) &&
                        (status == os::kStatusSuccess || status == os::kStatusBufferOverflow);
  os::VolumeBitmapBuffer header;
  std::memcpy(&header, bitmapBuffer.get(), os::kBitmapHeaderSize);
  if (answered && header.StartingLcn == start &&
      header.BitmapSize == ntfsData.TotalClusters - start) {
    if (!notNtfs) MarkMftZone();
    return;
  }
  // Nothing is known of these clusters: they count as in use. An answer for a volume of
  // another size has the next search read the bitmap from its start again.
  if (answered) bitmapStale = true;
  std::memset(bitmapBuffer.get() + os::kBitmapHeaderSize, 0xFF,
              static_cast<size_t>(windowWords_ * 8));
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
  const int64_t end = std::min(ntfsData.TotalClusters, viewClusters_);
  if (end <= 1) return 0;
  if (ntfsData.TotalClusters - 1 <= kLongestRun) {
    // Within clusters 1 .. total - 1 no run is too long for its length to be reported, so
    // the runs add up to the free clusters: the bits in use are counted, window by window.
    uint64_t used = 0;
    const int64_t step = windowed_ ? WindowClusters() : end;
    for (int64_t start = 0; start < end; start += step) {
      if (windowStart_ != start) ReadWindow(start);
      if (start == 0) used -= WindowBytes()[0] & 1u;  // cluster 0 is never counted
      used += CountClustersInUse(WindowBytes(), std::min(step, end - start));
    }
    return static_cast<uint64_t>(end - 1) - used;
  }
  uint64_t sum = 0;
  Bits().ForEachFreeRun(1, end, [&](int64_t start, int64_t stop) {
    // A run too long for its length to be reported is found in pieces, each as long as a
    // length can be, the cluster after it skipped by the next search.
    for (int64_t piece = start; piece < stop;) {
      const int64_t pieceLength = std::min(stop - piece, kLongestRun);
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
    const auto bits = Bits();
    if (lcn < 0 || lcn >= bits.count() || !bits.InUse(lcn)) return;
    os::Sleep(kClusterPollMs);
  }
  StdoutTrace("WWWWWWWWWWWW\n");
}

}  // namespace kestrel
