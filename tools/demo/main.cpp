// kestrel-demo [--maps FOLDER] [--xp] [--engine] [--watchers] [seed]: a working day of the
// whole program on a simulated workstation (Windows 10; with --xp, Windows XP), then, when asked
// for, the engine alone on a fragmented volume and the drive watchers alone; cluster maps of the
// drives go into FOLDER (default: "maps" in the current directory). The same seed gives the same
// run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/demo/demos.h"

int main(int argc, char** argv) {
  uint64_t seed = 1;
  std::string maps = "maps";
  bool engine = false, watchers = false, windowsXp = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--maps") == 0 && i + 1 < argc) {
      maps = argv[++i];
    } else if (std::strcmp(argv[i], "--xp") == 0) {
      windowsXp = true;
    } else if (std::strcmp(argv[i], "--engine") == 0) {
      engine = true;
    } else if (std::strcmp(argv[i], "--watchers") == 0) {
      watchers = true;
    } else if (argv[i][0] >= '0' && argv[i][0] <= '9') {
      seed = std::strtoull(argv[i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: %s [--maps FOLDER] [--xp] [--engine] [--watchers] [seed]\n",
                   argv[0]);
      return 2;
    }
  }
  std::error_code error;
  std::filesystem::create_directories(maps, error);
  if (error) {
    std::fprintf(stderr, "cannot create the folder %s: %s\n", maps.c_str(),
                 error.message().c_str());
    return 1;
  }
  int failed = kestrel::demo::RunProgramDay(seed, maps, windowsXp);
  if (engine) {
    std::printf("\n");
    failed |= kestrel::demo::RunEngineDemo(seed, maps);
  }
  if (watchers) {
    std::printf("\n");
    failed |= kestrel::demo::RunWatcherDemo(seed, maps);
  }
  return failed != 0 ? 1 : 0;
}
