#include "platform/format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace kestrel {
namespace {

struct Spec {
  // "%" with the flags, width and precision as written: what printf is given.
  std::string_view head;
  int bits = 32;  // integer width of the conversion, as on Windows
  char conversion = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parses one conversion starting at its '%'; returns the index after it.
size_t ParseSpec(std::string_view f, size_t percent, Spec& spec) {
  size_t pos = percent + 1;
  auto isFlag = [](char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; };
  while (pos < f.size() && isFlag(f[pos])) ++pos;
  while (pos < f.size() && IsDigit(f[pos])) ++pos;
  if (pos < f.size() && f[pos] == '.') {
    ++pos;
    while (pos < f.size() && IsDigit(f[pos])) ++pos;
  }
  spec.head = f.substr(percent, pos - percent);
  if (f.substr(pos, 3) == "I64") {
    spec.bits = 64;
    pos += 3;
  } else if (f.substr(pos, 2) == "ll") {
    spec.bits = 64;
    pos += 2;
  } else if (pos < f.size() && (f[pos] == 'l' || f[pos] == 'h')) {
    spec.bits = f[pos] == 'h' ? 16 : 32;  // long is 32 bits on Windows
    pos += 1;
  }
  if (pos < f.size()) spec.conversion = f[pos++];
  return pos;
}

std::string Printf(const std::string& pattern, auto value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, pattern.c_str(), value);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), pattern.c_str(), value);
  big.resize(static_cast<size_t>(n));
  return big;
}

// Appends a number the way printf writes it without flags, width or precision.
template <typename T>
void AppendNumber(std::string& out, T value, int base, bool upper) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, base);
  (void)error;  // 24 digits hold any 64-bit number in base 8 and up
  if (upper)
    for (char* c = digits; c != end; ++c) *c = static_cast<char>(std::toupper(*c));
  out.append(digits, end);
}

// Appends the conversion of one argument.
void Convert(std::string& out, const Spec& spec, const FormatArg* arg) {
  static const FormatArg kMissing(0);
  const FormatArg& a = arg ? *arg : kMissing;
  // Most conversions in messages are plain ones, written here without printf.
  const bool plain = spec.head.size() == 1;
  const std::string head(spec.head);
  switch (spec.conversion) {
    case 'd':
    case 'i': {
      long long v = a.kind == FormatArg::Kind::Text ? 0 : static_cast<long long>(a.i);
      if (spec.bits == 32) v = static_cast<int32_t>(v);
      if (spec.bits == 16) v = static_cast<int16_t>(v);
      if (plain) return AppendNumber(out, v, 10, false);
      out += Printf(head + "lld", v);
      return;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      unsigned long long v =
          a.kind == FormatArg::Kind::Pointer ? reinterpret_cast<uintptr_t>(a.pointer) : a.u;
      if (spec.bits == 32) v = static_cast<uint32_t>(v);
      if (spec.bits == 16) v = static_cast<uint16_t>(v);
      if (plain) {
        const int base = spec.conversion == 'u' ? 10 : spec.conversion == 'o' ? 8 : 16;
        return AppendNumber(out, v, base, spec.conversion == 'X');
      }
      out += Printf(head + "ll" + spec.conversion, v);
      return;
    }
    case 'c':
      out += Printf(head + "c", static_cast<int>(static_cast<unsigned char>(a.i)));
      return;
    case 's': {
      std::string_view text = a.kind == FormatArg::Kind::Text ? a.text : std::string_view();
      // As printf does, the text ends at its first NUL.
      text = text.substr(0, text.find('\0'));
      if (plain) {
        out += text;
        return;
      }
      out += Printf(head + "s", std::string(text).c_str());
      return;
    }
    case 'p':
      out += Printf(head + "p", a.pointer);
      return;
    default:
      return;
  }
}

}  // namespace

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args) {
  // Many messages are plain text.
  if (format.find('%') == std::string_view::npos) return std::string(format);
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next = 0;
  for (size_t pos = 0; pos < format.size();) {
    if (format[pos] != '%') {
      const size_t literal = std::min(format.find('%', pos), format.size());
      out.append(format.substr(pos, literal - pos));
      pos = literal;
      continue;
    }
    if (pos + 1 < format.size() && format[pos + 1] == '%') {
      out += '%';
      pos += 2;
      continue;
    }
    Spec spec;
    pos = ParseSpec(format, pos, spec);
    if (spec.conversion == 0) break;
    Convert(out, spec, next < args.size() ? &args[next] : nullptr);
    ++next;
  }
  return out;
}

}  // namespace kestrel
