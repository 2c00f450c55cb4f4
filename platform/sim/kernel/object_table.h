// A table from indices that only ever grow (handle values, section ids) to shared objects.
//
// Slots come in pages of 256, so a look-up is two indexed loads. A page is freed once all
// its slots are empty again, unless new indices still go into it, so a machine that opens
// and closes millions of handles keeps memory only for the pages that still hold some.
// Each slot keeps the dynamic type of its object, so that a look-up by type reads nothing
// of the object itself.
#pragma once

#include <cstddef>
#include <memory>
#include <typeinfo>
#include <vector>

namespace kestrel::sim {

template <typename T>
class ObjectTable {
 public:
  struct Slot {
    std::shared_ptr<T> object;             // null: empty
    const std::type_info* type = nullptr;  // the object's dynamic type
  };

  // The object at `index`, or null.
  T* Find(size_t index) const {
    const Slot* slot = SlotAt(index);
    return slot ? slot->object.get() : nullptr;
  }
  // The slot at `index` if its page exists (it may be empty), else null.
  const Slot* SlotAt(size_t index) const {
    const size_t page = index >> kPageBits;
    if (page >= pages_.size() || !pages_[page]) return nullptr;
    return &pages_[page]->slots[index & kPageMask];
  }

  // Stores `object` (not null) at the empty slot `index`.
  void Put(size_t index, std::shared_ptr<T> object) {
    const size_t page = index >> kPageBits;
    if (page >= pages_.size()) pages_.resize(page + 1);
    if (!pages_[page]) pages_[page] = std::make_unique<Page>();
    Slot& slot = pages_[page]->slots[index & kPageMask];
    slot.type = &typeid(*object);
    slot.object = std::move(object);
    ++pages_[page]->live;
    ++count_;
  }

  // Empties the slot at `index` and hands out what it held (null if nothing).
  std::shared_ptr<T> Take(size_t index) {
    const size_t page = index >> kPageBits;
    if (page >= pages_.size() || !pages_[page]) return nullptr;
    Slot& slot = pages_[page]->slots[index & kPageMask];
    std::shared_ptr<T> object = std::move(slot.object);
    slot.type = nullptr;
    if (!object) return nullptr;
    --count_;
    // The last page is where new indices go: it stays, so an open and close in turn
    // allocates nothing.
    if (--pages_[page]->live == 0 && page + 1 != pages_.size()) pages_[page].reset();
    return object;
  }

  size_t size() const { return count_; }

  // Calls visit(object) (a T&) for every object, in ascending order of index.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (const auto& page : pages_)
      if (page)
        for (const Slot& slot : page->slots)
          if (slot.object) visit(*slot.object);
  }

  // Empties the table; the objects' destructors see it empty already.
  void Clear() {
    std::vector<std::unique_ptr<Page>> pages = std::move(pages_);
    pages_.clear();
    count_ = 0;
    pages.clear();
  }

 private:
  static constexpr size_t kPageBits = 8;
  static constexpr size_t kPageMask = (size_t{1} << kPageBits) - 1;
  struct Page {
    Slot slots[size_t{1} << kPageBits];
    size_t live = 0;
  };
  std::vector<std::unique_ptr<Page>> pages_;
  size_t count_ = 0;
};

}  // namespace kestrel::sim
