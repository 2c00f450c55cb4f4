// A volume's allocation bitmap: 64-bit words, least significant bit first, 1 = in use, so
// that the bitmap control call can copy it out byte for byte. The words come from calloc,
// so a volume of hundreds of millions of clusters costs nothing until it is written.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kestrel::sim {

// A zero-filled array whose pages are only touched when written.
template <typename T>
class ZeroedArray {
 public:
  ZeroedArray() = default;
  explicit ZeroedArray(size_t count)
      : data_(static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)))) {
    if (!data_) throw std::bad_alloc();
  }
  T* get() const { return data_.get(); }
  T& operator[](size_t i) const { return data_.get()[i]; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> data_;
};

class ClusterBitmap {
 public:
  explicit ClusterBitmap(int64_t clusters);

  int64_t size() const { return size_; }
  int64_t usedCount() const { return used_; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(words_.get()); }

  bool Test(int64_t lcn) const { return (words_[lcn >> 6] >> (lcn & 63)) & 1; }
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
  ZeroedArray<uint64_t> words_;
};

}  // namespace kestrel::sim
