// The soak's run: the person's actions at random moments, busy spells and periodic checks
// over the span of simulated time, then the checks at the end.
#include "tests/ui/program_soak.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/format.h"
#include "tests/ui/program_soak_state.h"

namespace kestrel::testing {

SoakCounts& SoakCounts::operator+=(const SoakCounts& o) {
  actions += o.actions;
  watches += o.watches;
  unwatches += o.unwatches;
  exclusionsAdded += o.exclusionsAdded;
  exclusionsRemoved += o.exclusionsRemoved;
  toggles += o.toggles;
  shows += o.shows;
  hides += o.hides;
  rescans += o.rescans;
  unplugsWatched += o.unplugsWatched;
  unplugsUnwatched += o.unplugsUnwatched;
  plugs += o.plugs;
  shellRestarts += o.shellRestarts;
  exits += o.exits;
  shutdowns += o.shutdowns;
  secondCopies += o.secondCopies;
  starts += o.starts;
  busySpells += o.busySpells;
  fileOperations += o.fileOperations;
  filesChecked += o.filesChecked;
  queuedChecked += o.queuedChecked;
  moves += o.moves;
  consistencyChecks += o.consistencyChecks;
  solidStateQuestions += o.solidStateQuestions;
  solidStateYes += o.solidStateYes;
  return *this;
}

namespace soak {
namespace {

// How often the soak's own thread looks at the program between the person's actions.
constexpr uint32_t kLookMs = 2 * kSecond;

}  // namespace

Drive& Soak::DriveOf(char letter) {
  for (Drive& d : drives_)
    if (d.letter == letter) return d;
  throw std::logic_error("no such drive");
}

void Soak::Violation(std::string text) {
  Trace("violation: " + text);
  if (result_.violations.size() < 40)
    result_.violations.push_back(Format("at %I64u ms: %s", Now(), text));
}

void Soak::Trace(const std::string& what) {
  if (trace_)
    std::fprintf(stderr, "%10llu ms  %s\n", static_cast<unsigned long long>(Now()), what.c_str());
}

SoakResult Soak::Run() {
  BuildMachine();
  StartPrograms();
  baseHandles_ = sim::Machine::Current().kernel().OpenHandleCount();
  // The person watches a drive or two on the first day as a matter of course.
  Start();
  uint64_t nextAction = Now() + 80 * kSecond;
  uint64_t nextSpell = Now() + Uniform(kMinute, 2 * kHour);
  uint64_t nextCheck = Now() + 4 * kHour;
  std::exponential_distribution<double> gap(1.0 / static_cast<double>(meanGapMs_));
  while (Now() < simulatedMs_ && result_.violations.size() < 20) {
    Pause(kLookMs);
    LookForRestoredWatchers();
    if (Now() >= nextSpell) {
      Busy(static_cast<int>(Uniform(0, 1)), Uniform(5 * kSecond, 30 * kMinute));
      ++result_.counts.busySpells;
      nextSpell = Now() + Uniform(kMinute, 3 * kHour);
    }
    if (Now() >= nextCheck) {
      CheckVolumes("a check");
      nextCheck += 4 * kHour;
    }
    if (Now() >= nextAction) {
      Act();
      nextAction = Now() + 1 + static_cast<uint64_t>(gap(random_));
    }
  }
  if (!Running()) Start();
  // Past the first rescan, looking for the restored watchers as at any other time.
  for (int look = 0; look < 40; ++look) {
    Pause(kLookMs);
    LookForRestoredWatchers();
  }
  Exit();
  StopPrograms();
  CheckVolumes("at the end");
  // Only the message boxes the program has; here the refusal of a second copy and the
  // question before a solid-state drive is watched.
  for (const sim::MessageBoxView& box : sim::MessageBoxesShown())
    if (box.text != "You cannot run multiple versions of Kestrel" && !IsSolidStateQuestion(box))
      Violation(Format("a message box \"%s\": \"%s\"", box.caption, box.text));
  if (static_cast<int>(sim::MessageBoxesShown().size()) !=
      secondCopyBoxes_ + result_.counts.solidStateQuestions)
    Violation("more message boxes than second copies and solid-state questions");
  for (Drive& drive : drives_)
    if (drive.volume) drive.volume->beforeControlCall = nullptr;
  return result_;
}

}  // namespace soak

SoakResult RunProgramSoak(uint64_t seed, uint64_t simulatedMs, uint64_t meanActionGapMs) {
  soak::Soak soak(seed, simulatedMs, meanActionGapMs);
  return soak.Run();
}

}  // namespace kestrel::testing
