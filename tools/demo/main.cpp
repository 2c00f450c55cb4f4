// kestrel-demo [seed]: the engine, then the drive watchers, on a simulated workstation.
// The same seed gives the same run.
#include <cstdio>
#include <cstdlib>

#include "tools/demo/demos.h"

int main(int argc, char** argv) {
  const uint64_t seed = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  const int engine = kestrel::demo::RunEngineDemo(seed);
  std::printf("\n");
  const int watchers = kestrel::demo::RunWatcherDemo(seed);
  return engine != 0 || watchers != 0 ? 1 : 0;
}
