// What the soak's files share: its constants, the drives and disks, and the Soak object.
// Its parts live beside it: the world (program_soak_world.cpp), the program's starts and
// ends (program_soak_program.cpp), the person (program_soak_person.cpp), the checks
// (program_soak_checks.cpp) and the run itself (program_soak.cpp).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "tests/ui/program_soak.h"
#include "ui/defrag_app.h"
#include "ui/main_dlg.h"
#include "ui/resource_ids.h"

namespace kestrel::testing::soak {

constexpr uint32_t kSecond = 1000;
constexpr uint32_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;
inline const std::string kRoot = "Software\\Ostermark\\Kestrel";
// Names the person excludes; the programs' paths contain them now and then.
inline const char* const kExclusionNames[] = {"LOGS", "CACHE", "P1-", "F3.DAT", "OLD", "TEMP"};

// The program as its entry runs it, with the application object where the soak can see it.
extern ui::CDefragApp* runningApp;
int SoakEntry(os::Handle instance, const char* arguments, int show);

struct Drive {
  char letter = 0;
  int disk = 0;
  sim::VolumeConfig config;
  sim::SimVolume* volume = nullptr;  // null while unplugged
  bool removable = false;
  // What each file (relative path) must hold: its program's writes, nothing else.
  std::map<std::string, sim::FileContent> expected;
  // The files an unplugged drive carries until it is plugged in again.
  std::map<std::string, std::vector<sim::Extent>> carried;
  // Files saved under "FilesFor <root>" at the program's last end, to find queued again
  // when the drive's watcher is next restored.
  std::set<std::string> saved;
  uint64_t pluggedAt = 0;
};

// One physical disk's latest busy span, merged as the simulated disk merges them.
struct BusySpan {
  uint64_t start = 0;
  uint64_t end = 0;
};

// One seed's run: the world, the program, the person and the checks, on one machine.
class Soak {
 public:
  Soak(uint64_t seed, uint64_t simulatedMs, uint64_t meanActionGapMs)
      : seed_(seed), simulatedMs_(simulatedMs), meanGapMs_(meanActionGapMs) {}
  SoakResult Run();

 private:
  // --- The world.
  void BuildMachine();
  void WatchMoves(Drive& drive);
  void Busy(int disk, uint64_t milliseconds);
  std::string DescribeIdleState() const;
  std::string DescribeWatcherThreads() const;
  void StartPrograms();
  void Program(Drive& drive, int id, uint64_t seed);
  void Record(Drive& drive, const std::string& path);
  void StopPrograms();

  // --- The program.
  os::Handle Start();
  void Exit();
  void EndSession();
  bool Running() const { return process_ != nullptr; }
  ui::CMainDlg* Dialog() const;
  os::Hwnd Main() const { return sim::FindDialog(IDD_KESTREL_DIALOG, true); }
  bool Settled() const;
  // Quiet programs and busy disks: the queues stop changing, so what they hold now is
  // what an end must save.
  std::map<char, std::set<std::string>> QuietAndSnapshotQueues();
  void AfterEnd(const std::map<char, std::set<std::string>>& queued, const char* how);
  void LookForRestoredWatchers();

  // --- The person.
  // Whether a message box is the question asked before a solid-state drive is watched.
  static bool IsSolidStateQuestion(const sim::MessageBoxView& box) {
    return box.text.find("is on a solid-state disk") != std::string::npos;
  }
  // Answers that question, Yes or No, if it is open; whether it was.
  bool AnswerSolidStateQuestion();
  void Act();
  void EnsureShown();
  bool ClickEntry(int listId, char letter);
  void WatchADrive();
  void UnwatchADrive(std::optional<char> only = std::nullopt);
  void AddAnExclusion();
  void RemoveAnExclusion();
  void ToggleDefragmentOnly();
  void Unplug();
  void Plug();
  void SecondCopy();

  // --- Checks.
  void CheckWindowAgreesWithRegistryAndWatchers();
  void CheckVolumes(const char* when);
  void CheckNothingLeft(const char* when);
  std::vector<std::string> StoredExclusions(char letter) const;
  std::optional<std::string> Stored(const std::string& section, const std::string& name) const;
  int StoredMove(char letter) const;
  void Violation(std::string text);
  // KESTREL_APP_SOAK_TRACE=1: what the person does, for replaying a seed.
  void Trace(const std::string& what);
  bool trace_ = std::getenv("KESTREL_APP_SOAK_TRACE") != nullptr;

  uint64_t Now() const { return sim::Machine::Current().kernel().NowMs(); }
  uint64_t Uniform(uint64_t low, uint64_t high) {
    return std::uniform_int_distribution<uint64_t>(low, high)(random_);
  }
  bool Chance(int percent) { return Uniform(0, 99) < static_cast<uint64_t>(percent); }
  void Pause(uint32_t milliseconds) { os::Sleep(milliseconds); }
  // Waits until the window's thread takes messages again (a watcher being deleted holds
  // it until the watcher's threads have ended, up to the idle monitor's pause).
  void WaitForWindow();
  Drive& DriveOf(char letter);

  uint64_t seed_;
  uint64_t simulatedMs_;
  uint64_t meanGapMs_;
  std::mt19937_64 random_;
  SoakResult result_;
  Drive drives_[3];
  BusySpan spans_[2];
  std::vector<os::Handle> programs_;
  bool over_ = false;
  bool quiet_ = false;
  os::Handle process_ = nullptr;
  uint64_t startedAt_ = 0;
  uint64_t lastDriveEventAt_ = 0;
  // Watchers seen, by their listener thread's handle: a new watcher may take the place
  // in memory of one deleted before, never its handles.
  std::set<os::Handle> knownWatchers_;
  size_t baseHandles_ = 0;
  int secondCopyBoxes_ = 0;
  // Drawn per seed: the system's Windows, whether the program runs as a 32-bit process on
  // 64-bit Windows, which disks are solid state, which drives keep restore points, and
  // whether the program must be started elevated (a filtered token, as its logon task does).
  bool startElevated_ = false;
};

}  // namespace kestrel::testing::soak
