// The debugger channel and standard output.
#include "platform/diagnostics.h"

#include <cstdio>

#include "platform/win32/windows_api.h"

namespace kestrel::os {

void OutputDebugStringA(const char* text) { ::OutputDebugStringA(text ? text : ""); }

namespace {

// Set once, by the program's main thread, before it starts any other.
bool stdoutKeptForReport = false;

}  // namespace

// Through the C runtime's stream, so that the lines keep their order with anything else
// the process prints there; flushed at once because the process may end without unwinding.
void WriteReport(const char* text) {
  if (text != nullptr) std::fputs(text, stdout);
  std::fflush(stdout);
}

void WriteStdout(const char* text) {
  if (stdoutKeptForReport) return OutputDebugStringA(text);
  WriteReport(text);
}

void KeepStdoutForReport() { stdoutKeptForReport = true; }

}  // namespace kestrel::os
