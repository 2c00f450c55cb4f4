// The drive watchers at work on simulated time: a workstation with C: and D: on one
// physical disk and E: on another, a Watcher on each, and programs that write, grow and
// delete files while the disks turn busy and idle. Every few simulated minutes a line per
// drive shows what the main window would show; at the end the watchers are stopped as the
// window stops them and the volumes are checked.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/format.h"
#include "platform/process.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "tools/cluster_map/moved_clusters.h"
#include "tools/demo/demos.h"
#include "tools/demo/file_changes.h"
#include "tools/demo/map_pictures.h"
#include "watcher/physical_disks.h"
#include "watcher/watcher.h"

namespace kestrel::demo {
namespace {

constexpr uint64_t kMinuteMs = 60000;
constexpr uint64_t kReportEveryMs = 5 * kMinuteMs;
// The programs stop a little before the end, so that the last files settle.
constexpr uint64_t kProgramsEndMs = 34 * kMinuteMs;
constexpr uint64_t kRunMs = 40 * kMinuteMs;
// Every change a program makes keeps its disk busy this long.
constexpr uint64_t kBusyPerChangeMs = 200;
// A virus scan keeps disk 0 busy, later a backup disk 1.
constexpr uint64_t kScanFromMs = 15 * kMinuteMs, kScanToMs = 22 * kMinuteMs;
constexpr uint64_t kBackupFromMs = 25 * kMinuteMs, kBackupToMs = 31 * kMinuteMs;

struct Drive {
  char letter = 0;
  int disk = 0;
  sim::SimVolume* volume = nullptr;
  std::unique_ptr<Watcher> watcher;
  // What each file must hold, by relative path: what its program wrote, nothing else.
  std::map<std::string, sim::FileContent> expected;
  // Files that changed while the drive was watched, upper case.
  std::set<std::string> changed;
  std::set<std::string> handedBack;
};

struct Workstation {
  Drive drives[3];
  Drive& c() { return drives[0]; }
  Drive& d() { return drives[1]; }
  Drive& e() { return drives[2]; }
};

uint64_t NowMs() { return sim::Machine::Current().kernel().NowMs(); }

uint64_t Uniform(std::mt19937_64& random, uint64_t low, uint64_t high) {
  return std::uniform_int_distribution<uint64_t>(low, high)(random);
}

// Sleeps until the given moment of simulated time; false when the programs' time is over.
bool SleepUntil(uint64_t ms) {
  const uint64_t until = std::min(ms, kProgramsEndMs);
  if (NowMs() < until) os::Sleep(static_cast<uint32_t>(until - NowMs()));
  return NowMs() < kProgramsEndMs;
}
bool SleepFor(uint64_t ms) { return SleepUntil(NowMs() + ms); }

// Maximal runs of allocated clusters, the way the engine counts fragments.
int Fragments(const std::vector<sim::Extent>& extents) {
  int fragments = 0;
  int64_t next = -2;
  for (const sim::Extent& extent : extents) {
    if (extent.lcn < 0) continue;
    if (extent.lcn != next) ++fragments;
    next = extent.lcn + extent.length;
  }
  return fragments;
}

// --- The programs.

// Two batches of downloads on C:, each file growing a few clusters at a time, all at
// once; the previous batch's installers are deleted when the next one starts.
void Downloads(Drive& drive, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::string> previous;
  for (const uint64_t start : {1 * kMinuteMs, 23 * kMinuteMs}) {
    if (!SleepUntil(start)) return;
    for (const std::string& path : previous) Delete(drive, path);
    std::map<std::string, int64_t> left;
    for (int k = 0; k < 4; ++k) {
      const std::string path =
          Format("Downloads\\setup-%d.exe", static_cast<int>(start / kMinuteMs) + k);
      Write(drive, path, 1);
      left[path] = static_cast<int64_t>(Uniform(random, 150, 450));
    }
    previous.clear();
    while (!left.empty()) {
      if (!SleepFor(Uniform(random, 500, 3000))) return;
      auto it = std::next(left.begin(), static_cast<long>(Uniform(random, 0, left.size() - 1)));
      const int64_t more =
          std::min<int64_t>(it->second, static_cast<int64_t>(Uniform(random, 1, 12)));
      Extend(drive, it->first, more);
      if ((it->second -= more) == 0) {
        previous.push_back(it->first);
        left.erase(it);
      }
    }
  }
}

// A log on D: that grows by a cluster every 20 seconds, started afresh every 8 minutes;
// the oldest logs are deleted.
void Logger(Drive& drive) {
  for (int log = 1;; ++log) {
    const std::string path = Format("Logs\\service-%d.log", log);
    Write(drive, path, 1);
    if (log > 2) Delete(drive, Format("Logs\\service-%d.log", log - 2));
    for (int tick = 0; tick < 24; ++tick) {
      if (!SleepFor(20000)) return;
      Extend(drive, path, 1);
    }
  }
}

// Builds on D: every ten minutes: object files, then the program and its symbols linked
// together, growing in turn; the object files are cleaned away.
void Builds(Drive& drive, uint64_t seed) {
  std::mt19937_64 random(seed);
  for (uint64_t start = 3 * kMinuteMs;; start += 10 * kMinuteMs) {
    if (!SleepUntil(start)) return;
    std::vector<std::string> objects;
    for (int k = 0; k < 30; ++k) {
      objects.push_back(Format("Build\\obj\\unit%d.o", k));
      Write(drive, objects.back(), static_cast<int64_t>(Uniform(random, 2, 24)));
      if (!SleepFor(300)) return;
    }
    for (const char* path : {"Build\\app.exe", "Build\\app.pdb"}) Write(drive, path, 1);
    for (int step = 0; step < 10; ++step) {
      for (const char* path : {"Build\\app.exe", "Build\\app.pdb"})
        Extend(drive, path, static_cast<int64_t>(Uniform(random, 8, 30)));
      if (!SleepFor(500)) return;
    }
    for (const std::string& path : objects) Delete(drive, path);
  }
}

// Mail on E:: now and then a message arrives in the mailbox or an attachment is saved;
// the oldest attachments are deleted.
void Mail(Drive& drive, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::string> attachments;
  for (int message = 0;; ++message) {
    if (!SleepFor(Uniform(random, 20000, 90000))) return;
    if (Uniform(random, 0, 2) != 0) {
      Extend(drive, "Mail\\inbox.mbx", static_cast<int64_t>(Uniform(random, 1, 6)));
      continue;
    }
    attachments.push_back(Format("Mail\\Attachments\\scan%d.pdf", message));
    Write(drive, attachments.back(), static_cast<int64_t>(Uniform(random, 5, 60)));
    if (attachments.size() > 4) {
      Delete(drive, attachments.front());
      attachments.erase(attachments.begin());
    }
  }
}

// Reads the whole of disk 0 for a while.
void VirusScan(int disk) {
  if (!SleepUntil(kScanFromMs)) return;
  sim::PhysicalDisks::Current().BeginIo(disk);
  SleepUntil(kScanToMs);
  sim::PhysicalDisks::Current().EndIo(disk);
}

// Keeps disk 1 busy while it writes an archive on E:, 40 clusters every ten seconds.
void Backup(Drive& drive) {
  if (!SleepUntil(kBackupFromMs)) return;
  sim::PhysicalDisks::Current().BeginIo(drive.disk);
  Write(drive, "Backup\\weekly.bak", 40);
  while (SleepFor(10000) && NowMs() < kBackupToMs) Extend(drive, "Backup\\weekly.bak", 40);
  sim::PhysicalDisks::Current().EndIo(drive.disk);
}

// --- The workstation.

// Files that were there before the watching began: most in one piece, a few grown
// together into pieces, and gaps where some were deleted.
void WriteOldFiles(Drive& drive, std::mt19937_64& random) {
  for (int k = 0; k < 60; ++k)
    Write(drive, Format("Old\\file%d.dat", k), static_cast<int64_t>(Uniform(random, 1, 80)));
  for (int k = 0; k < 60; k += 3) Delete(drive, Format("Old\\file%d.dat", k));
  for (int round = 0; round < 5; ++round)
    for (int k = 0; k < 3; ++k)
      Extend(drive, Format("Old\\grown%d.dat", k), static_cast<int64_t>(Uniform(random, 5, 20)));
}

void SetUpDrives(Workstation& station, std::mt19937_64& random) {
  sim::Machine& machine = sim::Machine::Current();
  const struct {
    char letter;
    int64_t clusters;
  } layouts[3] = {{'C', 32768}, {'D', 16384}, {'E', 16384}};
  for (int i = 0; i < 3; ++i) {
    Drive& drive = station.drives[i];
    sim::VolumeConfig config;
    config.letter = drive.letter = layouts[i].letter;
    config.totalClusters = layouts[i].clusters;
    config.mftZoneStart = layouts[i].clusters / 4;
    config.mftZoneEnd = config.mftZoneStart + layouts[i].clusters / 8 - 1;
    drive.volume = &machine.fileSystem().AddVolume(config);
    WriteOldFiles(drive, random);
    drive.volume->AddChangeListener([&drive](const sim::FileChange& change) {
      drive.changed.insert(os::UpperCase(change.relativePath));
    });
  }
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  station.c().disk = station.d().disk = disks.AddDisk("CD");
  station.e().disk = disks.AddDisk("E");
  for (const Drive& drive : station.drives)
    disks.CountVolumeChangesAsActivity(drive.letter, kBusyPerChangeMs);
}

std::string Clock(uint64_t ms) {
  const uint64_t minutes = ms / kMinuteMs;
  return Format("%d:%02d", static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
}

bool IsSignalled(const Event& event) {
  return os::WaitForSingleObject(event.handle(), 0) == os::kWaitObject0;
}

// The columns of the running report: time, drive, the main window's figures for the drive
// (files left, fragments saved, largest fragment saved, free space outside the MFT zone)
// and whether the disk counts as idle.
constexpr const char* kColumns = "%5s  %-5s  %10s  %15s  %13s  %8s  %s\n";

void ReportHeader() {
  std::printf(kColumns, "time", "drive", "files left", "fragments saved", "largest saved", "free",
              "disk");
}

// One line per drive, with the figures the main window shows for it.
void Report(Workstation& station) {
  bool first = true;
  for (Drive& drive : station.drives) {
    Watcher& watcher = *drive.watcher;
    const int64_t total = watcher.GetTotalClusters();
    const int64_t free = watcher.freeClusters.load();
    char percentFree[16] = "No calc";
    if (total != 0 && free > 0)
      std::snprintf(percentFree, sizeof percentFree, "%1.2lf%%",
                    static_cast<double>(free) * 100.0 / static_cast<double>(total));
    std::printf(kColumns, first ? Clock(NowMs()).c_str() : "", Format("%c:", drive.letter).c_str(),
                Format("%d", watcher.filesLeft.load()).c_str(),
                Format("%d", std::max(0, watcher.fragmentsSaved.load())).c_str(),
                Format("%d", watcher.largestFragmentSaved.load()).c_str(), percentFree,
                IsSignalled(watcher.idleEvent) ? "idle" : "busy");
    first = false;
  }
}

struct Outcome {
  int files = 0;
  int fragmented = 0;
  int fragmentedUnchanged = 0;  // not changed while watched: not the watcher's business
  int fragmentedQueued = 0;     // still queued at exit
  bool intact = true;
  std::string inconsistency;
  size_t handlesLeft = 0;
};

void Examine(Drive& drive, Outcome& outcome) {
  const std::vector<std::string> files = drive.volume->Files();
  for (const std::string& path : files) {
    ++outcome.files;
    auto it = drive.expected.find(path);
    if (it == drive.expected.end() || drive.volume->Content(path) != it->second)
      outcome.intact = false;
    if (Fragments(drive.volume->Extents(path)) <= 1) continue;
    ++outcome.fragmented;
    if (!drive.changed.count(os::UpperCase(path)))
      ++outcome.fragmentedUnchanged;
    else if (drive.handedBack.count(Format("%c:\\%s", drive.letter, os::UpperCase(path))))
      ++outcome.fragmentedQueued;
  }
  if (files.size() != drive.expected.size()) outcome.intact = false;
  const std::string consistency = drive.volume->CheckConsistency();
  if (!consistency.empty()) outcome.inconsistency += Format("%c: %s", drive.letter, consistency);
  outcome.handlesLeft += sim::Machine::Current().kernel().OpenHandlesOnVolume(drive.letter);
}

// How many files the workers defragmented or moved, from their lines on the debugger
// channel, and the first two of those lines.
void PrintWorkerLines(const std::string& output) {
  std::vector<std::string> lines;
  int defragged = 0, moved = 0;
  for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = output.substr(start, end - start);
    const bool isDefragged = line.find(" defragged - old=") != std::string::npos;
    const bool isMoved = line.find(" moved - old LCN=") != std::string::npos;
    defragged += isDefragged;
    moved += isMoved;
    if ((isDefragged || isMoved) && lines.size() < 2) lines.push_back(line);
  }
  std::printf("\nThe workers defragmented %d files and moved %d lower; the first lines:\n",
              defragged, moved);
  for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
}

}  // namespace

int RunWatcherDemo(uint64_t seed, const std::string& mapFolder) {
  sim::Machine::Reset(seed);
  std::mt19937_64 random(seed * 7919 + 17);
  Workstation station;
  SetUpDrives(station, random);
  MapPictures pictures(mapFolder, "watchers", "the run", [] { return Clock(NowMs()); });
  std::vector<cluster_map::MovedClusters> moves;
  for (Drive& drive : station.drives) {
    pictures.Write(*drive.volume, nullptr, "start");
    moves.emplace_back(*drive.volume);
  }

  // Each Watcher is built as the main window builds it: the drive's root and the instance
  // name of its physical disk, which names the idle event the disk's watchers share.
  const std::vector<std::string> instances = EnumPhysicalDisks();
  for (Drive& drive : station.drives) {
    const std::string key = Format("%c:", drive.letter);
    drive.watcher = std::make_unique<Watcher>(key + "\\", FindDiskInstance(instances, key));
  }
  for (Drive& drive : station.drives) drive.watcher->StartThreads();
  std::printf(
      "Drive watchers on simulated time: C: and D: on physical disk \"%s\", E: on \"%s\".\n"
      "Downloads on C:, a logger and builds on D:, mail on E:; each change keeps its disk busy\n"
      "for %d ms, a virus scan disk 0 from %s to %s and a backup disk 1 from %s to %s.\n\n",
      station.c().watcher->diskInstanceName.c_str(), station.e().watcher->diskInstanceName.c_str(),
      static_cast<int>(kBusyPerChangeMs), Clock(kScanFromMs).c_str(), Clock(kScanToMs).c_str(),
      Clock(kBackupFromMs).c_str(), Clock(kBackupToMs).c_str());

  std::vector<os::Handle> programs = {
      sim::StartThread([&station, s = random()] { Downloads(station.c(), s); }, "downloads"),
      sim::StartThread([&station] { Logger(station.d()); }, "logger"),
      sim::StartThread([&station, s = random()] { Builds(station.d(), s); }, "builds"),
      sim::StartThread([&station, s = random()] { Mail(station.e(), s); }, "mail"),
      sim::StartThread([&station] { VirusScan(station.c().disk); }, "virus scan"),
      sim::StartThread([&station] { Backup(station.e()); }, "backup"),
  };

  // The main thread sleeps through the run; the watchers' threads and the programs run
  // meanwhile.
  ReportHeader();
  for (uint64_t at = kReportEveryMs; at <= kRunMs; at += kReportEveryMs) {
    os::Sleep(static_cast<uint32_t>(at - NowMs()));
    Report(station);
  }
  for (os::Handle program : programs) {
    os::WaitForSingleObject(program, os::kInfinite);
    os::CloseHandle(program);
  }

  // Stopped as the main window stops them at exit: the queue handed back, then deleted.
  int filesLeft = 0, fragmentsSaved = 0, handedBack = 0;
  for (Drive& drive : station.drives) {
    filesLeft += drive.watcher->filesLeft;
    fragmentsSaved += drive.watcher->fragmentsSaved;
    std::list<FileRecord> queued;
    drive.watcher->GetFileListAndExit(queued);
    for (const FileRecord& record : queued) drive.handedBack.insert(os::UpperCase(record.path));
    handedBack += static_cast<int>(queued.size());
    drive.watcher.reset();
  }

  PrintWorkerLines(sim::Machine::Current().debugOutput);
  Outcome outcome;
  for (Drive& drive : station.drives) Examine(drive, outcome);
  for (size_t i = 0; i < moves.size(); ++i)
    pictures.Write(*station.drives[i].volume, &moves[i], "end");
  std::printf("Totals: %d files left, %d fragments saved; %d queued files handed back at exit\n",
              filesLeft, fragmentsSaved, handedBack);
  std::printf(
      "Fragmented files left: %d of %d: %d not changed while watched, %d still queued, %d "
      "worked on\n",
      outcome.fragmented, outcome.files, outcome.fragmentedUnchanged, outcome.fragmentedQueued,
      outcome.fragmented - outcome.fragmentedUnchanged - outcome.fragmentedQueued);
  const bool consistent = outcome.inconsistency.empty();
  const bool threadsEnded = sim::LiveThreadCount() == 0;
  std::printf(
      "content of every file unchanged: %s; volumes consistent: %s; handles left on the "
      "volumes: %d\n",
      outcome.intact ? "yes" : "NO", consistent ? "yes" : "NO",
      static_cast<int>(outcome.handlesLeft));
  if (!consistent) std::printf("%s", outcome.inconsistency.c_str());
  if (!threadsEnded)
    std::printf("threads still running: %d\n", static_cast<int>(sim::LiveThreadCount()));
  const bool drawn = pictures.Print();
  return outcome.intact && consistent && outcome.handlesLeft == 0 && threadsEnded && drawn ? 0 : 1;
}

}  // namespace kestrel::demo
