// The worker's queue map when memory runs out: an insertion that cannot get the memory it
// needs fails with std::bad_alloc and leaves the map as it was. The program's allocation
// functions are replaced here (in this test program only) so that one allocation can be
// made to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "watcher/pending_file_map.h"

namespace {

// Allocations still to succeed before one fails; negative: none fails.
std::atomic<int> allocationsBeforeFailure{-1};

}  // namespace

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTREL_WRAPPED_NEW 1
#endif
#endif

#if KESTREL_WRAPPED_NEW
// The thread sanitizer keeps its own allocation functions: the link sends the program's
// calls of operator new here (--wrap), and this hands them on.
extern "C" void* __real__Znwm(std::size_t size);
extern "C" void* __wrap__Znwm(std::size_t size) {
  if (allocationsBeforeFailure.load() >= 0 && allocationsBeforeFailure.fetch_sub(1) == 0)
    throw std::bad_alloc();
  return __real__Znwm(size);
}
#else
void* operator new(std::size_t size) {
  if (allocationsBeforeFailure.load() >= 0 && allocationsBeforeFailure.fetch_sub(1) == 0)
    throw std::bad_alloc();
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
// GCC takes the free in a replaced operator delete for a mismatch with operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

namespace kestrel {
namespace {

FileRecord Record(const std::string& path) {
  FileRecord record;
  record.path = path;
  return record;
}

std::string LongPath(uint32_t n) {
  return "C:\\a folder with a long name\\file " + std::to_string(n);
}

TEST(PendingFileMapAllocation, AnInsertionWithoutMemoryLeavesTheMapAsItWas) {
  PendingFileMap map(101);
  // The ninth entry makes the map grow its index.
  for (uint32_t n = 1; n <= 8; ++n) map.SetAt(n << 4, Record(LongPath(n)));
  FileRecord ninth = Record(LongPath(9));
  allocationsBeforeFailure = 0;
  EXPECT_THROW(map.SetAt(9 << 4, std::move(ninth)), std::bad_alloc);
  allocationsBeforeFailure = -1;

  EXPECT_EQ(map.GetCount(), 8);
  for (uint32_t n = 1; n <= 8; ++n) {
    const FileRecord* record = map.Lookup(n << 4);
    ASSERT_NE(record, nullptr) << n;
    EXPECT_EQ(record->path, LongPath(n));
  }
  EXPECT_EQ(map.Lookup(9 << 4), nullptr);

  // And it goes on as if nothing had happened.
  map.SetAt(9 << 4, Record(LongPath(9)));
  EXPECT_EQ(map.GetCount(), 9);
  for (uint32_t n = 1; n <= 9; ++n) ASSERT_NE(map.Lookup(n << 4), nullptr) << n;
  EXPECT_TRUE(map.RemoveKey(5 << 4));
  EXPECT_EQ(map.Lookup(5 << 4), nullptr);
  EXPECT_EQ(map.GetCount(), 8);
}

}  // namespace
}  // namespace kestrel
