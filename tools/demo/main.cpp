// kestrel-demo [--maps FOLDER] [seed]: the engine, then the drive watchers, on a simulated
// workstation, with cluster maps of the drives written into FOLDER (default: "maps" in the
// current directory). The same seed gives the same run.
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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--maps") == 0 && i + 1 < argc)
      maps = argv[++i];
    else
      seed = std::strtoull(argv[i], nullptr, 10);
  }
  std::error_code error;
  std::filesystem::create_directories(maps, error);
  if (error) {
    std::fprintf(stderr, "cannot create the folder %s: %s\n", maps.c_str(),
                 error.message().c_str());
    return 1;
  }
  const int engine = kestrel::demo::RunEngineDemo(seed, maps);
  std::printf("\n");
  const int watchers = kestrel::demo::RunWatcherDemo(seed, maps);
  return engine != 0 || watchers != 0 ? 1 : 0;
}
