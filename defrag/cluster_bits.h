// A read-only view of a cluster bitmap (bit k of byte j is cluster 8j + k, 1 = in use)
// that scans a machine word at a time. Clusters the bitmap does not describe, before 0 or
// from `count` on, count as in use, so no search can find free space that was never read.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kestrel {

static_assert(std::endian::native == std::endian::little,
              "the bitmap is read as little-endian words");

class ClusterBits {
 public:
  ClusterBits(const unsigned char* bits, int64_t count)
      : bits_(bits), count_(bits ? (count > 0 ? count : 0) : 0) {}

  int64_t count() const { return count_; }

  bool InUse(int64_t lcn) const {
    if (lcn < 0 || lcn >= count_) return true;
    return (bits_[lcn >> 3] >> (lcn & 7)) & 1;
  }

  // Word `index` covers clusters 64*index .. 64*index+63; bit i set = cluster in use.
  uint64_t Word(int64_t index) const {
    if (index < fullWords_) [[likely]]
      return Load(index);
    const int tailBits = static_cast<int>(count_ & 63);
    if (index != fullWords_ || tailBits == 0) return ~uint64_t{0};
    // The last, partial word: read only the bytes the bitmap has.
    uint64_t word = 0;
    std::memcpy(&word, bits_ + index * 8, static_cast<size_t>((tailBits + 7) / 8));
    return word | (~uint64_t{0} << tailBits);
  }

  // The first free cluster in [from, limit), or limit when there is none.
  int64_t NextFree(int64_t from, int64_t limit) const {
    if (from < 0) from = 0;
    const int64_t end = limit < count_ ? limit : count_;
    if (from >= end) return limit;
    int64_t index = from >> 6;
    const int64_t lastWord = (end - 1) >> 6;
    // Whole words in use are skipped with one test each.
    uint64_t free = ~Word(index) & (~uint64_t{0} << (from & 63));
    while (free == 0 && index < lastWord) free = ~Word(++index);
    if (free == 0) return limit;
    const int64_t lcn = (index << 6) + std::countr_zero(free);
    return lcn < end ? lcn : limit;
  }

  // The first cluster in use in [from, limit), or limit when there is none.
  int64_t NextInUse(int64_t from, int64_t limit) const {
    if (from < 0) return from;
    if (from >= limit) return limit;
    int64_t index = from >> 6;
    // Past the described clusters every word is in use, so the scan stops at count_.
    const int64_t lastWord = (limit - 1) >> 6;
    uint64_t used = Word(index) & (~uint64_t{0} << (from & 63));
    while (used == 0 && index < lastWord) used = Word(++index);
    if (used == 0) return limit;
    const int64_t lcn = (index << 6) + std::countr_zero(used);
    return lcn < limit ? lcn : limit;
  }

 private:
  uint64_t Load(int64_t index) const {
    uint64_t word;
    std::memcpy(&word, bits_ + index * 8, sizeof word);
    return word;
  }

  const unsigned char* bits_;
  int64_t count_;
  int64_t fullWords_ = count_ >> 6;
};

}  // namespace kestrel
