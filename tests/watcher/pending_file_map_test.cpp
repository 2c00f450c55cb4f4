// The worker's queue map: its exact order of iteration under insertion, replacement and
// removal while iterating, checked against a plain model of a chained hash map.
#include "watcher/pending_file_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/machine.h"
#include "watcher/path_hash.h"

namespace kestrel {
namespace {

// The path serves as the entry's label: the tests tell entries apart by it when they compare
// orders.
FileRecord Record(const std::string& path) {
  FileRecord record;
  record.path = path;
  record.changeTime = 0;
  return record;
}

// A key in a chosen bucket of a 101-bucket map.
uint32_t KeyInBucket(uint32_t bucket, uint32_t round, uint32_t low = 0) {
  // Undoes the map's (key >> 4) % 101, so it holds only for a map of 101 buckets, with bucket
  // below 101 and low below 16. KeyInBucket(7, 2, 5) is (209 << 4) | 5 = 3349; 3349 >> 4 is 209,
  // and 209 % 101 is 7 again. Different rounds give different keys that share a chain.
  return ((bucket + 101 * round) << 4) | low;
}

// Buckets of lists with the head at the front; a position is the node handed out next,
// found before the current one is handed out.
class ModelMap {
 public:
  // The size must not be zero, since Bucket() divides by it.
  explicit ModelMap(uint32_t size) : buckets_(size) {}
  using Chain = std::list<std::pair<uint32_t, std::string>>;
  // While beforeStart is set, bucket and node mean nothing yet; once end is set, node must not be
  // dereferenced.
  struct Position {
    bool beforeStart = false;
    bool end = true;
    uint32_t bucket = 0;
    Chain::iterator node;
  };

  // The low four bits play no part in choosing the bucket, but Set and Remove compare whole keys,
  // so two keys differing only there are separate entries in one chain.
  uint32_t Bucket(uint32_t key) const { return (key >> 4) % buckets_.size(); }
  void Set(uint32_t key, const std::string& value) {
    Chain& chain = buckets_[Bucket(key)];
    for (auto& entry : chain)
      if (entry.first == key) {
        // Overwriting in place keeps the node where it is in the chain, so the order is unchanged
        // and a position resting on it stays valid.
        entry.second = value;
        return;
      }
    // New entries go to the head, which is what makes a chain run from newest to oldest. Inserting
    // into a std::list leaves its iterators valid, so positions survive it.
    chain.emplace_front(key, value);
    ++count_;
  }
  void Remove(uint32_t key) {
    Chain& chain = buckets_[Bucket(key)];
    for (auto it = chain.begin(); it != chain.end(); ++it)
      if (it->first == key) {
        // Erasing invalidates only iterators to this node. A position already holds the following
        // node, so the entry just handed out may be removed, but not the one the position rests
        // on.
        chain.erase(it);
        --count_;
        return;
      }
  }
  int Count() const { return count_; }
  // Looks only at whether there are entries and leaves the search for the first one to Next(). An
  // entry added in between to a lower bucket therefore still comes first. The model must not be
  // emptied before that first step.
  Position Start() {
    Position p;
    p.end = count_ == 0;
    p.beforeStart = !p.end;
    return p;
  }
  // A bucket equal to the size is allowed: the loop does not run and the default position, which
  // is at the end, is returned.
  Position FirstFrom(uint32_t bucket) {
    Position p;
    for (uint32_t b = bucket; b < buckets_.size(); ++b)
      if (!buckets_[b].empty()) {
        p.end = false;
        p.bucket = b;
        p.node = buckets_[b].begin();
        return p;
      }
    return p;
  }
  std::pair<uint32_t, std::string> Next(Position& p) {
    // FirstFrom returns a position with beforeStart cleared, so this search happens once per
    // iteration.
    if (p.beforeStart) p = FirstFrom(0);
    auto current = *p.node;
    // The successor is settled before the current entry is returned. Whatever is added later at
    // the head of the successor's chain, or in a bucket before it, is passed over.
    auto next = std::next(p.node);
    if (next != buckets_[p.bucket].end())
      p.node = next;
    else
      p = FirstFrom(p.bucket + 1);
    return current;
  }
  std::vector<std::pair<uint32_t, std::string>> All() {
    std::vector<std::pair<uint32_t, std::string>> all;
    for (Position p = Start(); !p.end;) all.push_back(Next(p));
    return all;
  }

 private:
  std::vector<Chain> buckets_;
  int count_ = 0;
};

// GetNextAssoc moves the position on and fills in the key; the position turns false once the last
// entry has been handed out, which ends the loop.
std::vector<std::pair<uint32_t, std::string>> All(PendingFileMap& map) {
  std::vector<std::pair<uint32_t, std::string>> all;
  for (auto p = map.GetStartPosition(); p;) {
    uint32_t key = 0;
    const FileRecord& record = map.GetNextAssoc(p, key);
    all.emplace_back(key, record.path);
  }
  return all;
}

class PendingFileMapTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Machine::Reset(1); }
};

TEST(PathHashTest, MultipliesBy33AndAddsSignedBytes) {
  EXPECT_EQ(PathHash(""), 0u);
  // Worked through: 97 * 33 + 98 = 3299, then 3299 * 33 + 99 = 108966.
  EXPECT_EQ(PathHash("abc"), 108966u);
  // 0xE9 adds -23, not 233.
  EXPECT_EQ(PathHash("\xE9"), static_cast<uint32_t>(-23));
  EXPECT_EQ(PathHash("a\xE9"), 97u * 33u - 23u);
  // Wraps modulo 2^32.
  std::string longPath(64, 'z');
  uint32_t h = 0;
  for (char c : longPath) h = h * 33u + static_cast<uint32_t>(c);
  EXPECT_EQ(PathHash(longPath), h);
}

TEST_F(PendingFileMapTest, IteratesBucketsAscendingAndNewestFirstWithinAChain) {
  PendingFileMap map;
  map.InitHashTable(101);
  map.SetAt(KeyInBucket(7, 0), Record("a"));
  map.SetAt(KeyInBucket(3, 0), Record("b"));
  map.SetAt(KeyInBucket(7, 1), Record("c"));
  map.SetAt(KeyInBucket(7, 2, 5), Record("d"));
  map.SetAt(KeyInBucket(100, 0), Record("e"));
  map.SetAt(KeyInBucket(0, 3), Record("f"));
  std::vector<std::string> order;
  for (auto& [key, path] : All(map)) order.push_back(path);
  // Bucket 0 holds f (303 % 101), bucket 3 holds b, bucket 7 holds d, c, a in reverse order of
  // insertion, and bucket 100 holds e.
  EXPECT_EQ(order, (std::vector<std::string>{"f", "b", "d", "c", "a", "e"}));
}

TEST_F(PendingFileMapTest, DefaultHashSizeIs17) {
  PendingFileMap map;
  EXPECT_EQ(map.GetHashTableSize(), 17u);
  // (key >> 4) % 17: 16 << 4 lands in bucket 16, 17 << 4 in bucket 0.
  map.SetAt(16u << 4, Record("late"));
  map.SetAt(17u << 4, Record("early"));
  EXPECT_EQ(All(map), (std::vector<std::pair<uint32_t, std::string>>{{17u << 4, "early"},
                                                                     {16u << 4, "late"}}));
}

TEST_F(PendingFileMapTest, ReplacingKeepsThePlaceAndHandsBackTheOldRecord) {
  PendingFileMap map;
  map.InitHashTable(101);
  map.SetAt(KeyInBucket(5, 0), Record("first"));
  map.SetAt(KeyInBucket(5, 1), Record("second"));
  FileRecord replaced;
  EXPECT_TRUE(map.SetAt(KeyInBucket(5, 0), Record("newer"), &replaced));
  EXPECT_EQ(replaced.path, "first");
  EXPECT_EQ(map.GetCount(), 2);
  // "second" was inserted later and so heads the chain; the replaced entry stays behind it instead
  // of moving to the front.
  EXPECT_EQ(All(map), (std::vector<std::pair<uint32_t, std::string>>{
                          {KeyInBucket(5, 1), "second"}, {KeyInBucket(5, 0), "newer"}}));
  EXPECT_FALSE(map.SetAt(KeyInBucket(6, 0), Record("other"), &replaced));
}

TEST_F(PendingFileMapTest, BucketArrayIsFreedWithTheLastEntryAndComesBackWithTheSameSize) {
  PendingFileMap map;
  map.InitHashTable(101);
  map.SetAt(1234, Record("x"));
  EXPECT_TRUE(map.RemoveKey(1234));
  EXPECT_FALSE(map.HasBucketArray());
  // With no bucket array, removing a key and starting an iteration must both cope and report that
  // there is nothing.
  EXPECT_FALSE(map.RemoveKey(1234));
  EXPECT_FALSE(map.GetStartPosition());
  map.SetAt(KeyInBucket(50, 0), Record("y"));
  EXPECT_TRUE(map.HasBucketArray());
  EXPECT_EQ(map.GetHashTableSize(), 101u);
  EXPECT_EQ(map.BucketOf(KeyInBucket(50, 0)), 50u);
  ASSERT_NE(map.Lookup(KeyInBucket(50, 0)), nullptr);
  EXPECT_EQ(map.Lookup(KeyInBucket(50, 0))->path, "y");
}

TEST_F(PendingFileMapTest, FirstEntryIsFoundAtTheFirstStepNotAtTheStart) {
  PendingFileMap map;
  map.InitHashTable(101);
  map.SetAt(KeyInBucket(40, 0), Record("queued"));
  auto position = map.GetStartPosition();
  // Merged after the iteration started but before its first step: still seen, and first.
  map.SetAt(KeyInBucket(2, 0), Record("merged"));
  uint32_t key = 0;
  EXPECT_EQ(map.GetNextAssoc(position, key).path, "merged");
  EXPECT_EQ(map.GetNextAssoc(position, key).path, "queued");
  // The position is already false after the last entry is handed out; no further call is needed to
  // find the end.
  EXPECT_FALSE(position);
}

TEST_F(PendingFileMapTest, InsertionsBehindThePositionAreNotSeenThoseAheadAre) {
  PendingFileMap map;
  map.InitHashTable(101);
  map.SetAt(KeyInBucket(10, 0), Record("ten"));
  map.SetAt(KeyInBucket(60, 0), Record("sixty"));
  auto position = map.GetStartPosition();
  uint32_t key = 0;
  EXPECT_EQ(map.GetNextAssoc(position, key).path, "ten");
  // The next entry (bucket 60) is already chosen: bucket 30 lies behind the position,
  // bucket 60's head goes before it, bucket 80 lies ahead.
  map.SetAt(KeyInBucket(30, 0), Record("thirty"));
  map.SetAt(KeyInBucket(60, 1), Record("sixty-new-head"));
  map.SetAt(KeyInBucket(80, 0), Record("eighty"));
  map.RemoveKey(KeyInBucket(10, 0));  // the current entry may go
  std::vector<std::string> rest;
  while (position) rest.push_back(map.GetNextAssoc(position, key).path);
  EXPECT_EQ(rest, (std::vector<std::string>{"sixty", "eighty"}));
  // Five insertions less one removal: "thirty" and "sixty-new-head" are in the map although this
  // iteration passed them by.
  EXPECT_EQ(map.GetCount(), 4);
}

TEST_F(PendingFileMapTest, LongChainsStayExactUnderLookupAndRemoval) {
  // Every key in one bucket: the chain is as long as the map.
  PendingFileMap map;
  map.InitHashTable(101);
  ModelMap model(101);
  for (uint32_t i = 0; i < 3000; ++i) {
    const uint32_t key = KeyInBucket(9, i, i % 16);
    map.SetAt(key, Record(std::to_string(i)));
    model.Set(key, std::to_string(i));
  }
  // Takes out every third entry, beginning with the oldest, which is the tail of the chain; the
  // later removals unlink entries from its interior.
  for (uint32_t i = 0; i < 3000; i += 3) {
    EXPECT_TRUE(map.RemoveKey(KeyInBucket(9, i, i % 16)));
    model.Remove(KeyInBucket(9, i, i % 16));
  }
  for (uint32_t i = 1; i < 3000; i += 3)
    ASSERT_EQ(map.Lookup(KeyInBucket(9, i, i % 16))->path, std::to_string(i));
  EXPECT_EQ(map.Lookup(KeyInBucket(9, 0, 0)), nullptr);
  // Also covers the entries with i % 3 == 2, which the lookups above leave out, and the order of
  // all 2000 that remain.
  EXPECT_EQ(All(map), model.All());
}

// Random work on the map while iterating, as the worker does: merges (insertions and
// replacements) between steps, removal or replacement of the current entry.
TEST_F(PendingFileMapTest, MatchesTheModelUnderRandomWorkDuringIteration) {
  // The seed fixes the whole sequence of operations, so the seed in the trace is enough to repeat
  // a failure.
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const uint32_t hashSize = seed % 3 == 0 ? 17 : 101;
    PendingFileMap map(hashSize);
    ModelMap model(hashSize);
    // A small key space, so replacements and shared buckets are common.
    auto randomKey = [&] { return static_cast<uint32_t>(random() % 64) * 37u; };
    // Each value is used once, so a stale record left by a missed replacement shows up as a wrong
    // path.
    int serial = 0;
    for (int round = 0; round < 20; ++round) {
      // Entries left from earlier rounds stay in the map, so later rounds mix replacements with
      // insertions.
      for (int i = random() % 12; i > 0; --i) {
        const uint32_t key = randomKey();
        const std::string value = std::to_string(serial++);
        map.SetAt(key, Record(value));
        model.Set(key, value);
      }
      auto position = map.GetStartPosition();
      auto modelPosition = model.Start();
      ASSERT_EQ(static_cast<bool>(position), !modelPosition.end);
      while (position) {
        // Runs before the first step too, which exercises the late search for the first entry. A
        // merge may also replace the entry chosen as next; its new value is then expected.
        for (int i = random() % 3; i > 0; --i) {
          const uint32_t key = randomKey();
          const std::string value = std::to_string(serial++);
          map.SetAt(key, Record(value));
          model.Set(key, value);
        }
        uint32_t key = 0;
        // The path is copied because the switch below may remove or replace the entry that the
        // returned reference belongs to.
        const std::string path = map.GetNextAssoc(position, key).path;
        const auto expected = model.Next(modelPosition);
        ASSERT_EQ(key, expected.first);
        ASSERT_EQ(path, expected.second);
        // Only the current entry is ever removed, never the one the position has already chosen,
        // which keeps the model's iterator valid.
        switch (random() % 3) {
          case 0:
            map.RemoveKey(key);
            model.Remove(key);
            break;
          case 1: {
            const std::string value = std::to_string(serial++);
            map.SetAt(key, Record(value));
            model.Set(key, value);
            break;
          }
          default:
            break;
        }
        ASSERT_EQ(static_cast<bool>(position), !modelPosition.end);
      }
      ASSERT_EQ(map.GetCount(), model.Count());
      ASSERT_EQ(All(map), model.All());
      // Also checked when the random work has emptied the map or a first round inserted nothing:
      // no entries must mean no bucket array.
      ASSERT_EQ(map.HasBucketArray(), map.GetCount() != 0);
    }
  }
}

}  // namespace
}  // namespace kestrel
