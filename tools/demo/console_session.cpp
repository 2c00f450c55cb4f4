/*
 * Runs command lines in turn, each in a simulated process of its own that calls CliMain, and
 * collects the exit code and output.
 */
#include "tools/demo/console_session.h"

#include <cstdio>

#include "cli/cli_main.h"
#include "platform/files.h"
#include "platform/sim/process/process.h"

namespace kestrel::demo {

std::vector<ConsoleCommand> TypeCommands(const std::vector<std::string>& commands) {
  std::vector<ConsoleCommand> typed;
  for (const std::string& arguments : commands) {
    sim::ProgramOptions options;
    options.modulePath = "C:\\Program Files\\Kestrel\\kestrel-cli.exe";
    options.arguments = arguments;
    const os::Handle process = sim::StartProcess(
        [](os::Handle, const char* args, int) { return cli::CliMain(args); }, options);
    // Waits for the exit before reading the output, so that it is complete; the handle is closed
    // last because both calls need it.
    ConsoleCommand command{arguments, sim::WaitForExit(process), {}};
    command.shown = sim::StateOf(process).standardOutput;
    os::CloseHandle(process);
    std::printf("C:\\>kestrel-cli %s\n%s(exit code %u)\n\n", arguments.c_str(),
                command.shown.c_str(), command.exitCode);
    typed.push_back(command);
  }
  return typed;
}

}  // namespace kestrel::demo
