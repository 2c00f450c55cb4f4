// The key of a path in the worker's queue.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel {

// h = h * 33 + c over every byte of the path, the byte taken as signed, modulo 2^32: a
// byte of 0x80 or above adds a negative value. "abc" hashes to 108966.
inline uint32_t PathHash(std::string_view path) {
  uint32_t h = 0;
  for (char c : path)
    h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h;
}

}  // namespace kestrel
