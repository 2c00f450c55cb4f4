// Formatted messages on the two diagnostics channels.
#pragma once

#include <cstring>

#include "platform/diagnostics.h"
#include "platform/format.h"

namespace kestrel {

// The debugger channel (OutputDebugStringA). A message without arguments or conversions
// goes out as it stands.
template <typename... Args>
void DebugTrace(const char* format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    if (std::strchr(format, '%') == nullptr) return os::OutputDebugStringA(format);
  }
  os::OutputDebugStringA(Format(format, args...).c_str());
}

// Standard output.
template <typename... Args>
void StdoutTrace(const char* format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    if (std::strchr(format, '%') == nullptr) return os::WriteStdout(format);
  }
  os::WriteStdout(Format(format, args...).c_str());
}

}  // namespace kestrel
