// The console program: analyses and defragments files, folders and drives now, on the
// same engine as the background program.
#pragma once

namespace kestrel::cli {

// Runs the command given by `arguments` (the command line after the program's name),
// writes its report to standard output and returns the exit code (cli/exit_codes.h).
int CliMain(const char* arguments);

}  // namespace kestrel::cli
