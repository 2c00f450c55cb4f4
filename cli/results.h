// What one run of the console program found and did, as its two reports show it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/defragment.h"
#include "cli/file_layout.h"
#include "cli/free_space.h"
#include "cli/summary.h"

namespace kestrel::cli {

struct Problem {
  std::string target;
  std::string message;
  int exitCode;
};

struct Results {
  Options options;
  std::vector<Problem> problems;     // the command stopped before changing anything
  std::vector<FileLayout> analysed;  // the files the report lists
  std::vector<DefragResult> defragmented;
  Summary before;  // analyse: the only summary
  Summary after;   // defragment
  std::vector<std::pair<char, FreeSpaceReport>> freeSpace;
  int exitCode = 0;
};

// For people: a line per file worth a look (all of them with /v), the summary; /q keeps
// the summary alone.
std::string TextReport(const Results& results);
// For scripts: one JSON object.
std::string JsonReport(const Results& results);
std::string HelpText();

}  // namespace kestrel::cli
