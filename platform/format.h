// printf-style formatting with the conversions the program's messages use (%s %d %i %u
// %c %x %X %lu %ld %I64d %I64u %p %%, with flags, width and precision), interpreted as on
// Windows whatever the host: %lu is 32 bits, %I64d 64 bits. Arguments are typed, so a
// mismatched argument is converted rather than read as garbage.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kestrel {

struct FormatArg {
  enum class Kind { Signed, Unsigned, Text, Pointer } kind;
  int64_t i = 0;
  uint64_t u = 0;
  std::string_view text;
  const void* pointer = nullptr;

  template <typename T>
  requires std::is_integral_v<T> || std::is_enum_v<T> FormatArg(
      T value) {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_signed_v<T>) {
      kind = Kind::Signed;
      i = static_cast<int64_t>(value);
      u = static_cast<uint64_t>(i);
    } else {
      kind = Kind::Unsigned;
      u = static_cast<uint64_t>(value);
      i = static_cast<int64_t>(u);
    }
  }
  FormatArg(const char* value)  // NOLINT(google-explicit-constructor)
      : kind(Kind::Text), text(value ? std::string_view(value) : std::string_view("(null)")) {}
  FormatArg(const std::string& value) : kind(Kind::Text), text(value) {}  // NOLINT
  FormatArg(std::string_view value) : kind(Kind::Text), text(value) {}    // NOLINT
  FormatArg(const void* value) : kind(Kind::Pointer), pointer(value) {}   // NOLINT
};

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatArgs(format, list);
}

}  // namespace kestrel
