/*
 * Sets, clears and searches allocation bits a 64-bit word at a time. Assign keeps the used count
 * in step with every word it rewrites, and Next serves both search directions by XORing words with
 * `skip`.
 */
#include "platform/sim/storage/cluster_bitmap.h"

#include <algorithm>
#include <bit>

namespace kestrel::sim {

ClusterBitmap::ClusterBitmap(int64_t clusters)
    : size_(clusters), words_(static_cast<size_t>((clusters + 63) / 64)) {}

void ClusterBitmap::Assign(int64_t lcn, int64_t count, bool value) {
  int64_t end = lcn + count;
  while (lcn < end) {
    int64_t word = lcn >> 6;
    int bit = static_cast<int>(lcn & 63);
    int64_t span = std::min<int64_t>(64 - bit, end - lcn);
    // Shifting by 64 is undefined, so a whole word is handled apart. For lcn 70, count 4: word 1,
    // bit 6, span 4, mask 0xF << 6 = 0x3C0.
    uint64_t mask = span == 64 ? ~uint64_t{0} : ((uint64_t{1} << span) - 1) << bit;
    uint64_t& stored = words_.At(static_cast<size_t>(word));
    const uint64_t before = stored;
    const uint64_t after = value ? before | mask : before & ~mask;
    used_ += std::popcount(after) - std::popcount(before);
    stored = after;
    lcn += span;
  }
}

int64_t ClusterBitmap::Next(int64_t from, int64_t limit, uint64_t skip) const {
  limit = std::min(limit, size_);
  if (from >= limit) return limit;
  int64_t word = from >> 6;
  // Bits of interest become ones; those below `from` are masked away.
  uint64_t bits = (words_.Get(static_cast<size_t>(word)) ^ skip) & (~uint64_t{0} << (from & 63));
  int64_t lastWord = (limit - 1) >> 6;
  while (bits == 0) {
    if (++word > lastWord) return limit;
    bits = words_.Get(static_cast<size_t>(word)) ^ skip;
  }
  // The last word may hold a match beyond `limit`, hence the clamp.
  return std::min(limit, word * 64 + std::countr_zero(bits));
}

}  // namespace kestrel::sim
