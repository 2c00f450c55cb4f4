// The two diagnostics channels: the debugger channel and the process's standard output.
#pragma once

namespace kestrel::os {

void OutputDebugStringA(const char* text);
void WriteStdout(const char* text);

}  // namespace kestrel::os
