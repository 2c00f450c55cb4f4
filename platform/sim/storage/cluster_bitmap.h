// A volume's allocation bitmap: 64-bit words, least significant bit first, 1 = in use, so
// that the bitmap control call can copy it out byte for byte. The words are held in chunks
// made when first written, so a volume of billions of clusters costs memory only where
// something was ever allocated.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace kestrel::sim {

// A row of zero words held in chunks of 2^16 words (512 KiB), each made when first
// written; a chunk never written reads as zeros.
class SparseWords {
 public:
  SparseWords() = default;
  explicit SparseWords(size_t count) : count_(count), chunks_((count + kChunk - 1) / kChunk) {}

  size_t size() const { return count_; }
  uint64_t Get(size_t i) const {
    const std::unique_ptr<uint64_t[]>& chunk = chunks_[i >> kShift];
    return chunk ? chunk[i & (kChunk - 1)] : 0;
  }
  uint64_t& At(size_t i) {
    std::unique_ptr<uint64_t[]>& chunk = chunks_[i >> kShift];
    if (!chunk) chunk = std::make_unique<uint64_t[]>(kChunk);  // zeroed
    return chunk[i & (kChunk - 1)];
  }
  // Copies `length` bytes of the words (little-endian) from byte `offset` on.
  void CopyBytes(size_t offset, size_t length, uint8_t* out) const {
    constexpr size_t kChunkBytes = kChunk * sizeof(uint64_t);
    while (length > 0) {
      const size_t within = offset % kChunkBytes;
      const size_t piece = length < kChunkBytes - within ? length : kChunkBytes - within;
      const std::unique_ptr<uint64_t[]>& chunk = chunks_[offset / kChunkBytes];
      if (chunk)
        std::memcpy(out, reinterpret_cast<const uint8_t*>(chunk.get()) + within, piece);
      else
        std::memset(out, 0, piece);
      out += piece;
      offset += piece;
      length -= piece;
    }
  }

 private:
  static constexpr int kShift = 16;
  static constexpr size_t kChunk = size_t{1} << kShift;
  size_t count_ = 0;
  std::vector<std::unique_ptr<uint64_t[]>> chunks_;
};

class ClusterBitmap {
 public:
  explicit ClusterBitmap(int64_t clusters);

  int64_t size() const { return size_; }
  int64_t usedCount() const { return used_; }
  // Copies `length` bytes of the bitmap from byte `offset` on.
  void CopyBytes(size_t offset, size_t length, uint8_t* out) const {
    words_.CopyBytes(offset, length, out);
  }

  bool Test(int64_t lcn) const {
    return (words_.Get(static_cast<size_t>(lcn >> 6)) >> (lcn & 63)) & 1;
  }
  // Sets or clears lcn .. lcn+count-1 (which must lie on the volume).
  void Set(int64_t lcn, int64_t count) { Assign(lcn, count, true); }
  void Clear(int64_t lcn, int64_t count) { Assign(lcn, count, false); }
  bool AllClear(int64_t lcn, int64_t count) const {
    return NextSet(lcn, lcn + count) >= lcn + count;
  }
  bool AllSet(int64_t lcn, int64_t count) const {
    return NextClear(lcn, lcn + count) >= lcn + count;
  }

  // The first clear (set) cluster in from .. limit-1, or limit when there is none.
  int64_t NextClear(int64_t from, int64_t limit) const { return Next(from, limit, ~uint64_t{0}); }
  int64_t NextSet(int64_t from, int64_t limit) const { return Next(from, limit, 0); }

 private:
  void Assign(int64_t lcn, int64_t count, bool value);
  // The first cluster in from .. limit-1 whose word bit differs from the word `skip`
  // (all ones: looking for a clear bit; zero: looking for a set bit).
  int64_t Next(int64_t from, int64_t limit, uint64_t skip) const;

  int64_t size_;
  int64_t used_ = 0;
  SparseWords words_;
};

}  // namespace kestrel::sim
