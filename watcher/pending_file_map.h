// The worker's queue: a chained hash map from a path's 32-bit key to one FileRecord.
//
// Its order of iteration is part of the worker's behaviour, so it is kept exactly: the
// bucket of a key is (key >> 4) % hash size, a new entry goes to the head of its bucket's
// chain, and iteration visits the buckets in ascending order and each chain from its head.
// A position names the entry that the next step hands out; that entry is found before the
// current one is handed out, so removing the current entry is safe, and entries that go
// into buckets the iteration has already passed are not seen. The bucket array is
// allocated at the first insertion into an empty map and freed with the last entry.
//
// Beside the chains an open-addressing index from key to entry makes lookup, insertion
// and removal take constant time however long the chains grow, and a bit for each bucket
// that holds a chain lets a step of the iteration skip the empty ones a word at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "watcher/file_record.h"

namespace kestrel {

class PendingFileMap {
 public:
  static constexpr uint32_t kDefaultHashSize = 17;

  class Position {
   public:
    Position() = default;
    // False once the iteration has handed out its last entry.
    explicit operator bool() const { return node_ != kNone; }

   private:
    friend class PendingFileMap;
    explicit Position(uint32_t node) : node_(node) {}
    uint32_t node_ = kNone;
  };

  explicit PendingFileMap(uint32_t hashSize = kDefaultHashSize);

  // Discards the bucket array and allocates `hashSize` empty buckets. Only for an empty map.
  void InitHashTable(uint32_t hashSize);
  uint32_t GetHashTableSize() const { return hashSize_; }
  bool HasBucketArray() const { return !buckets_.empty(); }

  int32_t GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  // The record stored under `key`, or null. Valid until the map next changes.
  FileRecord* Lookup(uint32_t key);

  // Stores `record` under `key`. When an entry has that key already its record is
  // replaced in place, keeping the entry's place in the iteration; the replaced record
  // is moved to `replaced` if given. True when an entry was replaced.
  bool SetAt(uint32_t key, FileRecord record, FileRecord* replaced = nullptr);

  // False when no entry has the key.
  bool RemoveKey(uint32_t key);
  void RemoveAll();

  // A position before the first entry, or the end when the map is empty. The first entry
  // is looked for only when the first step is taken.
  Position GetStartPosition() const;
  // Hands out the entry at `position` and advances it. The reference is valid until the
  // map next changes.
  const FileRecord& GetNextAssoc(Position& position, uint32_t& key) const;

  // The bucket of a key at the current hash size.
  uint32_t BucketOf(uint32_t key) const { return (key >> 4) % hashSize_; }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr uint32_t kBeforeStart = 0xFFFFFFFEu;

  struct Node {
    FileRecord value;
    uint32_t key = 0;
    uint32_t next = kNone;  // towards the tail of the chain; in the free list, the next free node
    uint32_t prev = kNone;  // towards the head; kNone at the head
  };
  struct Slot {
    uint32_t key = 0;
    uint32_t node = kNone;  // kNone: empty slot
  };

  uint32_t FirstNodeFrom(uint32_t bucket) const;
  void SetHead(uint32_t bucket, uint32_t node);  // sets the bucket's chain head and its bit
  uint32_t AllocateNode(uint32_t key, FileRecord&& record);
  uint32_t SlotHome(uint32_t key) const;
  // The slot holding `key`, or the empty slot where it would go.
  uint32_t FindSlot(uint32_t key) const;
  void GrowIndex();
  void RemoveSlot(uint32_t slot);

  uint32_t hashSize_;
  int32_t count_ = 0;
  std::vector<uint32_t> buckets_;   // chain heads; empty while the map is empty
  std::vector<uint64_t> occupied_;  // bit b of word b / 64: buckets_[b] holds a chain
  std::vector<Node> nodes_;
  uint32_t freeNodes_ = kNone;
  std::vector<Slot> index_;  // size a power of two, at most half full
  uint32_t indexShift_ = 32;
};

}  // namespace kestrel
