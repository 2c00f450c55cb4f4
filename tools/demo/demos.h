// The parts of kestrel-demo. Each builds its own simulated workstation from the seed,
// prints what it shows, writes its drives' cluster maps into `mapFolder` and returns 0 when
// every check at its end held and every picture was written, 1 otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::demo {

// The whole program on the simulated desktop for a working day, used as a person uses it:
// on Windows 10 with C: on a solid-state disk and D: keeping restore points, or, with
// `windowsXp`, on Windows XP with C: and D: on one rotating disk.
int RunProgramDay(uint64_t seed, const std::string& mapFolder, bool windowsXp = false);

// The engine on a fragmented volume, file by file.
int RunEngineDemo(uint64_t seed, const std::string& mapFolder);

// Watchers on three drives of two physical disks while simulated programs work them.
int RunWatcherDemo(uint64_t seed, const std::string& mapFolder);

}  // namespace kestrel::demo
