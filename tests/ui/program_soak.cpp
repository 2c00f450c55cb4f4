// The soak's world: the machine, the drives and disks, the programs at work, the person's
// actions and the checks run between them.
#include "tests/ui/program_soak.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/fsctl.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/desktop/person.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/kernel/sync_objects.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"
#include "platform/sim/registry/registry.h"
#include "platform/sim/storage/file_handles.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "ui/defrag_app.h"
#include "ui/main_dlg.h"
#include "ui/resource_ids.h"
#include "watcher/file_record.h"
#include "watcher/watcher.h"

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
  return *this;
}

namespace {

constexpr uint32_t kSecond = 1000;
constexpr uint32_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;
// The idle monitor looks again at most 5 s after its last look, and one command's moves
// happen at one moment: a move on a disk busy for longer than this began while busy.
constexpr uint64_t kIdleNoticeMs = 6 * kSecond;
// How often the soak's own thread looks at the program between the person's actions.
constexpr uint32_t kLookMs = 2 * kSecond;
const std::string kRoot = "Software\\Ostermark\\Kestrel";
// Names the person excludes; the programs' paths contain them now and then.
const char* const kExclusionNames[] = {"LOGS", "CACHE", "P1-", "F3.DAT", "OLD", "TEMP"};
const char* const kSubfolders[] = {"", "", "", "LOGS\\", "CACHE\\", "OLD\\", "TEMP\\"};

// The program as its entry runs it, with the application object where the soak can see it.
ui::CDefragApp* runningApp = nullptr;

int SoakEntry(os::Handle instance, const char* arguments, int show) {
  ui::CDefragApp app;  // a second copy ends in here
  runningApp = &app;
  struct Forget {
    ~Forget() { runningApp = nullptr; }
  } forget;
  return ui::RunApplication(app, instance, arguments, show);
}

std::string Upper(std::string text) {
  os::UpperCaseInPlace(text);
  return text;
}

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
};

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

// ---------------------------------------------------------------- the world

void Soak::BuildMachine() {
  sim::Machine& machine = sim::Machine::Reset(seed_);
  random_.seed(seed_ * 6364136223846793005ull + 1442695040888963407ull);
  machine.environment["SystemDrive"] = "C:";
  machine.environment["SystemRoot"] = "C:\\WINDOWS";
  machine.environment["temp"] = "C:\\WINDOWS\\TEMP";
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  disks.recordComCalls = false;  // a week of monitors would log millions of calls
  disks.AddDisk("CD");
  disks.AddDisk("U");

  const struct {
    char letter;
    int disk;
    int64_t clusters, zoneStart, zoneEnd;
    bool removable;
  } layouts[3] = {{'C', 0, 16384, 4096, 5119, false},
                  {'D', 0, 8192, 1000, 1499, false},
                  {'U', 1, 4096, 2048, 2303, true}};
  for (int i = 0; i < 3; ++i) {
    Drive& d = drives_[i];
    d.letter = layouts[i].letter;
    d.disk = layouts[i].disk;
    d.removable = layouts[i].removable;
    d.config.letter = d.letter;
    d.config.totalClusters = layouts[i].clusters;
    d.config.mftZoneStart = layouts[i].zoneStart;
    d.config.mftZoneEnd = layouts[i].zoneEnd;
    if (d.removable) {
      sim::PlugDrive(d.config);
      d.volume = machine.fileSystem().Volume(d.letter);
    } else {
      d.volume = &machine.fileSystem().AddVolume(d.config);
    }
    WatchMoves(d);
  }
  DriveOf('C').volume->CreateDirectory("WINDOWS\\TEMP");
}

void Soak::WatchMoves(Drive& drive) {
  drive.volume->beforeControlCall = [this, &drive](uint32_t code, const void* input) {
    if (code != os::kFsctlMoveFile) return;
    const auto* move = static_cast<const os::MoveFileData*>(input);
    ++result_.counts.moves;
    const uint64_t now = Now();
    const BusySpan& span = spans_[drive.disk];
    if (now < span.end && now >= span.start + kIdleNoticeMs)
      Violation(Format("a move on %c: while its disk had been busy since %I64u ms%s", drive.letter,
                       span.start, DescribeIdleState()));
    const int64_t zoneStart = drive.config.mftZoneStart, zoneEnd = drive.config.mftZoneEnd;
    if (move->StartingLcn <= zoneEnd &&
        move->StartingLcn + static_cast<int64_t>(move->ClusterCount) > zoneStart)
      Violation(Format("a move into %c:'s MFT zone at LCN %I64d", drive.letter, move->StartingLcn));
  };
}

// The watchers' idle events and monitors, for a report.
std::string Soak::DescribeIdleState() const {
  std::string text;
  ui::CMainDlg* dialog = Dialog();
  if (!dialog) return " (no program)";
  sim::Kernel& kernel = sim::Machine::Current().kernel();
  for (int n = 0; n <= 26; ++n) {
    Watcher* w = dialog->watchers[n];
    if (!w) continue;
    auto event = kernel.LookupAs<sim::EventObject>(w->idleEvent.handle());
    auto monitor = kernel.LookupAs<sim::ThreadObject>(w->idleMonitorThread);
    text += Format("; %s on \"%s\": idle event %s, monitor %s", w->drivePath, w->diskInstanceName,
                   !event            ? "none"
                   : event->signaled ? "set"
                                     : "reset",
                   !monitor                ? "none"
                   : monitor->IsSignaled() ? "ended"
                                           : "running");
  }
  return text;
}

// What each watcher's threads are doing, for a report.
std::string Soak::DescribeWatcherThreads() const {
  std::string text;
  ui::CMainDlg* dialog = Dialog();
  if (!dialog) return text;
  sim::Kernel& kernel = sim::Machine::Current().kernel();
  for (int n = 0; n <= 26; ++n) {
    Watcher* w = dialog->watchers[n];
    if (!w) continue;
    const std::pair<const char*, os::Handle> threads[] = {{"listener", w->listenerThread},
                                                          {"worker", w->workerThread},
                                                          {"monitor", w->idleMonitorThread},
                                                          {"values", w->driveValuesThread}};
    for (const auto& [name, handle] : threads) {
      auto thread = kernel.LookupAs<sim::ThreadObject>(handle);
      if (!thread) continue;
      const sim::SimThread& t = *thread->thread;
      const char* state = t.state == sim::SimThread::State::Exited    ? "ended"
                          : t.state == sim::SimThread::State::Blocked ? "blocked"
                                                                      : "ready";
      text += Format("; %s's %s %s", w->drivePath, name, state);
      if (t.state == sim::SimThread::State::Blocked)
        text += Format(" (%s, %d objects, %s)",
                       t.wait.kind == sim::WaitRecord::Kind::Sleep     ? "sleeps"
                       : t.wait.kind == sim::WaitRecord::Kind::Section ? "enters a section"
                                                                       : "waits",
                       static_cast<int>(t.wait.objects.size()),
                       t.wait.timed ? Format("until %I64u", t.wait.deadline).c_str() : "untimed");
    }
  }
  return text;
}

void Soak::Busy(int disk, uint64_t milliseconds) {
  const uint64_t now = Now();
  BusySpan& span = spans_[disk];
  if (now <= span.end && span.end != 0)
    span.end = std::max(span.end, now + milliseconds);
  else
    span = {now, now + milliseconds};
  sim::PhysicalDisks::Current().MarkBusy(disk, milliseconds);
}

void Soak::Record(Drive& drive, const std::string& path) {
  if (drive.volume->Exists(path))
    drive.expected[path] = drive.volume->Content(path);
  else
    drive.expected.erase(path);
}

// One program: works on its own files on one drive, with pauses, until the run is over.
void Soak::Program(Drive& drive, int id, uint64_t seed) {
  std::mt19937_64 random(seed);
  auto uniform = [&](uint64_t low, uint64_t high) {
    return std::uniform_int_distribution<uint64_t>(low, high)(random);
  };
  auto pathOf = [&](uint64_t k) {
    return Format("%sP%d-F%d.DAT", kSubfolders[k % std::size(kSubfolders)], id,
                  static_cast<int>(k));
  };
  auto length = [&](const std::string& path) {
    const std::vector<sim::Extent> extents = drive.volume->Extents(path);
    return extents.empty() ? int64_t{0} : extents.back().vcn + extents.back().length;
  };
  constexpr uint64_t kFiles = 7;
  while (!over_) {
    os::Sleep(static_cast<uint32_t>(uniform(2 * kSecond, 20 * kMinute)));
    if (over_) break;
    if (quiet_ || drive.volume == nullptr) continue;  // paused, or the drive is unplugged
    sim::SimVolume& volume = *drive.volume;
    const std::string path = pathOf(uniform(0, kFiles - 1));
    const uint64_t op = uniform(0, 99);
    ++result_.counts.fileOperations;
    Busy(drive.disk, uniform(200, 3000));  // the program's own reads and writes
    try {
      if (!volume.Exists(path) || op < 20) {
        volume.WriteFile(path, static_cast<int64_t>(uniform(1, 120)));
      } else if (op < 55) {
        if (length(path) > 400)
          volume.TruncateFile(path, 30);
        else
          volume.ExtendFile(path, static_cast<int64_t>(uniform(1, 30)));
      } else if (op < 70) {
        if (length(path) > 1) volume.TruncateFile(path, (length(path) + 1) / 2);
      } else if (op < 80) {
        volume.DeleteFile(path);
      } else {
        // Growing several files in turn fragments them.
        for (int i = 0; i < 5; ++i) {
          const std::string other = pathOf(uniform(0, kFiles - 1));
          if (volume.Exists(other)) {
            volume.ExtendFile(other, static_cast<int64_t>(uniform(1, 8)));
            Record(drive, other);
          }
        }
      }
    } catch (const std::runtime_error&) {
      // The volume is full: the write did what it could.
    }
    Record(drive, path);
  }
}

void Soak::StartPrograms() {
  int id = 1;
  for (Drive& drive : drives_) {
    const int count = drive.removable ? 1 : 2;
    for (int p = 0; p < count; ++p, ++id) {
      const uint64_t programSeed = random_();
      programs_.push_back(
          sim::StartThread([this, &drive, id, programSeed] { Program(drive, id, programSeed); },
                           Format("program %d on %c:", id, drive.letter)));
    }
  }
}

void Soak::StopPrograms() {
  over_ = true;
  for (os::Handle program : programs_) {
    os::WaitForSingleObject(program, os::kInfinite);
    os::CloseHandle(program);
  }
  programs_.clear();
}

// ---------------------------------------------------------------- the program

ui::CMainDlg* Soak::Dialog() const {
  if (!runningApp) return nullptr;
  return dynamic_cast<ui::CMainDlg*>(runningApp->mainWindow);
}

os::Handle Soak::Start() {
  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  process_ = sim::StartProcess(&SoakEntry, options);
  startedAt_ = Now();
  knownWatchers_.clear();
  ++result_.counts.starts;
  Trace("start the program");
  Pause(kSecond);
  return process_;
}

// The program has found its drives and no drive came or went lately: lists, watchers and
// the registry have caught up with each other.
bool Soak::Settled() const {
  return Running() && Dialog() != nullptr && Now() >= startedAt_ + 75 * kSecond &&
         Now() >= lastDriveEventAt_ + 15 * kSecond &&
         (Dialog()->rescanThread == os::InvalidHandle() ||
          os::WaitForSingleObject(Dialog()->rescanThread, 0) == os::kWaitObject0);
}

std::map<char, std::set<std::string>> Soak::QuietAndSnapshotQueues() {
  quiet_ = true;
  // Busy long enough for the idle monitors to notice, the end, a pause and the next start
  // with its first rescan: the workers take nothing from their queues meanwhile.
  Busy(0, 4 * kMinute);
  Busy(1, 4 * kMinute);
  Pause(10 * kSecond);
  LookForRestoredWatchers();
  std::map<char, std::set<std::string>> queued;
  ui::CMainDlg* dialog = Dialog();
  if (!dialog) return queued;
  for (int n = 0; n <= 26; ++n) {
    Watcher* watcher = dialog->watchers[n];
    if (!watcher) continue;
    std::set<std::string>& paths = queued[static_cast<char>('A' + n - 1)];
    // One simulated thread runs at a time and neither list is changed across a platform
    // call, so they can be read between the program's calls.
    for (const FileRecord& record : watcher->incomingFiles) paths.insert(record.path);
    for (auto position = watcher->pendingFiles.GetStartPosition(); position;) {
      uint32_t key = 0;
      paths.insert(watcher->pendingFiles.GetNextAssoc(position, key).path);
    }
  }
  return queued;
}

void Soak::AfterEnd(const std::map<char, std::set<std::string>>& queued, const char* how) {
  for (Drive& drive : drives_) {
    const std::string section = kRoot + "\\FilesFor " + drive.letter + ":";
    std::set<std::string> stored;
    for (const auto& [name, value] : sim::registry::Values(section))
      if (!value.Text().empty()) stored.insert(value.Text());
    auto it = queued.find(drive.letter);
    const std::set<std::string> expected =
        it == queued.end() ? std::set<std::string>{} : it->second;
    for (const std::string& path : expected)
      if (!stored.count(path)) Violation(Format("%s: %s was queued but is not saved", how, path));
    if (it != queued.end()) {
      drive.saved = expected;
      result_.counts.queuedChecked += static_cast<int>(expected.size());
    }
  }
}

void Soak::Exit() {
  const auto queued = QuietAndSnapshotQueues();
  ++result_.counts.exits;
  Trace("Exit");
  while (sim::OpenMessageBox()) {
    sim::AnswerMessageBox(os::kIdOk);
    Pause(200);
  }
  bool chosen = false;
  for (int attempt = 0; attempt < 60 && !chosen; ++attempt) {
    if (sim::TrayIcons().empty()) break;
    sim::RightClickTrayIcon(0);
    for (int look = 0; look < 10 && !sim::OpenMenu(); ++look) Pause(100);
    if (sim::OpenMenu()) chosen = sim::ChooseMenuItem(ID_EXIT);
  }
  if (!chosen) Violation("the tray menu's Exit could not be chosen");
  uint32_t code = 0;
  try {
    code = sim::WaitForExit(process_, 10 * kMinute);
  } catch (const std::runtime_error&) {
    Violation("the program did not end after Exit");
    return;
  }
  if (code != 0) Violation(Format("the program ended with status %d", static_cast<int>(code)));
  Pause(100);
  AfterEnd(queued, "Exit");
  os::CloseHandle(process_);
  process_ = nullptr;
  CheckNothingLeft("after Exit");
  quiet_ = false;
}

void Soak::EndSession() {
  const auto queued = QuietAndSnapshotQueues();
  ++result_.counts.shutdowns;
  Trace("end of the session");
  const uint64_t before = Now();
  const bool agreed = sim::EndSession(false);
  // Windows XP waits 20 s for a program at the end of the session, then ends it.
  if (Now() - before > 20 * kSecond)
    Violation(Format("the end of the session took the program %I64u ms%s", Now() - before,
                     DescribeWatcherThreads()));
  if (!agreed) Violation("a window refused the end of the session");
  bool late = false;
  if (ui::CMainDlg* dialog = Dialog())
    for (int n = 0; n <= 26; ++n)
      if (dialog->watchers[n]) {
        Violation(Format("the session ended with a watcher of %c: still running", 'A' + n - 1));
        late = true;
      }
  // The system would end the process now. The simulated end reaches only the threads in
  // message calls, so a program still stopping its watchers is let finish first.
  if (late) {
    try {
      sim::WaitForExit(process_, 30 * kMinute);
    } catch (const std::runtime_error&) {
      Violation("the program did not finish its end of the session");
    }
  }
  // Saved by the time WM_ENDSESSION returns: the system may end the process from here on.
  AfterEnd(queued, "the end of the session");
  std::map<std::string, std::map<std::string, std::string>> savedNow;
  for (Drive& drive : drives_) {
    const std::string section = kRoot + "\\FilesFor " + drive.letter + ":";
    for (const auto& [name, value] : sim::registry::Values(section))
      savedNow[section][name] = value.Text();
  }
  sim::TerminateProcess(process_, 0);
  for (int wait = 0; wait < 100 && sim::StateOf(process_).liveThreads != 0; ++wait) Pause(100);
  if (sim::StateOf(process_).liveThreads != 0) Violation("the ended program's threads run on");
  for (Drive& drive : drives_) {
    const std::string section = kRoot + "\\FilesFor " + drive.letter + ":";
    std::map<std::string, std::string> after;
    for (const auto& [name, value] : sim::registry::Values(section)) after[name] = value.Text();
    if (after != savedNow[section])
      Violation(Format("the registry's %s changed after the session ended", section));
  }
  os::CloseHandle(process_);
  process_ = nullptr;
  // Windows starts again: a new shell, a new session.
  sim::RestartShell();
  CheckNothingLeft("after the end of the session");
  quiet_ = false;
}

// A watcher seen for the first time: a restored drive must have its saved files queued.
void Soak::LookForRestoredWatchers() {
  ui::CMainDlg* dialog = Dialog();
  if (!dialog) return;
  for (Drive& drive : drives_) {
    Watcher* watcher = dialog->watchers[drive.letter - 'A' + 1];
    if (!watcher || !knownWatchers_.insert(watcher->listenerThread).second) continue;
    Trace(Format("a watcher of %c: appears, %d files saved for it", drive.letter,
                 static_cast<int>(drive.saved.size())));
    if (drive.saved.empty()) continue;
    if (sim::registry::KeyExists(kRoot + "\\FilesFor " + drive.letter + ":"))
      continue;  // not a restore
    std::set<std::string> queued;
    for (const FileRecord& record : watcher->incomingFiles) queued.insert(record.path);
    for (auto position = watcher->pendingFiles.GetStartPosition(); position;) {
      uint32_t key = 0;
      queued.insert(watcher->pendingFiles.GetNextAssoc(position, key).path);
    }
    const std::vector<std::string> excluded = StoredExclusions(drive.letter);
    for (const std::string& path : drive.saved) {
      if (queued.count(path)) continue;
      const std::string relative = path.substr(3);
      if (drive.volume && !drive.volume->Exists(relative)) continue;  // deleted meanwhile
      bool explained = false;
      for (const std::string& name : excluded)
        explained = explained || Upper(path).find(name) != std::string::npos;
      if (!explained) Violation(Format("%s was saved but not queued again at the restore", path));
    }
    drive.saved.clear();
  }
}

// ---------------------------------------------------------------- the person

void Soak::WaitForWindow() {
  const os::Hwnd main = Main();
  if (!main) return;
  bool delivered = false;
  sim::Send(main, os::kWmNull, 0, 0, 60 * kSecond, &delivered);
  if (!delivered && Main() == main) Violation("the window did not answer for a minute");
}

void Soak::EnsureShown() {
  if (!sim::ViewOf(Main()).visible) {
    sim::DoubleClickTrayIcon(0);
    Pause(500);
    ++result_.counts.shows;
    Trace("show the window");
  }
}

bool Soak::ClickEntry(int listId, char letter) {
  const std::vector<std::string> entries = sim::ListEntries(Main(), listId);
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].empty() && entries[i][0] == letter) {
      sim::ClickListEntry(Main(), listId, static_cast<int>(i));
      Pause(300);
      return true;
    }
  return false;
}

void Soak::WatchADrive() {
  EnsureShown();
  const std::vector<std::string> available = sim::ListEntries(Main(), IDC_AVAILABLE_DRIVES);
  if (available.empty()) return;
  const size_t index = Uniform(0, available.size() - 1);
  if (Chance(50)) {
    sim::DoubleClickListEntry(Main(), IDC_AVAILABLE_DRIVES, static_cast<int>(index));
  } else {
    sim::ClickListEntry(Main(), IDC_AVAILABLE_DRIVES, static_cast<int>(index));
    Pause(300);
    sim::Click(Main(), IDC_ADD_DRIVE);
  }
  Pause(500);
  WaitForWindow();
  ++result_.counts.watches;
  Trace(Format("watch entry %d of Available Drives", static_cast<int>(index)));
}

void Soak::UnwatchADrive(std::optional<char> only) {
  EnsureShown();
  const std::vector<std::string> watching = sim::ListEntries(Main(), IDC_WATCHING_DRIVES);
  std::vector<size_t> choices;
  for (size_t i = 0; i < watching.size(); ++i)
    if (!only || (!watching[i].empty() && watching[i][0] == *only)) choices.push_back(i);
  if (choices.empty()) return;
  const size_t index = choices[Uniform(0, choices.size() - 1)];
  const char letter = watching[index][0];
  if (Chance(50)) {
    sim::DoubleClickListEntry(Main(), IDC_WATCHING_DRIVES, static_cast<int>(index));
  } else {
    sim::ClickListEntry(Main(), IDC_WATCHING_DRIVES, static_cast<int>(index));
    Pause(300);
    sim::Click(Main(), IDC_REMOVE_DRIVE);
  }
  Pause(500);
  WaitForWindow();
  ++result_.counts.unwatches;
  Trace(Format("unwatch %c:", letter));
  // The drive can now be stopped and unplugged: nothing of the program holds it.
  const size_t handles = sim::Machine::Current().kernel().OpenHandlesOnVolume(letter);
  if (handles != 0)
    Violation(Format("%c: was unwatched and the program still holds %d handles on it", letter,
                     static_cast<int>(handles)));
}

void Soak::AddAnExclusion() {
  EnsureShown();
  const std::vector<std::string> watching = sim::ListEntries(Main(), IDC_WATCHING_DRIVES);
  if (watching.empty()) return;
  ClickEntry(IDC_WATCHING_DRIVES, watching[Uniform(0, watching.size() - 1)][0]);
  std::string name = kExclusionNames[Uniform(0, std::size(kExclusionNames) - 1)];
  if (Chance(50))
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string old = sim::ControlText(Main(), IDC_EXCLUDE_EDIT);
  sim::TypeInto(Main(), IDC_EXCLUDE_EDIT, std::string(old.size(), '\b') + name);
  Pause(300);
  sim::Click(Main(), IDC_ADD_EXCLUSION);
  Pause(300);
  ++result_.counts.exclusionsAdded;
  Trace("exclude " + name);
}

void Soak::RemoveAnExclusion() {
  EnsureShown();
  const std::vector<std::string> watching = sim::ListEntries(Main(), IDC_WATCHING_DRIVES);
  if (watching.empty()) return;
  ClickEntry(IDC_WATCHING_DRIVES, watching[Uniform(0, watching.size() - 1)][0]);
  const std::vector<std::string> excludes = sim::ListEntries(Main(), IDC_EXCLUDE_LIST);
  if (excludes.empty()) return;
  sim::ClickListEntry(Main(), IDC_EXCLUDE_LIST, static_cast<int>(Uniform(0, excludes.size() - 1)));
  Pause(300);
  sim::Click(Main(), IDC_REMOVE_EXCLUSION);
  Pause(300);
  ++result_.counts.exclusionsRemoved;
  Trace("remove an exclusion");
}

void Soak::ToggleDefragmentOnly() {
  EnsureShown();
  const std::vector<std::string> watching = sim::ListEntries(Main(), IDC_WATCHING_DRIVES);
  if (watching.empty()) return;
  ClickEntry(IDC_WATCHING_DRIVES, watching[Uniform(0, watching.size() - 1)][0]);
  sim::Click(Main(), IDC_DEFRAGMENT_ONLY);
  Pause(300);
  ++result_.counts.toggles;
  Trace("click \"Defragment Only\"");
}

void Soak::Unplug() {
  Drive& u = DriveOf('U');
  if (!u.volume) return;
  const bool watched = Running() && Dialog() && Dialog()->watchers['U' - 'A' + 1] != nullptr;
  // Sometimes the person takes the drive off the watch list first, as they should.
  if (watched && Settled() && Chance(50)) {
    UnwatchADrive('U');
    ++result_.counts.unplugsUnwatched;
  } else if (watched) {
    ++result_.counts.unplugsWatched;
  } else {
    ++result_.counts.unplugsUnwatched;
  }
  u.carried.clear();
  for (const std::string& path : u.volume->Files()) u.carried[path] = u.volume->Extents(path);
  u.volume->beforeControlCall = nullptr;
  u.volume = nullptr;
  u.expected.clear();
  Trace(Dialog() && Dialog()->watchers['U' - 'A' + 1] ? "unplug U: (watched)" : "unplug U:");
  sim::UnplugDrive('U');
  lastDriveEventAt_ = Now();
}

void Soak::Plug() {
  Drive& u = DriveOf('U');
  if (u.volume) return;
  Trace("plug U: in");
  sim::PlugDrive(u.config);
  sim::SimVolume* volume = sim::Machine::Current().fileSystem().Volume('U');
  // The same stick again: its files where they were (their data words are new).
  for (const auto& [path, extents] : u.carried) volume->CreateFileWithExtents(path, extents);
  u.carried.clear();
  u.volume = volume;
  for (const std::string& path : volume->Files()) Record(u, path);
  WatchMoves(u);
  u.pluggedAt = Now();
  lastDriveEventAt_ = Now();
  ++result_.counts.plugs;
}

void Soak::SecondCopy() {
  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  const os::Handle second = sim::StartProcess(&SoakEntry, options);
  Pause(kSecond);
  const auto box = sim::OpenMessageBox();
  if (!box || box->text != "You cannot run multiple versions of Kestrel")
    Violation("a second copy showed no refusal");
  else
    ++secondCopyBoxes_;
  sim::AnswerMessageBox(os::kIdOk);
  try {
    if (sim::WaitForExit(second, 10 * kSecond) != 0) Violation("the second copy's status is not 0");
  } catch (const std::runtime_error&) {
    Violation("the second copy did not end");
  }
  os::CloseHandle(second);
  ++result_.counts.secondCopies;
  Trace("a second copy");
}

void Soak::Act() {
  ++result_.counts.actions;
  const uint64_t pick = Uniform(0, 999);
  if (!Running()) {
    // Between an end and the next start the person can only plug and unplug.
    if (pick < 150) {
      DriveOf('U').volume ? Unplug() : Plug();
    } else {
      Start();
    }
    return;
  }
  const bool settled = Settled();
  if (settled) {
    WaitForWindow();
    CheckWindowAgreesWithRegistryAndWatchers();
  }
  if (pick < 150) {
    if (settled) WatchADrive();
  } else if (pick < 270) {
    if (settled) UnwatchADrive();
  } else if (pick < 380) {
    if (settled) AddAnExclusion();
  } else if (pick < 460) {
    if (settled) RemoveAnExclusion();
  } else if (pick < 560) {
    if (settled) ToggleDefragmentOnly();
  } else if (pick < 640) {
    if (Main()) {
      EnsureShown();
    }
  } else if (pick < 720) {
    if (Main() && sim::ViewOf(Main()).visible) {
      if (Chance(50)) {
        sim::ClickCloseBox(Main());
      } else {
        sim::Activate(Main());  // a click on its caption, then the key
        Pause(200);
        sim::PressEscape();
      }
      Pause(300);
      ++result_.counts.hides;
      Trace("hide the window");
    }
  } else if (pick < 780) {
    if (settled) {
      EnsureShown();
      sim::Click(Main(), IDC_RESCAN);
      Pause(2 * kSecond);
      ++result_.counts.rescans;
      Trace("Rescan Drives");
    }
  } else if (pick < 860) {
    DriveOf('U').volume ? Unplug() : Plug();
  } else if (pick < 900) {
    sim::RestartShell();
    Pause(kSecond);
    ++result_.counts.shellRestarts;
    Trace("the shell restarts");
    if (sim::TrayIcons().size() != 1) Violation("the tray icon did not come back with the shell");
  } else if (pick < 950) {
    if (settled) Exit();
  } else if (pick < 975) {
    if (settled) EndSession();
  } else {
    if (settled) SecondCopy();
  }
  if (Running() && Settled() && pick < 560) {
    WaitForWindow();
    CheckWindowAgreesWithRegistryAndWatchers();
  }
}

// ---------------------------------------------------------------- checks

std::optional<std::string> Soak::Stored(const std::string& section, const std::string& name) const {
  const auto value = sim::registry::Read(kRoot + "\\" + section, name);
  if (!value) return std::nullopt;
  return value->Text();
}

std::vector<std::string> Soak::StoredExclusions(char letter) const {
  std::vector<std::string> names;
  for (int k = 1; k <= ui::kExclusionSlots; ++k) {
    const std::string name =
        Upper(Stored(std::string(1, letter) + ":", Format("%d", k)).value_or(""));
    if (name.empty()) break;
    names.push_back(name);
  }
  return names;
}

int Soak::StoredMove(char letter) const {
  const auto value = sim::registry::Read(kRoot + "\\" + letter + ":", "Move");
  if (!value || value->type != os::kRegDword) return 1;
  return value->Number() != 0 ? 1 : 0;
}

void Soak::CheckWindowAgreesWithRegistryAndWatchers() {
  ui::CMainDlg* dialog = Dialog();
  if (!dialog) return;
  ++result_.counts.consistencyChecks;
  LookForRestoredWatchers();
  const std::vector<std::string> watching = sim::ListEntries(Main(), IDC_WATCHING_DRIVES);
  const std::vector<std::string> available = sim::ListEntries(Main(), IDC_AVAILABLE_DRIVES);
  std::set<char> listedWatched, listedAvailable;
  for (const std::string& entry : watching) {
    if (entry.size() != 3 || !listedWatched.insert(entry[0]).second)
      Violation(Format("Watching Drives holds \"%s\" twice or malformed", entry));
  }
  for (const std::string& entry : available) {
    if (entry.size() != 3 || !listedAvailable.insert(entry[0]).second)
      Violation(Format("Available Drives holds \"%s\" twice or malformed", entry));
  }
  for (Drive& drive : drives_) {
    const char letter = drive.letter;
    const int n = letter - 'A' + 1;
    Watcher* watcher = dialog->watchers[n];
    const bool marked = !Stored("WatchingDrives", Format("%d", n)).value_or("").empty();
    const bool present = drive.volume != nullptr;
    if (listedWatched.count(letter) != (watcher != nullptr))
      Violation(Format("%c: is %slisted as watched but %s a watcher", letter,
                       listedWatched.count(letter) ? "" : "not ", watcher ? "has" : "has no"));
    if (watcher && !marked)
      Violation(Format("%c: is watched but not marked in the registry", letter));
    if (present && marked && !watcher)
      Violation(Format("%c: is marked watched but not watched", letter));
    if (present != (listedWatched.count(letter) + listedAvailable.count(letter) == 1))
      Violation(
          Format("%c: is %spresent but listed %d times", letter, present ? "" : "not ",
                 static_cast<int>(listedWatched.count(letter) + listedAvailable.count(letter))));
    if (!watcher) {
      if (sim::Machine::Current().kernel().OpenHandlesOnVolume(letter) != 0)
        Violation(Format("%c: is not watched but the program holds handles on it", letter));
      continue;
    }
    // The watcher does what the registry says.
    const std::vector<std::string> stored = StoredExclusions(letter);
    std::set<std::string> held;
    for (const std::string& name : watcher->excludeNames)
      for (const char* candidate : kExclusionNames)
        if (name == candidate) held.insert(name);
    if (held != std::set<std::string>(stored.begin(), stored.end()))
      Violation(Format("%c:'s watcher holds %d of the person's exclusions, the registry %d", letter,
                       static_cast<int>(held.size()), static_cast<int>(stored.size())));
    if (watcher->moveEnabled != StoredMove(letter))
      Violation(Format("%c:'s watcher moves files: %d, the registry's \"Move\": %d", letter,
                       static_cast<int>(watcher->moveEnabled), StoredMove(letter)));
  }
  // The selected watched drive's exclusions and check box.
  const int sel = sim::ListSelection(Main(), IDC_WATCHING_DRIVES);
  const std::vector<std::string> excludes = sim::ListEntries(Main(), IDC_EXCLUDE_LIST);
  if (sel >= 0 && sel < static_cast<int>(watching.size())) {
    const char letter = watching[static_cast<size_t>(sel)][0];
    std::vector<std::string> stored = StoredExclusions(letter);
    std::sort(stored.begin(), stored.end());
    if (excludes != stored)
      Violation(Format("Exclude List shows %d names, %c:'s stored exclusions are %d",
                       static_cast<int>(excludes.size()), letter, static_cast<int>(stored.size())));
    const bool checked = sim::IsChecked(Main(), IDC_DEFRAGMENT_ONLY);
    if (checked != (StoredMove(letter) == 0))
      Violation(Format("\"Defragment Only\" shows %d for %c:, whose \"Move\" is %d",
                       checked ? 1 : 0, letter, StoredMove(letter)));
  } else if (watching.empty() && !excludes.empty()) {
    Violation("Exclude List shows names with no drive watched");
  }
  const auto icons = sim::TrayIcons();
  if (icons.size() != 1 || icons[0].hwnd != Main())
    Violation("not exactly the program's one tray icon");
}

void Soak::CheckVolumes(const char* when) {
  for (Drive& drive : drives_) {
    if (!drive.volume) continue;
    const std::string consistency = drive.volume->CheckConsistency();
    if (!consistency.empty()) Violation(Format("%s: %c: %s", when, drive.letter, consistency));
    for (const std::string& path : drive.volume->Files()) {
      ++result_.counts.filesChecked;
      auto it = drive.expected.find(path);
      if (it == drive.expected.end() || drive.volume->Content(path) != it->second)
        Violation(Format("%s: the content of %c:\\%s changed", when, drive.letter, path));
      for (const sim::Extent& e : drive.volume->Extents(path))
        if (e.lcn >= 0 && e.lcn <= drive.config.mftZoneEnd &&
            e.lcn + e.length > drive.config.mftZoneStart)
          Violation(Format("%s: %c:\\%s lies in the MFT zone", when, drive.letter, path));
    }
  }
  std::string& debug = sim::Machine::Current().debugOutput;
  const size_t caught = debug.find("Caught exception in Watcher::");
  if (caught != std::string::npos)
    Violation(Format("%s: %s", when, debug.substr(caught, debug.find('\n', caught) - caught)));
  debug.clear();  // a week of idle monitors writes megabytes
  sim::Machine::Current().standardOutput.clear();
}

void Soak::CheckNothingLeft(const char* when) {
  // Every thread of the program joined, every handle closed: only the programs' threads
  // and the handles the soak itself holds are left.
  if (sim::LiveThreadCount() != programs_.size())
    Violation(Format("%s: %d threads run besides the %d programs", when,
                     static_cast<int>(sim::LiveThreadCount() - programs_.size()),
                     static_cast<int>(programs_.size())));
  const size_t handles = sim::Machine::Current().kernel().OpenHandleCount();
  if (handles != baseHandles_)
    Violation(Format("%s: %d handles open, %d before the program started", when,
                     static_cast<int>(handles), static_cast<int>(baseHandles_)));
  for (Drive& drive : drives_)
    if (sim::Machine::Current().kernel().OpenHandlesOnVolume(drive.letter) != 0)
      Violation(Format("%s: handles left on %c:", when, drive.letter));
}

// ---------------------------------------------------------------- the run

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
  // Only the two message boxes the program has; here only the refusal of a second copy.
  for (const sim::MessageBoxView& box : sim::MessageBoxesShown())
    if (box.text != "You cannot run multiple versions of Kestrel")
      Violation(Format("a message box \"%s\": \"%s\"", box.caption, box.text));
  if (static_cast<int>(sim::MessageBoxesShown().size()) != secondCopyBoxes_)
    Violation("more message boxes than second copies");
  for (Drive& drive : drives_)
    if (drive.volume) drive.volume->beforeControlCall = nullptr;
  return result_;
}

}  // namespace

SoakResult RunProgramSoak(uint64_t seed, uint64_t simulatedMs, uint64_t meanActionGapMs) {
  Soak soak(seed, simulatedMs, meanActionGapMs);
  return soak.Run();
}

}  // namespace kestrel::testing
