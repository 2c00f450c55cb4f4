// The command line read as Windows console users write it.
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace kestrel::cli {
namespace {

TEST(CommandLine, ArgumentsSplitAsTheRuntimeSplitsThem) {
  using Args = std::vector<std::string>;
  // The two spaces in a row separate once and leave no empty argument between them.
  EXPECT_EQ(SplitArguments("analyse  D:\\a  /s"), (Args{"analyse", "D:\\a", "/s"}));
  EXPECT_EQ(SplitArguments("analyse \"D:\\Program Files\\x\""),
            (Args{"analyse", "D:\\Program Files\\x"}));
  // The line holds two backslashes before the closing quote: they become one backslash and the
  // quote still ends the argument, so b stays separate.
  EXPECT_EQ(SplitArguments("a \"D:\\dir\\\\\" b"), (Args{"a", "D:\\dir\\", "b"}));
  // A quote after a single backslash is an ordinary character, while an empty pair of quotes still
  // counts as an argument.
  EXPECT_EQ(SplitArguments("a \\\"q\\\" \"\""), (Args{"a", "\"q\"", ""}));
}

TEST(CommandLine, SwitchesInEitherFormAndAnyCase) {
  struct Case {
    const char* line;
    Command command;
    // The rows fill these by position, so true, true, false, false, false in the first one stands
    // for /S and /Q.
    bool recurse, quiet, verbose, json, ssd;
    // 10 is expected wherever the line has no top switch, which pins the default.
    uint32_t top;
    std::vector<std::string> targets;
  } cases[] = {
      {"analyse D:\\logs /S /Q",
       Command::Analyse,
       true,
       true,
       false,
       false,
       false,
       10,
       {"D:\\logs"}},
      {"ANALYZE -s --verbose --json D: E:",
       Command::Analyse,
       true,
       false,
       true,
       true,
       false,
       10,
       {"D:", "E:"}},
      {"defrag /top:3 /ssd D:\\x",
       Command::Defragment,
       false,
       false,
       false,
       false,
       true,
       3,
       {"D:\\x"}},
      {"defragment --top=25 D:\\x",
       Command::Defragment,
       false,
       false,
       false,
       false,
       false,
       25,
       {"D:\\x"}},
      {"freespace /json D:", Command::FreeSpace, false, false, false, true, false, 10, {"D:"}},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = ParseCommandLine(c.line);
    // Ends the test at the first line that does not parse, as comparing its options would only add
    // noise.
    ASSERT_EQ(parsed.error, "") << c.line;
    const Options& o = parsed.options;
    EXPECT_EQ(o.command, c.command) << c.line;
    EXPECT_EQ(o.recurse, c.recurse) << c.line;
    EXPECT_EQ(o.quiet, c.quiet) << c.line;
    EXPECT_EQ(o.verbose, c.verbose) << c.line;
    EXPECT_EQ(o.json, c.json) << c.line;
    EXPECT_EQ(o.confirmSolidState, c.ssd) << c.line;
    EXPECT_EQ(o.top, c.top) << c.line;
    EXPECT_EQ(o.targets, c.targets) << c.line;
  }
  // An empty line asks for help too, and -h wins even beside a valid command and target.
  for (const char* help : {"", "/?", "analyse -h D:", "help", "--help"})
    EXPECT_EQ(ParseCommandLine(help).options.command, Command::Help) << help;
}

TEST(CommandLine, WhatIsNotUnderstoodIsSaid) {
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"shred D:", "unknown command \"shred\""},
      {"analyse /x D:", "unknown switch /x"},
      {"analyse", "name a file, a folder or a drive"},
      {"analyse /top:many D:", "unknown switch /top:many"},
      {"freespace D:\\logs", "freespace takes drives, such as D: (not \"D:\\logs\")"},
      {"analyse /q /v D:", "/q and /v exclude each other"},
  };
  // A known switch with an unusable value gets the same message as an unknown one, with the value
  // quoted: /top:many. The texts are compared whole, so rewording a message means changing its row
  // here.
  for (const Case& c : cases) EXPECT_EQ(ParseCommandLine(c.line).error, c.error) << c.line;
}

}  // namespace
}  // namespace kestrel::cli
