// A simulated day on two drives of one physical disk: programs create, grow, shrink and
// delete files while both Watchers run, and the disk turns busy and idle in spells. After
// the day every file holds what its program wrote, no cluster belongs to two files, the
// MFT zone holds no file data, no file command began while the disk was busy, and every
// file that was queued was worked on, dropped by one of the worker's rules, or handed
// back at exit.
//
// The test command runs 100 seeds in ten groups (separate test cases, so they can run in
// parallel). KESTREL_SOAK_SEEDS=N runs seeds 1 to N instead; KESTREL_SOAK_SEED=S runs
// only seed S. A failure names its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/format.h"
#include "platform/fsctl.h"
#include "platform/process.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/storage/file_handles.h"
#include "platform/sim/storage/volume_impl.h"
#include "tests/watcher/watcher_support.h"

namespace kestrel::testing {
namespace {

constexpr uint64_t kDayMs = 24ull * 3600 * 1000;
constexpr uint32_t kSampleMs =
    9000;  // shorter than the worker's 10 s pause: every pause is sampled
constexpr int kGroups = 10;
constexpr int kDefaultSeeds = 100;
constexpr int kProgramsPerDrive = 3;
constexpr int kFilesPerProgram = 8;
const char* const kDiskName = "0 C: D:";

struct Drive {
  sim::SimVolume* volume = nullptr;
  std::unique_ptr<Watcher> watcher;
  int64_t zoneStart = 0;
  int64_t zoneEnd = 0;
  // What each file must hold, by its path on the drive: its program's writes, nothing else.
  std::map<std::string, sim::FileContent> expected;
  // Queued paths: when last seen queued, and with how many attempts.
  struct Seen {
    uint64_t ms = 0;
    int32_t attempts = 0;
  };
  std::unordered_map<std::string, Seen> seen;
  // The entries of `seen` the last sample noted, in the order it read the queues: a path
  // met again at the same place is noted without a look-up.
  std::vector<std::pair<const std::string*, Seen*>> lastSample;
  // When the queues were last known as `lastSample` found them, and the turns the two
  // threads that change them (the listener and the worker) had had by then.
  uint64_t lastSampleMs = 0;
  uint64_t writerTurns = ~uint64_t{0};
  const uint64_t* listenerTurns = nullptr;
  const uint64_t* workerTurns = nullptr;
  // When each file was last moved.
  std::map<std::string, uint64_t> movedAt;
  int moves = 0;
};

struct Day {
  std::mt19937_64 random;
  Drive drives[2];
  bool idle = true;
  uint64_t lastResetMs = 0;
  bool over = false;
  std::vector<std::string> violations;
  int idleSpells = 0;
};

uint64_t Uniform(std::mt19937_64& random, uint64_t low, uint64_t high) {
  return std::uniform_int_distribution<uint64_t>(low, high)(random);
}

// Maximal runs of allocated clusters, the way the engine counts fragments.
int Fragments(const std::vector<sim::Extent>& extents) {
  int fragments = 0;
  int64_t next = -2;
  for (const sim::Extent& e : extents) {
    if (e.lcn < 0) continue;
    if (e.lcn != next) ++fragments;
    next = e.lcn + e.length;
  }
  return fragments;
}

int64_t Length(sim::SimVolume& volume, const std::string& path) {
  const std::vector<sim::Extent> extents = volume.Extents(path);
  return extents.empty() ? 0 : extents.back().vcn + extents.back().length;
}

// Checks a move as it is issued and notes when its file moved.
[[gnu::noinline]] void NoteMove(Day& day, Drive& drive, const os::MoveFileData* move) {
  ++drive.moves;
  const uint64_t now = NowMs();
  // A command that began before the spell started may finish within that moment.
  if (!day.idle && now != day.lastResetMs)
    day.violations.push_back(Format("a move at %I64u ms, while the disk was busy", now));
  if (move->StartingLcn <= drive.zoneEnd &&
      move->StartingLcn + static_cast<int64_t>(move->ClusterCount) > drive.zoneStart)
    day.violations.push_back(Format("a move into the MFT zone at LCN %I64d", move->StartingLcn));
  auto file = Machine().kernel().LookupAs<sim::FileObject>(move->FileHandle);
  if (file && file->file())
    drive.movedAt[std::string(1, drive.volume->letter()) + ":\\" + file->file()->path] = now;
}

void WatchMoves(Day& day, Drive& drive) {
  // Every control call passes here; only moves are looked at.
  drive.volume->beforeControlCall = [&day, &drive](uint32_t code, const void* input) {
    if (code == os::kFsctlMoveFile)
      NoteMove(day, drive, static_cast<const os::MoveFileData*>(input));
  };
}

// One program: works on its own files on one drive, with pauses, until the day is over.
void Program(Day& day, Drive& drive, int id, uint64_t seed) {
  std::mt19937_64 random(seed);
  sim::SimVolume& volume = *drive.volume;
  // "p<id>-f<k>.dat"; built for every step, so without the formatter.
  const std::string prefix = "p" + std::to_string(id) + "-f";
  auto pathOf = [&prefix](int k) { return prefix + std::to_string(k) + ".dat"; };
  auto record = [&](const std::string& path) {
    if (volume.Exists(path))
      drive.expected[path] = volume.Content(path);
    else
      drive.expected.erase(path);
  };
  while (!day.over) {
    os::Sleep(static_cast<uint32_t>(Uniform(random, 1000, 900000)));
    if (day.over) break;
    const std::string path = pathOf(static_cast<int>(Uniform(random, 0, kFilesPerProgram - 1)));
    const uint64_t op = Uniform(random, 0, 99);
    try {
      if (!volume.Exists(path) || op < 20) {
        volume.WriteFile(path, static_cast<int64_t>(Uniform(random, 1, 200)));
      } else if (op < 55) {
        if (Length(volume, path) > 600)
          volume.TruncateFile(path, 50);
        else
          volume.ExtendFile(path, static_cast<int64_t>(Uniform(random, 1, 40)));
      } else if (op < 70) {
        if (Length(volume, path) > 1) volume.TruncateFile(path, (Length(volume, path) + 1) / 2);
      } else if (op < 80) {
        volume.DeleteFile(path);
      } else if (op < 90) {
        // Growing several files in turn fragments them.
        for (int i = 0; i < 6; ++i) {
          const std::string other =
              pathOf(static_cast<int>(Uniform(random, 0, kFilesPerProgram - 1)));
          if (volume.Exists(other)) {
            volume.ExtendFile(other, static_cast<int64_t>(Uniform(random, 1, 8)));
            record(other);
          }
        }
      } else if (volume.letter() == 'C') {
        // The temporary directory is kept out of the queue.
        volume.WriteFile("TEMP\\" + path, static_cast<int64_t>(Uniform(random, 1, 20)));
        record("TEMP\\" + path);
      } else {
        volume.WriteFile(path, static_cast<int64_t>(Uniform(random, 1, 200)));
      }
    } catch (const std::runtime_error&) {
      // The volume is full: the write did what it could.
    }
    record(path);
  }
}

// Whether two paths are the same: most samples repeat the last one, so this runs for
// nearly every queued path, a word at a time.
bool SamePath(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) return std::equal(a.begin(), a.end(), b.begin());
  uint64_t x = 0, y = 0;
  for (size_t at = 0; at + 8 < n; at += 8) {
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, a.data() + n - 8, 8);  // the last eight, overlapping the words before
  std::memcpy(&y, b.data() + n - 8, 8);
  return x == y;
}

// Notes the `at`-th path of a sample as queued now.
[[gnu::always_inline]] inline void Note(Drive& drive, size_t& at, const std::string& path,
                                        const Drive::Seen& now) {
  auto& last = drive.lastSample;
  if (at == last.size() || !SamePath(*last[at].first, path)) {
    auto entry = drive.seen.try_emplace(path).first;
    if (at == last.size()) last.emplace_back();
    last[at] = {&entry->first, &entry->second};
  }
  *last[at++].second = now;
}

// Notes every queued path as seen now. It runs tens of thousands of times a day, so it
// reads the two stages in place (the incoming list under its lock, the worker's map between
// two of the worker's platform calls) instead of copying them out.
void Sample(Drive& drive) {
  const uint64_t now = NowMs();
  Watcher& watcher = *drive.watcher;
  // Only the listener (handing records in; there is no window here) and the worker
  // (merging, working on and dropping them) change the two stages: while neither has run
  // since the last sample, the queues hold what it found, and its paths are seen now.
  const uint64_t turns = *drive.listenerTurns + *drive.workerTurns;
  if (turns == drive.writerTurns) {
    drive.lastSampleMs = now;
    return;
  }
  // What the last sample found was there until the last time it was known to be.
  for (auto& [path, seen] : drive.lastSample) seen->ms = drive.lastSampleMs;
  drive.writerTurns = turns;
  drive.lastSampleMs = now;
  size_t at = 0;
  {
    LockGuard lock(watcher.listLock);
    for (const FileRecord& record : watcher.incomingFiles) Note(drive, at, record.path, {now, 0});
  }
  for (auto position = watcher.pendingFiles.GetStartPosition(); position;) {
    uint32_t key = 0;
    const FileRecord& record = watcher.pendingFiles.GetNextAssoc(position, key);
    Note(drive, at, record.path, {now, record.attempts});
  }
  drive.lastSample.resize(at);
}

void CheckVolume(Day& day, Drive& drive, const char* when) {
  const std::string consistency = drive.volume->CheckConsistency();
  if (!consistency.empty()) day.violations.push_back(Format("%s: %s", when, consistency));
  std::string path = std::string(1, drive.volume->letter()) + ":\\";
  drive.volume->ForEachFile(
      [&](const std::string& relative, const std::vector<sim::Extent>& extents) {
        path.replace(3, std::string::npos, relative);
        auto it = drive.expected.find(relative);
        if (it == drive.expected.end() || !drive.volume->Holds(extents, it->second))
          day.violations.push_back(Format("%s: the content of %s changed", when, path));
        for (const sim::Extent& e : extents)
          if (e.lcn >= 0 && e.lcn <= drive.zoneEnd && e.lcn + e.length > drive.zoneStart)
            day.violations.push_back(Format("%s: %s lies in the MFT zone", when, path));
      });
}

// Stops one Watcher the way the main window does at exit and checks that everything still
// queued comes back. The programs have ended and the disk is busy, so nothing is handed
// in or worked on any more: what the two stages hold now is what must come back.
void StopAndCheckHandBack(Day& day, Drive& drive) {
  Watcher& watcher = *drive.watcher;
  std::map<uint32_t, std::string> queued;
  for (const FileRecord& record : PendingRecords(watcher))
    queued[PathHash(record.path)] = record.path;
  for (const std::string& path : IncomingPaths(watcher)) queued[PathHash(path)] = path;
  std::list<FileRecord> out;
  watcher.GetFileListAndExit(out);
  std::set<std::string> handedBack;
  for (const FileRecord& record : out) handedBack.insert(record.path);
  std::set<std::string> expected;
  for (const auto& [key, path] : queued) expected.insert(path);
  if (handedBack != expected)
    day.violations.push_back(Format("%s handed back %d files of the %d queued", watcher.drivePath,
                                    static_cast<int>(handedBack.size()),
                                    static_cast<int>(expected.size())));

  // Every other file that was queued was worked on or dropped by a rule: it is gone, in
  // one piece, was moved after it was last seen queued, or was given up.
  for (const auto& [path, seen] : drive.seen) {
    if (handedBack.count(path)) continue;
    const std::string relative = path.substr(3);
    if (!drive.volume->Exists(relative)) continue;
    if (Fragments(drive.volume->Extents(relative)) <= 1) continue;
    auto moved = drive.movedAt.find(path);
    if (moved != drive.movedAt.end() && moved->second >= seen.ms) continue;
    if (seen.attempts >= 1) continue;
    day.violations.push_back(
        Format("%s was queued (last seen at %I64u ms) and then lost", path, seen.ms));
  }
}

struct DayTotals {
  int moves = 0;
  int fragmentsSaved = 0;
  int idleSpells = 0;
};

void RunDay(uint64_t seed, DayTotals& totals) {
  sim::Machine::Reset(seed);
  SCOPED_TRACE(sim::SeedNote());
  Day day;
  day.random.seed(seed * 7919 + 17);
  Machine().environment["temp"] = "C:\\TEMP";

  const struct {
    char letter;
    int64_t clusters;
    int64_t zoneStart;
    int64_t zoneEnd;
  } layouts[2] = {{'C', 16384, 4096, 5119}, {'D', 8192, 1000, 1499}};
  for (int i = 0; i < 2; ++i) {
    Drive& drive = day.drives[i];
    drive.volume =
        &AddDrive(layouts[i].letter, layouts[i].clusters, layouts[i].zoneStart, layouts[i].zoneEnd);
    drive.zoneStart = layouts[i].zoneStart;
    drive.zoneEnd = layouts[i].zoneEnd;
    if (layouts[i].letter == 'C') drive.volume->CreateDirectory("TEMP");
    WatchMoves(day, drive);
    drive.watcher = std::make_unique<Watcher>(std::string(1, layouts[i].letter), kDiskName);
    drive.watcher->moveEnabled = Uniform(day.random, 0, 3) == 0 ? 0 : 1;
  }
  for (Drive& drive : day.drives) {
    drive.watcher->StartThreads();
    drive.listenerTurns = &sim::TurnsOf(drive.watcher->listenerThread);
    drive.workerTurns = &sim::TurnsOf(drive.watcher->workerThread);
  }

  std::vector<os::Handle> programs;
  for (int i = 0; i < 2; ++i)
    for (int p = 0; p < kProgramsPerDrive; ++p) {
      const uint64_t programSeed = day.random();
      programs.push_back(sim::StartThread(
          [&day, i, p, programSeed] { Program(day, day.drives[i], i * 10 + p, programSeed); },
          Format("program %d on drive %d", p, i)));
    }

  // The day: samples of the queues, spells of a busy and an idle disk, hourly checks.
  uint64_t nextToggle = Uniform(day.random, 60000, 1800000);
  uint64_t nextCheck = 3600000;
  while (NowMs() < kDayMs) {
    os::Sleep(kSampleMs);
    for (Drive& drive : day.drives) Sample(drive);
    if (NowMs() >= nextToggle) {
      if (day.idle) {
        day.idle = false;
        day.lastResetMs = NowMs();
        day.drives[0].watcher->idleEvent.Reset();
      } else {
        day.idle = true;
        day.drives[0].watcher->idleEvent.Set();
        ++day.idleSpells;
      }
      nextToggle = NowMs() + Uniform(day.random, 60000, 1800000);
    }
    if (NowMs() >= nextCheck) {
      for (Drive& drive : day.drives) CheckVolume(day, drive, "hourly");
      nextCheck += 3600000;
    }
    if (day.violations.size() > 20) break;
  }

  day.over = true;
  for (Drive& drive : day.drives)
    for (auto& [path, seen] : drive.lastSample) seen->ms = drive.lastSampleMs;
  for (os::Handle program : programs) {
    os::WaitForSingleObject(program, os::kInfinite);
    os::CloseHandle(program);
  }
  day.idle = false;
  day.lastResetMs = NowMs();
  day.drives[0].watcher->idleEvent.Reset();
  os::Sleep(2000);  // the last changes reach the queues
  for (Drive& drive : day.drives) {
    StopAndCheckHandBack(day, drive);
    CheckVolume(day, drive, "at the end");
    totals.moves += drive.moves;
    totals.fragmentsSaved += drive.watcher->fragmentsSaved;
    drive.watcher.reset();
    drive.volume->beforeControlCall = nullptr;
  }
  totals.idleSpells += day.idleSpells;
  EXPECT_EQ(sim::LiveThreadCount(), 0u);
  for (char letter : {'C', 'D'}) EXPECT_EQ(Machine().kernel().OpenHandlesOnVolume(letter), 0u);
  for (const std::string& violation : day.violations) ADD_FAILURE() << violation;
}

std::vector<uint64_t> SeedsOfGroup(int group) {
  if (const char* one = std::getenv("KESTREL_SOAK_SEED"))
    return group == 0 ? std::vector<uint64_t>{std::strtoull(one, nullptr, 10)}
                      : std::vector<uint64_t>{};
  int count = kDefaultSeeds;
  if (const char* seeds = std::getenv("KESTREL_SOAK_SEEDS")) count = std::atoi(seeds);
  std::vector<uint64_t> result;
  for (int seed = group + 1; seed <= count; seed += kGroups) result.push_back(seed);
  return result;
}

class WatcherSoak : public ::testing::TestWithParam<int> {};

TEST_P(WatcherSoak, ADayOfFileActivityOnTwoDrivesOfOneDisk) {
  DayTotals totals;
  const std::vector<uint64_t> seeds = SeedsOfGroup(GetParam());
  for (uint64_t seed : seeds) {
    RunDay(seed, totals);
    if (HasFailure()) break;
  }
  if (!seeds.empty()) {
    std::printf("%d seeds: %d moves, %d fragments saved, %d idle spells\n",
                static_cast<int>(seeds.size()), totals.moves, totals.fragmentsSaved,
                totals.idleSpells);
    // The day must have exercised the worker.
    EXPECT_GT(totals.moves, 0);
    EXPECT_GT(totals.fragmentsSaved, 0);
    EXPECT_GT(totals.idleSpells, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(SeedGroups, WatcherSoak, ::testing::Range(0, kGroups));

}  // namespace
}  // namespace kestrel::testing
