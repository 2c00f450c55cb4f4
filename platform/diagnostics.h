// The two diagnostics channels: the debugger channel and the process's standard output.
#pragma once

namespace kestrel::os {

void OutputDebugStringA(const char* text);
void WriteStdout(const char* text);

// A console program's own report on standard output (what a person or a script reads).
// Once the program keeps standard output for its report, the diagnostics WriteStdout
// writes go to the debugger channel instead, so that they cannot mix into the report.
void WriteReport(const char* text);
void KeepStdoutForReport();

}  // namespace kestrel::os
