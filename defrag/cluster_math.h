// Cluster arithmetic on numbers the file system handed over: an answer with absurd numbers
// wraps round, as the machine's adders do, instead of overflowing.
#pragma once

#include <cstdint>

namespace kestrel {

inline int64_t Plus(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t Minus(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace kestrel
