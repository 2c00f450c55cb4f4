// A seeded soak of the whole program on the simulated desktop: three drives on two
// physical disks (C: and D: on one, the removable U: on the other), programs that create,
// grow, shrink and delete files on them, disks that turn busy and idle, and a person who
// uses the program at random moments over a span of simulated time: watching and
// unwatching drives, exclusions, "Defragment Only", the window, Rescan Drives, unplugging
// U: (after unwatching it, or while it is watched) and plugging it in again, the shell
// restarting, Exit and a new start, and now and then the end of the Windows session.
//
// What a run checks is listed with Soak::Run; every breach is a line in `violations`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::testing {

struct SoakCounts {
  int actions = 0;  // everything the person did
  int watches = 0;
  int unwatches = 0;
  int exclusionsAdded = 0;
  int exclusionsRemoved = 0;
  int toggles = 0;
  int shows = 0;
  int hides = 0;
  int rescans = 0;
  int unplugsWatched = 0;
  int unplugsUnwatched = 0;
  int plugs = 0;
  int shellRestarts = 0;
  int exits = 0;
  int shutdowns = 0;
  int secondCopies = 0;
  int starts = 0;
  int busySpells = 0;
  int fileOperations = 0;
  int filesChecked = 0;   // file contents compared with what their programs wrote
  int queuedChecked = 0;  // waiting files followed through an end and the next start
  int moves = 0;
  int consistencyChecks = 0;
  int solidStateQuestions = 0;  // the person asked before watching a solid-state drive
  int solidStateYes = 0;

  SoakCounts& operator+=(const SoakCounts& other);
};

struct SoakResult {
  SoakCounts counts;
  std::vector<std::string> violations;
};

// Runs one seed for `simulatedMs` of simulated time with the person acting about every
// `meanActionGapMs`.
SoakResult RunProgramSoak(uint64_t seed, uint64_t simulatedMs, uint64_t meanActionGapMs);

}  // namespace kestrel::testing
