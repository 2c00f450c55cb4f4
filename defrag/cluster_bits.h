// A read-only view of a cluster bitmap (bit k of byte j is cluster 8j + k, 1 = in use)
// that scans a machine word at a time. Clusters the bitmap does not describe, before 0 or
// from `count` on, count as in use, so no search can find free space that was never read.
// The words come from a source whose Load(index) gives word `index` (clusters 64 * index
// on) for every word that holds a described cluster.
#pragma once

#include <bit>
#include <cstdint>

namespace kestrel {

static_assert(std::endian::native == std::endian::little,
              "the bitmap is read as little-endian words");

template <typename Words>
class ClusterBitsOf {
 public:
  ClusterBitsOf(Words words, int64_t count) : words_(words), count_(count > 0 ? count : 0) {}

  int64_t count() const { return count_; }

  bool InUse(int64_t lcn) const {
    if (lcn < 0 || lcn >= count_) return true;
    return (Word(lcn >> 6) >> (lcn & 63)) & 1;
  }

  // Word `index` covers clusters 64*index .. 64*index+63; bit i set = cluster in use.
  uint64_t Word(int64_t index) const {
    if (index < fullWords_) [[likely]]
      return Load(index);
    const int tailBits = static_cast<int>(count_ & 63);
    if (index != fullWords_ || tailBits == 0) return ~uint64_t{0};
    // The last, partial word: the bits past the bitmap's end count as in use.
    return Load(index) | (~uint64_t{0} << tailBits);
  }

  // Calls visit(start, end) for the free runs [start, end) in [from, limit), lowest first,
  // until it returns true; a run reaching `limit` is cut there. Returns whether a visit
  // stopped the walk. The word under the scan stays in a register from the start of a run
  // to its end and on to the next run, so a call loads each word it passes once.
  template <typename Visit>
  bool ForEachFreeRun(int64_t from, int64_t limit, Visit&& visit) const {
    if (from < 0) from = 0;
    const int64_t end = limit < count_ ? limit : count_;
    if (from >= end) return false;
    // The word holding `end` reads with the clusters from `end` on in use, so a run always
    // ends there at the latest.
    const int64_t lastIndex = end >> 6;
    auto word = [&](int64_t index) { return index < lastIndex ? Load(index) : EndWord(end); };

    int64_t index = from >> 6;
    uint64_t free = ~word(index) & (~uint64_t{0} << (from & 63));
    for (;;) {
      while (free == 0) {
        if (index >= lastIndex) return false;
        free = ~word(++index);
      }
      const int startBit = std::countr_zero(free);
      const int64_t start = (index << 6) + startBit;
      // The clusters in use at or above the run's start.
      uint64_t used = ~free & (~uint64_t{0} << startBit);
      while (used == 0) used = word(++index);
      const int stopBit = std::countr_zero(used);
      if (visit(start, (index << 6) + stopBit)) return true;
      free = ~used & (~uint64_t{0} << stopBit);
    }
  }

  // For a search of the longest free run in [from, limit): calls visit(start, end), lowest
  // first, for every free run longer than `longest` at the time (visit may raise it), and
  // for some shorter ones. A run holding k whole free words in a row is at most 64k + 126
  // clusters long, so once `longest` reaches 126 only runs of enough whole free words can
  // beat it, and the rest of the bitmap costs one test per word instead of a search per run.
  template <typename Visit>
  void ForEachFreeRunLongerThan(int64_t from, int64_t limit, const int64_t& longest,
                                Visit&& visit) const {
    constexpr int64_t kNoWholeWord = 126;  // the longest run without a whole free word
    int64_t resume = 0;                    // the cluster in use that ended the last run visited
    const bool switched = ForEachFreeRun(from, limit, [&](int64_t start, int64_t stop) {
      visit(start, stop);
      resume = stop;
      return longest >= kNoWholeWord;
    });
    if (!switched) return;

    const int64_t end = limit < count_ ? limit : count_;
    const int64_t lastIndex = end >> 6;
    auto wholeWordsNeeded = [&] { return (longest - kNoWholeWord) / 64 + 1; };
    int64_t needed = wholeWordsNeeded();
    int64_t streak = 0;  // whole free words just before word `index`
    auto step = [&](int64_t index, uint64_t word) {
      // The rare test first: whether a word is free is the unpredictable one.
      if (streak >= needed && word != 0) [[unlikely]] {
        // The run reaches down into the word before the streak, which has a cluster in use
        // (the word of `resume` at the lowest).
        const int64_t before = index - streak - 1;
        visit(((before + 1) << 6) - std::countl_zero(Load(before)),
              (index << 6) + std::countr_zero(word));
        needed = wholeWordsNeeded();
      }
      streak = (streak + 1) & -static_cast<int64_t>(word == 0);  // without a branch
    };
    int64_t index = (resume >> 6) + 1;
    if (index > lastIndex) return;
    for (; index < lastIndex; ++index) step(index, Load(index));
    step(lastIndex, EndWord(end));  // has a cluster in use, so it ends the last streak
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
  // The word holding cluster `end` (0 < end <= count_), read with the clusters from `end`
  // on in use; all in use, and nothing read, when `end` starts a word.
  uint64_t EndWord(int64_t end) const {
    const int endBit = static_cast<int>(end & 63);
    return endBit ? Word(end >> 6) | (~uint64_t{0} << endBit) : ~uint64_t{0};
  }

  uint64_t Load(int64_t index) const { return words_.Load(index); }

  Words words_;
  int64_t count_;
  int64_t fullWords_ = count_ >> 6;
};

}  // namespace kestrel
