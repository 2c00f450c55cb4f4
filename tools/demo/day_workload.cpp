/*
 * Plays the other programs of a working day, each as a thread that sleeps and does its work in
 * between. SleepUntil is their common clock and stop signal: once it returns false, a program ends
 * where it stands. File changes go through helpers that take the DayDrive, not the bare volume,
 * and ContentsIntact compares the drive's record with what the volume holds. Random choices come
 * from a generator per program, so one program's draws do not shift another's.
 */
#include "tools/demo/day_workload.h"

#include <algorithm>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/format.h"
#include "platform/process.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "tools/demo/file_changes.h"

namespace kestrel::demo {
namespace {

uint64_t Uniform(std::mt19937_64& random, uint64_t low, uint64_t high) {
  return std::uniform_int_distribution<uint64_t>(low, high)(random);
}

// Sleeps until the given moment; false once the programs' time is over.
bool SleepUntil(uint64_t ms) {
  // Capping the wait at kProgramsEndMs asks for no sleep beyond 16:45 and keeps the difference
  // within 32 bits (31,500,000 ms at most). A moment already past returns without sleeping.
  const uint64_t until = std::min(ms, kProgramsEndMs);
  if (NowMs() < until) os::Sleep(static_cast<uint32_t>(until - NowMs()));
  return NowMs() < kProgramsEndMs;
}
bool SleepFor(uint64_t ms) { return SleepUntil(NowMs() + ms); }

// Files that grow a few clusters at a time, all at once, until each has its size: what a
// browser's parallel downloads or a copy of several files leave behind in pieces.
bool GrowTogether(DayDrive& drive, std::map<std::string, int64_t> left, std::mt19937_64& random,
                  uint64_t pauseMs) {
  // `left` keeps the full size although one cluster is written here, which is why a file counts as
  // done with 1 left: of 120 clusters, 119 came from extensions and one from this line.
  for (const auto& [path, size] : left) Write(drive, path, 1);
  while (!left.empty()) {
    if (!SleepFor(Uniform(random, pauseMs / 2, pauseMs * 3 / 2))) return false;
    // Picking a file at random for each small growth is what interleaves their clusters.
    auto it = std::next(left.begin(), static_cast<long>(Uniform(random, 0, left.size() - 1)));
    const int64_t more =
        std::min<int64_t>(it->second, static_cast<int64_t>(Uniform(random, 2, 16)));
    Extend(drive, it->first, more);
    if ((it->second -= more) <= 1) left.erase(it);
  }
  return true;
}

// C:: three batches of downloads; each batch deletes the previous one's installers.
void Downloads(DayDrive& drive, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::string> previous;
  // The batches start at 08:40, 11:10 and 14:00. One that is still growing when the next is due
  // simply delays it.
  for (const uint64_t start : {40 * kMinuteMs, 3 * kHourMs + 10 * kMinuteMs, 6 * kHourMs}) {
    if (!SleepUntil(start)) return;
    for (const std::string& path : previous) Delete(drive, path);
    previous.clear();
    std::map<std::string, int64_t> batch;
    for (int k = 0; k < 4; ++k) {
      // The start minute goes into the name (setup-40 to 43, then 190 to 193, then 360 to 363), so
      // batches never share a path.
      previous.push_back(
          Format("Downloads\\setup-%d.exe", static_cast<int>(start / kMinuteMs) + k));
      batch[previous.back()] = static_cast<int64_t>(Uniform(random, 120, 400));
    }
    if (!GrowTogether(drive, batch, random, 2000)) return;
  }
}

// C:: a browser's cache under Temp, small files coming and going all day.
void BrowserCache(DayDrive& drive, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::string> cached;
  for (int k = 0;; ++k) {
    if (!SleepFor(Uniform(random, kMinuteMs, 4 * kMinuteMs))) return;
    cached.push_back(Format("Temp\\cache\\page%d.htm", k));
    Write(drive, cached.back(), static_cast<int64_t>(Uniform(random, 1, 6)));
    // The thirteenth page pushes out the oldest, so twelve remain after each round.
    if (cached.size() > 12) {
      Delete(drive, cached.front());
      cached.erase(cached.begin());
    }
  }
}

// C:: mail arriving in the inbox now and then.
void Mail(DayDrive& drive, uint64_t seed) {
  std::mt19937_64 random(seed);
  while (SleepFor(Uniform(random, 5 * kMinuteMs, 25 * kMinuteMs)))
    Extend(drive, "Mail\\inbox.mbx", static_cast<int64_t>(Uniform(random, 1, 5)));
}

// D:: three builds: object files, then the program and its symbols linked together,
// growing in turn; the object files are cleaned away.
void Builds(DayDrive& drive, uint64_t seed) {
  std::mt19937_64 random(seed);
  for (const uint64_t start : kBuildsAtMs) {
    if (!SleepUntil(start)) return;
    std::vector<std::string> objects;
    for (int k = 0; k < 30; ++k) {
      // Each build uses the same thirty names again, which the clean-up at the end of the one
      // before has freed.
      objects.push_back(Format("Build\\obj\\unit%d.o", k));
      Write(drive, objects.back(), static_cast<int64_t>(Uniform(random, 2, 24)));
      if (!SleepFor(400)) return;
    }
    std::map<std::string, int64_t> linked = {
        {"Build\\app.exe", static_cast<int64_t>(Uniform(random, 150, 300))},
        {"Build\\app.pdb", static_cast<int64_t>(Uniform(random, 200, 400))}};
    if (!GrowTogether(drive, linked, random, 600)) return;
    for (const std::string& path : objects) Delete(drive, path);
  }
}

// D:: a service's log, a cluster a minute, a new one every hour; the oldest go.
void Logger(DayDrive& drive) {
  for (int log = 1;; ++log) {
    const std::string path = Format("Logs\\service-%d.log", log);
    Write(drive, path, 1);
    // Starting log 4 deletes log 1, so the three newest stay. A log that runs its full hour has 61
    // clusters: one from Write and 60 from the loop.
    if (log > 3) Delete(drive, Format("Logs\\service-%d.log", log - 3));
    for (int minute = 0; minute < 60; ++minute) {
      if (!SleepFor(kMinuteMs)) return;
      Extend(drive, path, 1);
    }
  }
}

// U:: the camera's photos copied onto the stick two at a time.
void CopyPhotos(DayDrive& stick, uint64_t seed) {
  std::mt19937_64 random(seed);
  // The volume is looked at only after the sleep, because the stick is plugged in during the day;
  // tested earlier, the pointer would still be null. Without a stick by then, nothing is copied.
  if (!SleepUntil(kPhotosFromMs) || !stick.volume) return;
  // kPhotosToMs limits when a pair may start, not when it ends. Eight pairs at most give IMG_0100
  // to IMG_0115.
  for (int k = 0; k < 16 && NowMs() < kPhotosToMs; k += 2) {
    std::map<std::string, int64_t> pair = {
        {Format("DCIM\\IMG_%04d.JPG", 100 + k), static_cast<int64_t>(Uniform(random, 40, 90))},
        {Format("DCIM\\IMG_%04d.JPG", 101 + k), static_cast<int64_t>(Uniform(random, 40, 90))}};
    if (!GrowTogether(stick, pair, random, 800)) return;
    if (!SleepFor(Uniform(random, kMinuteMs, 2 * kMinuteMs))) return;
  }
}

// An update that replaces a dozen of the old files with smaller versions, in place.
void ShrinkOldFiles(DayDrive& drive, const std::string& folder, uint64_t seed) {
  std::mt19937_64 random(seed);
  if (!SleepUntil(kUpdatesAtMs)) return;
  // Paths are copied out of the map first, so the loop that sleeps between files does not walk it
  // while other programs work on the drive.
  std::vector<std::string> candidates;
  // The prefix takes in the fileN.dat of WriteOldFiles and leaves its grownN.dat alone. From 4
  // clusters up, the cut below keeps at least 3; 10 become 7, as the division rounds down.
  for (const auto& [path, content] : drive.expected)
    if (path.rfind(folder + "\\file", 0) == 0 && content.size() >= 4) candidates.push_back(path);
  std::shuffle(candidates.begin(), candidates.end(), random);
  for (size_t k = 0; k < candidates.size() && k < 12; ++k) {
    const std::string& path = candidates[k];
    const int64_t size = static_cast<int64_t>(drive.expected[path].size());
    Do(drive, path, [&](sim::SimVolume& volume) { volume.TruncateFile(path, size * 3 / 4); });
    if (!SleepFor(2000)) return;
  }
}

// Reads the whole of a disk for a while.
void VirusScan(int disk) {
  if (!SleepUntil(kScanFromMs)) return;
  sim::PhysicalDisks::Current().BeginIo(disk);
  // The result is ignored on purpose of pairing: EndIo must follow BeginIo even if the programs'
  // time is over, or the disk would stay busy.
  SleepUntil(kScanToMs);
  sim::PhysicalDisks::Current().EndIo(disk);
}

}  // namespace

uint64_t NowMs() { return sim::Machine::Current().kernel().NowMs(); }

std::string Clock(uint64_t ms) {
  // Counts from 08:00 and wraps at midnight: 9 hours give 17:00, 16 hours give 00:00.
  const uint64_t minutes = (8 * 60 + ms / kMinuteMs) % (24 * 60);
  return Format("%02d:%02d", static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
}

void WriteOldFiles(DayDrive& drive, const std::string& folder, int files, uint64_t seed) {
  std::mt19937_64 random(seed);
  for (int k = 0; k < files; ++k)
    Write(drive, Format("%s\\file%d.dat", folder, k), static_cast<int64_t>(Uniform(random, 1, 80)));
  // Deletes files 0, 3, 6 and so on; the gaps come before the growth below, so the grown files can
  // land in them.
  for (int k = 0; k < files; k += 3) Delete(drive, Format("%s\\file%d.dat", folder, k));
  // Taking the three files in turn, five times over, puts other files' clusters between the pieces
  // of each.
  for (int round = 0; round < 5; ++round)
    for (int k = 0; k < 3; ++k)
      Extend(drive, Format("%s\\grown%d.dat", folder, k),
             static_cast<int64_t>(Uniform(random, 5, 20)));
}

std::vector<os::Handle> StartPrograms(DayDrive& c, DayDrive& d, DayDrive& stick, uint64_t seed) {
  // Braced lists are evaluated left to right, so a given seed hands each program the same seed
  // every time; a new program that draws one shifts those after it. The threads keep references to
  // the drives, which must outlive them.
  std::mt19937_64 seeds(seed);
  return {
      sim::StartThread([&c, s = seeds()] { Downloads(c, s); }, "downloads"),
      sim::StartThread([&c, s = seeds()] { BrowserCache(c, s); }, "browser cache"),
      sim::StartThread([&c, s = seeds()] { Mail(c, s); }, "mail"),
      sim::StartThread([&d, s = seeds()] { Builds(d, s); }, "builds"),
      sim::StartThread([&d] { Logger(d); }, "logger"),
      sim::StartThread([&c, s = seeds()] { ShrinkOldFiles(c, "Windows", s); }, "system update"),
      sim::StartThread([&d, s = seeds()] { ShrinkOldFiles(d, "Projects", s); }, "clean-up"),
      sim::StartThread([&stick, s = seeds()] { CopyPhotos(stick, s); }, "photo copy"),
      sim::StartThread([] { VirusScan(0); }, "virus scan"),
  };
}

bool ContentsIntact(const DayDrive& drive, std::string& fault) {
  const std::vector<std::string> files = drive.volume->Files();
  for (const std::string& path : files) {
    auto it = drive.expected.find(path);
    if (it == drive.expected.end()) {
      fault = Format("%c:\\%s is no program's file", drive.letter, path);
      return false;
    }
    if (drive.volume->Content(path) != it->second) {
      fault = Format("%c:\\%s does not hold what was written", drive.letter, path);
      return false;
    }
  }
  // Each file on the volume was found in the record above, so equal counts mean that none is
  // missing.
  if (files.size() != drive.expected.size()) {
    fault = Format("%c: lost files", drive.letter);
    return false;
  }
  return true;
}

bool MftZoneFreeOfFiles(const DayDrive& drive, std::string& fault) {
  const sim::VolumeConfig& config = drive.volume->config();
  for (const std::string& path : drive.volume->Files())
    for (const sim::Extent& extent : drive.volume->Extents(path))
      if (extent.lcn >= 0 && extent.lcn <= config.mftZoneEnd &&
          extent.lcn + extent.length > config.mftZoneStart) {
        fault = Format("%c:\\%s has clusters in the MFT zone", drive.letter, path);
        return false;
      }
  return true;
}

}  // namespace kestrel::demo
