// The soak's world: the machine, its drives on two disks, disks that turn busy and the
// programs that write files on the drives.

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/fsctl.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/kernel/sync_objects.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/registry/registry.h"
#include "tests/ui/program_soak_state.h"
#include "watcher/watcher.h"

namespace kestrel::testing::soak {

namespace {

// The idle monitor looks again at most 5 s after its last look, and one command's moves
// happen at one moment: a move on a disk busy for longer than this began while busy.
constexpr uint64_t kIdleNoticeMs = 6 * kSecond;
// A file's number modulo these seven entries picks its folder, so files 0 to 2 lie in the root and
// file 3 in LOGS. As a program has seven files, each entry serves exactly one of them.
const char* const kSubfolders[] = {"", "", "", "LOGS\\", "CACHE\\", "OLD\\", "TEMP\\"};

}  // namespace

// The order of the random draws here is part of what a seed means: a draw added, removed or moved
// gives existing seeds another machine. The volumes must exist before their moves are watched or
// snapshots taken.
void Soak::BuildMachine() {
  sim::Machine& machine = sim::Machine::Reset(seed_);
  random_.seed(seed_ * 6364136223846793005ull + 1442695040888963407ull);
  machine.environment["SystemDrive"] = "C:";
  machine.environment["SystemRoot"] = "C:\\WINDOWS";
  machine.environment["temp"] = "C:\\WINDOWS\\TEMP";
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  disks.recordComCalls = false;  // a week of monitors would log millions of calls
  // The order fixes the disk numbers used below and in spans_: C: and D: share disk 0, U: is alone
  // on disk 1.
  disks.AddDisk("CD");
  disks.AddDisk("U");
  // The Windows, the token and the disks of this seed, so that every combination is soaked.
  const sim::WindowsVersion versions[] = {sim::kWindows2000, sim::kWindowsXp, sim::kWindowsVista,
                                          sim::kWindows7, sim::kWindows10};
  machine.windowsVersion = versions[Uniform(0, 4)];
  // Windows 2000 is 5.0 and fails both tests, so it is never wow64 and uses up no draw; XP, 5.1,
  // passes on the minor version.
  machine.wow64 =
      machine.windowsVersion.major > 5 || machine.windowsVersion.minor > 0 ? Chance(50) : false;
  // Before Vista the && stops short of the draw, so the program is not started elevated and the
  // user gets the full token.
  startElevated_ = machine.VistaOrLater() && Chance(50);
  machine.SetUserToken(startElevated_ ? sim::UserToken::AdministratorFiltered
                                      : sim::UserToken::AdministratorElevated);
  disks.SetSolidState(0, Chance(40));
  disks.SetSolidState(1, Chance(50));  // a stick is flash memory more often than not
  Trace(Format("Windows %u.%u%s, %s token, disks: %s, %s", machine.windowsVersion.major,
               machine.windowsVersion.minor, machine.wow64 ? " (32-bit program on 64-bit)" : "",
               startElevated_ ? "filtered (started elevated)" : "full",
               disks.IsSolidState(0) ? "solid state" : "rotating",
               disks.IsSolidState(1) ? "solid state" : "rotating"));

  // Both ends of a zone belong to it: C:'s runs from cluster 4096 to 5119, which is 1024 clusters.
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
    // The hook is set on the volume itself, so d.volume must already point to it.
    WatchMoves(d);
  }
  DriveOf('C').volume->CreateDirectory("WINDOWS\\TEMP");
  // Restore points: System Restore keeps them for the system drive, on by default.
  for (char letter : {'C', 'D'})
    if (Chance(letter == 'C' ? 70 : 30)) DriveOf(letter).volume->TakeSnapshot();
}

// The hook runs ahead of each control call and judges a move by the state before it. It belongs to
// the volume object, so another volume for the same drive needs its own call. It keeps references
// to this Soak and to the drive, and both must outlive it.
void Soak::WatchMoves(Drive& drive) {
  drive.volume->beforeControlCall = [this, &drive](uint32_t code, const void* input) {
    if (code != os::kFsctlMoveFile) return;
    const auto* move = static_cast<const os::MoveFileData*>(input);
    ++result_.counts.moves;
    // The answer is read from the registry at each move, so a Yes given during the run counts from
    // then on. A missing value and 0 both mean not allowed. Below Windows 7 the solid-state rule
    // is not applied.
    const uint64_t now = Now();
    // A solid-state disk's drive is moved on only after the person said Yes to it.
    const auto allowed = sim::registry::Read(kRoot + "\\" + drive.letter + ":", "SolidState");
    if (sim::Machine::Current().WindowsAtLeast(sim::kWindows7) &&
        sim::PhysicalDisks::Current().IsSolidState(drive.disk) &&
        (!allowed || allowed->Number() == 0))
      Violation(
          Format("a move on %c:, on a solid-state disk the person did not allow", drive.letter));
    // With a disk busy from 100000 to 160000 ms, a move at 103000 passes because the monitor may
    // not have looked yet, one at 106000 is reported, and one at 160000 passes because the span is
    // over.
    const BusySpan& span = spans_[drive.disk];
    if (now < span.end && now >= span.start + kIdleNoticeMs)
      Violation(Format("a move on %c: while its disk had been busy since %I64u ms%s", drive.letter,
                       span.start, DescribeIdleState()));
    // The move's end is exclusive while the zone's is inclusive, hence <= in one test and > in the
    // other. For C:, 10 clusters to 4086 end at 4095 and pass, to 4087 they touch 4096 and are
    // reported, and a move to 5120 passes.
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
    // The objects are looked up, not waited on, so making a report does not change an event's
    // state. A thread object is signaled once its thread has ended.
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
      // The inner Format's temporary string lives until the end of the whole statement, so its
      // c_str() is still valid while the outer Format reads it.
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

// Busy times that touch or overlap become one span that keeps its first start, because WatchMoves
// measures the monitor's notice from there. 5000 ms at 1000 gives 1000 to 6000; 3000 ms more at
// 4000 gives 1000 to 7000; a call at 8000 starts a new span. The simulated disk is marked in the
// same call, so that the span and the disk the program sees go together.
void Soak::Busy(int disk, uint64_t milliseconds) {
  const uint64_t now = Now();
  BusySpan& span = spans_[disk];
  if (now <= span.end && span.end != 0)
    span.end = std::max(span.end, now + milliseconds);
  else
    span = {now, now + milliseconds};
  sim::PhysicalDisks::Current().MarkBusy(disk, milliseconds);
}

// What the volume holds now becomes the expected content, so this must follow the program's own
// change directly. A file that is gone is no longer expected.
void Soak::Record(Drive& drive, const std::string& path) {
  if (drive.volume->Exists(path))
    drive.expected[path] = drive.volume->Content(path);
  else
    drive.expected.erase(path);
}

// One program: works on its own files on one drive, with pauses, until the run is over.
void Soak::Program(Drive& drive, int id, uint64_t seed) {
  // Each program has its own generator, so the order in which threads run cannot shift its
  // sequence of numbers.
  std::mt19937_64 random(seed);
  auto uniform = [&](uint64_t low, uint64_t high) {
    return std::uniform_int_distribution<uint64_t>(low, high)(random);
  };
  // Program 2's file 3 is "LOGS\P2-F3.DAT"; the id keeps the programs off each other's files.
  auto pathOf = [&](uint64_t k) {
    return Format("%sP%d-F%d.DAT", kSubfolders[k % std::size(kSubfolders)], id,
                  static_cast<int>(k));
  };
  // Length in clusters, taken from where the last extent ends: one at VCN 30 with 12 clusters
  // gives 42.
  auto length = [&](const std::string& path) {
    const std::vector<sim::Extent> extents = drive.volume->Extents(path);
    return extents.empty() ? int64_t{0} : extents.back().vcn + extents.back().length;
  };
  constexpr uint64_t kFiles = 7;
  while (!over_) {
    os::Sleep(static_cast<uint32_t>(uniform(2 * kSecond, 20 * kMinute)));
    // The sleep lasts up to 20 minutes, and the run may have ended meanwhile.
    if (over_) break;
    if (quiet_ || drive.volume == nullptr) continue;  // paused, or the drive is unplugged
    // Taken anew each round, since the drive may have been unplugged or plugged during the sleep.
    sim::SimVolume& volume = *drive.volume;
    const std::string path = pathOf(uniform(0, kFiles - 1));
    const uint64_t op = uniform(0, 99);
    ++result_.counts.fileOperations;
    Busy(drive.disk, uniform(200, 3000));  // the program's own reads and writes
    try {
      // A missing file is written whatever was drawn, so the later branches can rely on its
      // existence. For an existing file the shares are 20% rewritten, 35% grown, 15% halved, 10%
      // deleted and 20% for growing several files.
      if (!volume.Exists(path) || op < 20) {
        volume.WriteFile(path, static_cast<int64_t>(uniform(1, 120)));
      } else if (op < 55) {
        // Cutting a file of more than 400 clusters back to 30 keeps repeated growth from filling
        // the drive with a few files.
        if (length(path) > 400)
          volume.TruncateFile(path, 30);
        else
          volume.ExtendFile(path, static_cast<int64_t>(uniform(1, 30)));
      } else if (op < 70) {
        // Half is rounded up, so 5 clusters become 3, and a file of one cluster is left alone.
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
    // Outside the try, so that a write cut short by a full volume is recorded too, with whatever
    // it left.
    Record(drive, path);
  }
}

// The ids run on across the drives: 1 and 2 on C:, 3 and 4 on D:, 5 on U:. Each seed is drawn here
// and not in the new thread, so it depends on this loop's order alone.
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

// The flag must be set before the waits, as it is what ends the programs' loops. A sleeping
// program sees it only on waking, so a wait can take up to 20 simulated minutes. The threads use
// this Soak and its drives, which must stay alive until the last wait returns.
void Soak::StopPrograms() {
  over_ = true;
  for (os::Handle program : programs_) {
    os::WaitForSingleObject(program, os::kInfinite);
    os::CloseHandle(program);
  }
  programs_.clear();
}

}  // namespace kestrel::testing::soak
