/*
 * Turns the text after the program's name into options or an error message. SplitArguments cuts
 * the line into words; ParseCommandLine walks them once, handing switches to ReadSwitch, taking
 * the first other word as the command and the rest as targets. Checks that need the whole line,
 * such as missing targets, wait until the loop ends.
 */
#include "cli/command_line.h"

#include <cctype>
#include <cstdlib>

namespace kestrel::cli {
namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char keeps accented letters from reaching tolower as negative values,
  // which would be undefined behaviour.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Command CommandNamed(const std::string& word) {
  const std::string w = Lower(word);
  if (w == "analyse" || w == "analyze") return Command::Analyse;
  if (w == "defragment" || w == "defrag") return Command::Defragment;
  if (w == "freespace" || w == "free-space") return Command::FreeSpace;
  if (w == "help") return Command::Help;
  return Command::None;
}

bool IsSwitch(const std::string& argument) {
  // "/" alone or a path such as "/x" typed by a Unix hand is not ours to guess at: a
  // switch is a short word after one '/' or '-', or a long one after "--".
  return argument.size() >= 2 && (argument[0] == '/' || argument[0] == '-');
}

// Reads one switch into `options`; false when it is not one of ours.
bool ReadSwitch(const std::string& argument, Options& options) {
  // IsSwitch has ensured two characters, so argument[1] exists. "--top=5" gives the name "top" and
  // the value "5"; "--" gives an empty name and is refused.
  std::string name = Lower(argument.substr(argument[1] == '-' ? 2 : 1));
  std::string value;
  const size_t separator = name.find_first_of(":=");
  if (separator != std::string::npos) {
    value = name.substr(separator + 1);
    name = name.substr(0, separator);
  }
  if (name == "s" || name == "r" || name == "recurse") return options.recurse = true;
  if (name == "q" || name == "quiet") return options.quiet = true;
  if (name == "v" || name == "verbose") return options.verbose = true;
  if (name == "json") return options.json = true;
  if (name == "ssd") return options.confirmSolidState = true;
  if (name == "pause") return options.pause = true;
  if (name == "elevate") return options.elevate = true;
  if (name == "?" || name == "h" || name == "help") {
    options.command = Command::Help;
    return true;
  }
  if (name == "top") {
    if (value.empty() || value.size() > 6) return false;
    // Checked by hand because strtoul would take a sign and wrap "-1" to a huge number; the limit
    // of six digits keeps the result within 32 bits.
    for (char c : value)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    options.top = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> SplitArguments(const std::string& line) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      // A run of backslashes is special only before a quote, where each pair yields one: two and a
      // quote give one backslash and open or close quoting, three and a quote give one backslash
      // and a literal quote.
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      if (i < line.size() && line[i] == '"') {
        current.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          current += '"';
        } else {
          quoted = !quoted;
        }
      } else {
        current.append(slashes, '\\');
        // The inner loop stopped on the character after the run; stepping back lets the for loop's
        // ++i land on it instead of skipping it.
        --i;
      }
      inArgument = true;
    } else if (c == '"') {
      quoted = !quoted;
      // Set even if nothing follows, so that "" yields an empty argument.
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(current);
  return arguments;
}

ParsedCommandLine ParseCommandLine(const std::string& arguments) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  for (const std::string& argument : SplitArguments(arguments)) {
    if (IsSwitch(argument)) {
      const Command before = options.command;
      if (!ReadSwitch(argument, options)) {
        parsed.error = "unknown switch " + argument;
        return parsed;
      }
      // Help wins at once: later words are not read, so their mistakes raise no error.
      if (options.command == Command::Help) return parsed;
      options.command = before;
    } else if (options.command == Command::None) {
      options.command = CommandNamed(argument);
      if (options.command == Command::None) {
        parsed.error = "unknown command \"" + argument + "\"";
        return parsed;
      }
      if (options.command == Command::Help) return parsed;
    } else {
      options.targets.push_back(argument);
    }
  }
  if (options.command == Command::None) {
    options.command = Command::Help;
  } else if (options.targets.empty()) {
    parsed.error = "name a file, a folder or a drive";
  } else if (options.command == Command::FreeSpace) {
    for (const std::string& target : options.targets) {
      const bool drive = (target.size() == 2 || (target.size() == 3 && target[2] == '\\')) &&
                         std::isalpha(static_cast<unsigned char>(target[0])) && target[1] == ':';
      if (!drive) {
        parsed.error = "freespace takes drives, such as D: (not \"" + target + "\")";
        return parsed;
      }
    }
  }
  // Comes last, so it replaces a missing-target message when both apply.
  if (options.quiet && options.verbose) parsed.error = "/q and /v exclude each other";
  return parsed;
}

}  // namespace kestrel::cli
