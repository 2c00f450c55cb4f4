/*
 * Keeps each record in a node of one vector and refers to nodes by index, so growth of the vector
 * breaks no link. Each node is reached two ways: through its bucket's doubly linked chain, which
 * fixes the iteration order, and through a linear-probing index, which answers lookups by key.
 * Insertion and removal must update both together. Removed nodes go to a free list for reuse, and
 * removing the last entry releases all the storage.
 */
#include "watcher/pending_file_map.h"

#include <stdexcept>
#include <utility>

namespace kestrel {

PendingFileMap::PendingFileMap(uint32_t hashSize) : hashSize_(hashSize) {}

void PendingFileMap::InitHashTable(uint32_t hashSize) {
  // Both checks come before any change, so a throw leaves the map as it was.
  if (count_ != 0) throw std::logic_error("InitHashTable on a map with entries");
  if (hashSize == 0) throw std::invalid_argument("hash size 0");
  hashSize_ = hashSize;
  buckets_.assign(hashSize_, kNone);
}

uint32_t PendingFileMap::SlotHome(uint32_t key) const {
  // Path hashes differ mostly in their low bits; the multiplication spreads them over
  // the high bits that choose the slot.
  return static_cast<uint32_t>((key * 0x9E3779B1u) >> indexShift_);
}

// Needs a non-empty index with at least one free slot, or the probe would not end; callers check
// count_ or grow the index first.
uint32_t PendingFileMap::FindSlot(uint32_t key) const {
  const uint32_t mask = static_cast<uint32_t>(index_.size()) - 1;
  uint32_t slot = SlotHome(key);
  while (index_[slot].node != kNone && index_[slot].key != key) slot = (slot + 1) & mask;
  return slot;
}

void PendingFileMap::GrowIndex() {
  const size_t size = index_.empty() ? 16 : index_.size() * 2;
  // The new index is allocated before the old one is touched: when that fails, the map
  // stays as it was.
  std::vector<Slot> old(size);
  old.swap(index_);
  indexShift_ = 32;
  // One step for each doubling, so the shift leaves just enough high bits to number the slots: 16
  // slots give 28, and a home from 0 to 15.
  for (size_t s = size; s > 1; s >>= 1) --indexShift_;
  for (const Slot& slot : old)
    if (slot.node != kNone) index_[FindSlot(slot.key)] = slot;
}

void PendingFileMap::RemoveSlot(uint32_t slot) {
  // Backward-shift deletion keeps every probe sequence unbroken without tombstones.
  const uint32_t mask = static_cast<uint32_t>(index_.size()) - 1;
  uint32_t hole = slot;
  uint32_t next = (hole + 1) & mask;
  while (index_[next].node != kNone) {
    const uint32_t home = SlotHome(index_[next].key);
    // Move the entry into the hole unless its home lies cyclically in (hole, next].
    const bool homeAfterHole = ((next - home) & mask) < ((next - hole) & mask);
    // With 16 slots, hole 15 and next 1, an entry whose home is 0 stays (distance 1 < 2), while
    // one whose home is 15 moves, since a probe from 15 would stop at the hole.
    if (!homeAfterHole) {
      index_[hole] = index_[next];
      hole = next;
    }
    next = (next + 1) & mask;
  }
  index_[hole] = Slot{};
}

FileRecord* PendingFileMap::Lookup(uint32_t key) {
  if (count_ == 0) return nullptr;
  const Slot& slot = index_[FindSlot(key)];
  return slot.node == kNone ? nullptr : &nodes_[slot.node].value;
}

uint32_t PendingFileMap::AllocateNode(uint32_t key, FileRecord&& record) {
  uint32_t n;
  if (freeNodes_ != kNone) {
    n = freeNodes_;
    freeNodes_ = nodes_[n].next;
    nodes_[n].value = std::move(record);
  } else {
    // Indices from kBeforeStart up are reserved as markers and must not name a node.
    if (nodes_.size() >= kBeforeStart) throw std::length_error("too many queued files");
    n = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(Node{std::move(record)});
  }
  Node& node = nodes_[n];
  node.key = key;
  const uint32_t bucket = BucketOf(key);
  node.prev = kNone;
  node.next = buckets_[bucket];
  if (node.next != kNone) nodes_[node.next].prev = n;
  buckets_[bucket] = n;
  return n;
}

bool PendingFileMap::SetAt(uint32_t key, FileRecord record, FileRecord* replaced) {
  if (count_ == 0) {
    if (buckets_.empty()) buckets_.assign(hashSize_, kNone);
  } else {
    // Only the key is compared, so two paths with the same hash share one entry and the later
    // record wins.
    const uint32_t slot = FindSlot(key);
    if (index_[slot].node != kNone) {
      FileRecord& value = nodes_[index_[slot].node].value;
      if (replaced) *replaced = std::move(value);
      value = std::move(record);
      return true;
    }
  }
  // Keeps the index at most half full: with 16 slots the ninth entry doubles it.
  if ((static_cast<size_t>(count_) + 1) * 2 > index_.size()) GrowIndex();
  // Searched again because growing moves the slots.
  const uint32_t slot = FindSlot(key);
  index_[slot] = Slot{key, AllocateNode(key, std::move(record))};
  ++count_;
  return false;
}

bool PendingFileMap::RemoveKey(uint32_t key) {
  if (count_ == 0) return false;
  const uint32_t slot = FindSlot(key);
  const uint32_t n = index_[slot].node;
  if (n == kNone) return false;
  RemoveSlot(slot);
  Node& node = nodes_[n];
  if (node.prev != kNone)
    nodes_[node.prev].next = node.next;
  else
    buckets_[BucketOf(key)] = node.next;
  if (node.next != kNone) nodes_[node.next].prev = node.prev;
  // Free the path now; a free node keeps no text.
  std::string().swap(node.value.path);
  node.prev = kNone;
  node.next = freeNodes_;
  freeNodes_ = n;
  if (--count_ == 0) RemoveAll();
  return true;
}

void PendingFileMap::RemoveAll() {
  // The hash size stays; the next insertion allocates buckets of that size again.
  count_ = 0;
  std::vector<uint32_t>().swap(buckets_);
  std::vector<Node>().swap(nodes_);
  std::vector<Slot>().swap(index_);
  freeNodes_ = kNone;
  indexShift_ = 32;
}

PendingFileMap::Position PendingFileMap::GetStartPosition() const {
  return Position(count_ == 0 ? kNone : kBeforeStart);
}

uint32_t PendingFileMap::FirstNodeFrom(uint32_t bucket) const {
  for (uint32_t b = bucket; b < buckets_.size(); ++b)
    if (buckets_[b] != kNone) return buckets_[b];
  return kNone;
}

const FileRecord& PendingFileMap::GetNextAssoc(Position& position, uint32_t& key) const {
  uint32_t n = position.node_;
  if (n == kBeforeStart) n = FirstNodeFrom(0);
  if (n == kNone) throw std::logic_error("GetNextAssoc past the end of the map");
  const Node& node = nodes_[n];
  // The successor is fixed before the caller can remove this entry, whose links RemoveKey then
  // reuses for the free list.
  position.node_ = node.next != kNone ? node.next : FirstNodeFrom(BucketOf(node.key) + 1);
  key = node.key;
  return node.value;
}

}  // namespace kestrel
