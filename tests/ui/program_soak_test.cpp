// The whole program soaked on the simulated desktop (program_soak.h says what a run does
// and checks). The test command runs 200 seeds of a simulated day each and 8 seeds of a
// simulated week, in groups that ctest runs side by side.
//   KESTREL_APP_SOAK_SEEDS=N   runs seeds 1 to N (a day each) instead of the 200;
//   KESTREL_APP_SOAK_WEEKS=N   runs N seeds of a week (from seed 100001) instead of the 8;
//   KESTREL_APP_SOAK_SEED=S    replays seed S alone (a week from 100001 up, else a day).
// A failure names its seed; KESTREL_APP_SOAK_TRACE=1 prints what the person did.
#include "tests/ui/program_soak.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sim/kernel/threads.h"

namespace kestrel::testing {
namespace {

constexpr uint64_t kDayMs = 24ull * 3600 * 1000;
constexpr uint64_t kWeekMs = 7 * kDayMs;
constexpr uint64_t kFirstWeekSeed = 100001;
constexpr int kGroups = 10;
constexpr int kDefaultDaySeeds = 200;
constexpr int kDefaultWeekSeeds = 8;
// The person acts about every 20 minutes of the day and night.
constexpr uint64_t kMeanActionGapMs = 20ull * 60 * 1000;

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

std::vector<uint64_t> SeedsOfGroup(int group, bool weeks) {
  if (const char* one = std::getenv("KESTREL_APP_SOAK_SEED")) {
    const uint64_t seed = std::strtoull(one, nullptr, 10);
    if (group != 0 || (seed >= kFirstWeekSeed) != weeks) return {};
    return {seed};
  }
  const int count = weeks ? Setting("KESTREL_APP_SOAK_WEEKS", kDefaultWeekSeeds)
                          : Setting("KESTREL_APP_SOAK_SEEDS", kDefaultDaySeeds);
  const uint64_t first = weeks ? kFirstWeekSeed : 1;
  std::vector<uint64_t> seeds;
  for (int k = group; k < count; k += kGroups) seeds.push_back(first + static_cast<uint64_t>(k));
  return seeds;
}

void RunSeeds(const std::vector<uint64_t>& seeds, uint64_t simulatedMs, const char* span) {
  SoakCounts totals;
  for (uint64_t seed : seeds) {
    const SoakResult result = RunProgramSoak(seed, simulatedMs, kMeanActionGapMs);
    totals += result.counts;
    for (const std::string& violation : result.violations)
      ADD_FAILURE() << "seed " << seed << " (replay: KESTREL_APP_SOAK_SEED=" << seed
                    << "): " << violation;
    if (!result.violations.empty()) break;
  }
  if (seeds.empty()) return;
  const SoakCounts& t = totals;
  std::printf(
      "%d seeds of a %s: %d actions (%d watches, %d unwatches, %d exclusions added, %d removed, "
      "%d \"Defragment Only\" clicks, %d shows, %d hides, %d rescans), %d starts, %d exits, %d "
      "ends of session, %d second copies, %d shell restarts, U: unplugged %d times while watched "
      "and %d times not, plugged %d times; %d busy spells, %d file operations, %d moves, %d "
      "files checked, %d waiting files followed, %d window checks, %d solid-state questions "
      "(%d answered Yes)\n",
      static_cast<int>(seeds.size()), span, t.actions, t.watches, t.unwatches, t.exclusionsAdded,
      t.exclusionsRemoved, t.toggles, t.shows, t.hides, t.rescans, t.starts, t.exits, t.shutdowns,
      t.secondCopies, t.shellRestarts, t.unplugsWatched, t.unplugsUnwatched, t.plugs, t.busySpells,
      t.fileOperations, t.moves, t.filesChecked, t.queuedChecked, t.consistencyChecks,
      t.solidStateQuestions, t.solidStateYes);
  // The runs must have exercised the program.
  EXPECT_GT(t.moves, 0);
  EXPECT_GT(t.watches + t.unwatches, 0);
}

class ProgramSoak : public ::testing::TestWithParam<int> {};

TEST_P(ProgramSoak, ADayOfUseOnThreeDrivesOfTwoDisks) {
  RunSeeds(SeedsOfGroup(GetParam(), false), kDayMs, "day");
}

TEST_P(ProgramSoak, AWeekOfUseOnThreeDrivesOfTwoDisks) {
  RunSeeds(SeedsOfGroup(GetParam(), true), kWeekMs, "week");
}

INSTANTIATE_TEST_SUITE_P(SeedGroups, ProgramSoak, ::testing::Range(0, kGroups));

}  // namespace
}  // namespace kestrel::testing
