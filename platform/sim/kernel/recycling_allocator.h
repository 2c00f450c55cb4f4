// An allocator for kernel objects made and freed by the thousand (file handles opened for a
// single query, say): the blocks of one size go to a free list of their thread and are
// handed out again, so a handle costs no call into the C library's allocator. Under
// AddressSanitizer every block comes from the ordinary allocator, so that a use after
// free is still caught.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace kestrel::sim {

namespace detail {

#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_RECYCLE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_RECYCLE_BLOCKS 0
#endif
#endif
#ifndef KESTREL_RECYCLE_BLOCKS
#define KESTREL_RECYCLE_BLOCKS 1
#endif

// The free blocks of `Size` bytes of the calling thread, freed when the thread ends.
template <size_t Size, size_t Align>
class FreeBlocks {
 public:
  static void* Take() {
    Block*& head = Head().first;
    Block* block = head;
    if (block != nullptr) head = block->next;
    return block;
  }
  static void Put(void* block) {
    Block*& head = Head().first;
    head = new (block) Block{head};
  }

 private:
  struct Block {
    Block* next;
  };
  static_assert(Size >= sizeof(Block) && Align >= alignof(Block));
  struct List {
    Block* first = nullptr;
    ~List() {
      while (first != nullptr) {
        Block* next = first->next;
        ::operator delete (first, std::align_val_t{Align});
        first = next;
      }
    }
  };
  static List& Head() {
    thread_local List list;
    return list;
  }
};

}  // namespace detail

template <typename T>
struct RecyclingAllocator {
  using value_type = T;

  RecyclingAllocator() = default;
  template <typename U>
  RecyclingAllocator(const RecyclingAllocator<U>&) {}  // NOLINT(google-explicit-constructor)

  T* allocate(size_t n) {
    if (KESTREL_RECYCLE_BLOCKS && n == 1)
      if (void* block = Blocks::Take()) return static_cast<T*>(block);
    return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{alignof(T)}));
  }
  void deallocate(T* p, size_t n) {
    if (KESTREL_RECYCLE_BLOCKS && n == 1) return Blocks::Put(p);
    ::operator delete (p, std::align_val_t{alignof(T)});
  }

  template <typename U>
  bool operator==(const RecyclingAllocator<U>&) const {
    return true;
  }

 private:
  using Blocks = detail::FreeBlocks<sizeof(T), alignof(T)>;
};

}  // namespace kestrel::sim
