// What the console program was asked to do, read from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::cli {

enum class Command { None, Analyse, Defragment, FreeSpace, Help };

struct Options {
  Command command = Command::None;
  std::vector<std::string> targets;
  bool recurse = false;
  bool quiet = false;
  bool verbose = false;
  bool json = false;
  bool confirmSolidState = false;  // defragment a drive on a solid-state disk all the same
  uint32_t top = 10;               // most fragmented files listed in a summary
  bool pause = false;              // wait for Enter before ending (a console window of its own)
  bool elevate = false;            // without rights from Vista on, go on in an elevated copy
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // empty when the line was understood
};

// Splits a command line into arguments as the C runtime does: blanks separate them,
// double quotes group blanks into one, a backslash before a quote escapes it.
std::vector<std::string> SplitArguments(const std::string& line);

// Reads the arguments after the program's name. Switches start with '/' or '-' and are
// taken in any case: /s (-s, --recurse), /q (--quiet), /v (--verbose), /json, /top:N
// (--top=N), /ssd (--ssd), /pause, /elevate, /? (-h, --help).
ParsedCommandLine ParseCommandLine(const std::string& arguments);

}  // namespace kestrel::cli
