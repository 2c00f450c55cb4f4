// The other programs of the working day: what they write on the drives and when, and what
// each file must hold afterwards. They run as simulated threads beside the program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/storage/filesystem.h"
#include "platform/types.h"

namespace kestrel::demo {

constexpr uint64_t kMinuteMs = 60000;
constexpr uint64_t kHourMs = 60 * kMinuteMs;

// Simulated time runs from 0 at 08:00; the programs stop at 16:45 so that their last
// files settle before the person exits at 17:00.
constexpr uint64_t kDayEndsMs = 9 * kHourMs;
constexpr uint64_t kProgramsEndMs = 8 * kHourMs + 45 * kMinuteMs;

// A virus scan reads the whole of disk 0 (C: and D:) for a while.
constexpr uint64_t kScanFromMs = 2 * kHourMs, kScanToMs = 2 * kHourMs + 40 * kMinuteMs;
// Builds on D:, the first while the scan runs.
constexpr uint64_t kBuildsAtMs[] = {2 * kHourMs + 5 * kMinuteMs, 5 * kHourMs + 30 * kMinuteMs,
                                    7 * kHourMs + 30 * kMinuteMs};
// An update shrinks some old files on C:, a clean-up some on D:.
constexpr uint64_t kUpdatesAtMs = 5 * kHourMs;
// The USB stick: plugged in, its photos copied, then unwatched and unplugged.
constexpr uint64_t kStickInMs = 2 * kHourMs + 45 * kMinuteMs;
constexpr uint64_t kPhotosFromMs = 3 * kHourMs;
constexpr uint64_t kPhotosToMs = 3 * kHourMs + 30 * kMinuteMs;
constexpr uint64_t kStickOutMs = 4 * kHourMs + 10 * kMinuteMs;

// "08:00" for 0 (and again a day later).
std::string Clock(uint64_t ms);
uint64_t NowMs();

// One drive of the day and what its programs wrote.
struct DayDrive {
  char letter = 0;
  sim::SimVolume* volume = nullptr;
  // What each file must hold, by relative path: what its program wrote, nothing else.
  std::map<std::string, sim::FileContent> expected;
};

// Files that were there before the day: most in one piece, a few grown together into
// pieces, and gaps where some were deleted.
void WriteOldFiles(DayDrive& drive, const std::string& folder, int files, uint64_t seed);

// The programs of C: (old files in "Windows"), D: (old files in "Projects") and the stick
// U:, each a simulated thread; join them with os::WaitForSingleObject. `stick` gets its
// volume once it is plugged in.
std::vector<os::Handle> StartPrograms(DayDrive& c, DayDrive& d, DayDrive& stick, uint64_t seed);

// Whether every file holds what its program wrote and no other file exists; the first
// file that does not, in `fault`.
bool ContentsIntact(const DayDrive& drive, std::string& fault);
// Whether no file holds a cluster of the MFT zone; the first that does, in `fault`.
bool MftZoneFreeOfFiles(const DayDrive& drive, std::string& fault);

}  // namespace kestrel::demo
