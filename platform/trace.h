// Formatted messages on the two diagnostics channels.
#pragma once

#include "platform/diagnostics.h"
#include "platform/format.h"

namespace kestrel {

// The debugger channel (OutputDebugStringA).
template <typename... Args>
void DebugTrace(std::string_view format, const Args&... args) {
  os::OutputDebugStringA(Format(format, args...).c_str());
}

// Standard output.
template <typename... Args>
void StdoutTrace(std::string_view format, const Args&... args) {
  os::WriteStdout(Format(format, args...).c_str());
}

}  // namespace kestrel
