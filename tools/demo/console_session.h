// The console program after the day: the person opens a command prompt and types its
// commands, as a person would; the demonstration prints what the console shows.
#pragma once

#include <string>
#include <vector>

namespace kestrel::demo {

struct ConsoleCommand {
  std::string arguments;  // what is typed after "kestrel-cli"
  uint32_t exitCode = 0;
  std::string shown;  // what the console shows
};

// Runs "kestrel-cli ARGUMENTS" for each command in turn on the simulated workstation and
// prints each prompt and what follows it.
std::vector<ConsoleCommand> TypeCommands(const std::vector<std::string>& commands);

}  // namespace kestrel::demo
