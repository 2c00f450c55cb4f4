// kestrel-cli.exe: a console program; its arguments are the command line after its name.
#include "cli/cli_main.h"
#include "cli/command_line.h"
#include "platform/program.h"

namespace {

// The command line past the program's own name, which may be quoted.
const char* ArgumentsOf(const char* line) {
  bool quoted = false;
  for (; *line != 0; ++line) {
    if (*line == '"') quoted = !quoted;
    if (!quoted && (*line == ' ' || *line == '\t')) break;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

}  // namespace

int main() { return kestrel::cli::CliMain(ArgumentsOf(kestrel::os::GetCommandLineA())); }
