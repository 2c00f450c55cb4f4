// The shadow storage a simulated day of the whole program costs per byte it moves, on a
// Windows 10 workstation whose C: and D: keep restore points (a snapshot at the start of
// the day, taken while the volumes are some 70 % full), while programs write, grow, delete
// and update files all day. Two figures: the shadow storage the moves' own targets cost,
// and what the day with the program cost more than the same day without it (measured in the
// same run), each per byte moved. Goal: at most 1.05 bytes per byte moved.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/format.h"
#include "platform/process.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/desktop/compiled_resources.h"
#include "platform/sim/desktop/person.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"
#include "platform/sim/registry/registry.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sync.h"
#include "ui/resource_ids.h"

namespace kestrel {
namespace {

constexpr uint32_t kSecond = 1000;
constexpr uint32_t kHour = 3600 * kSecond;
const char* const kLetters = "CD";
// Files each volume held before the day (some 70 % of it).
constexpr int kOldFiles = 360;
// How long a program waits between two writes.
constexpr uint32_t kSpellMin = 60 * kSecond;
constexpr uint32_t kSpellMax = 60 * 60 * kSecond;

struct DayFigures {
  uint64_t moved = 0;           // bytes the program's moves carried
  uint64_t shadowForMoves = 0;  // shadow storage the moves' targets cost
  uint64_t shadow = 0;          // shadow storage of the whole day, the programs' writes too
};

enum class Kestrel { Absent, Watching };

// Writes, grows and deletes files on one drive every few minutes.
void Work(char letter, uint64_t seed, const bool& over) {
  std::mt19937_64 random(seed * 31 + static_cast<uint64_t>(letter));
  auto uniform = [&](uint64_t low, uint64_t high) {
    return std::uniform_int_distribution<uint64_t>(low, high)(random);
  };
  sim::SimVolume& volume = *sim::Machine::Current().fileSystem().Volume(letter);
  while (!over) {
    os::Sleep(static_cast<uint32_t>(uniform(kSpellMin, kSpellMax)));
    if (over) break;
    const std::string path = Format("work\\F%d.DAT", static_cast<int>(uniform(0, 15)));
    sim::PhysicalDisks::Current().MarkBusy(0, uniform(200, 3000));
    try {
      const uint64_t what = uniform(0, 5);
      // An update replaces a file the volume held before the day.
      const std::string old = Format("old\\K%d.DAT", static_cast<int>(uniform(0, kOldFiles - 1)));
      if (what == 5 && volume.Exists(old)) {
        volume.DeleteFile(old);
        volume.WriteFile(old + ".NEW", static_cast<int64_t>(uniform(1, 60)));
      } else if (!volume.Exists(path) || what == 0)
        volume.WriteFile(path, static_cast<int64_t>(uniform(1, 120)));
      else if (what == 1)
        volume.DeleteFile(path);
      else
        volume.ExtendFile(path, static_cast<int64_t>(uniform(1, 30)));
    } catch (const std::runtime_error&) {
    }
  }
}

DayFigures Day(uint64_t seed, Kestrel kestrel) {
  sim::Machine& machine = sim::Machine::Reset(seed);
  machine.windowsVersion = sim::kWindows10;
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  disks.recordComCalls = false;
  disks.AddDisk(kLetters);
  std::mt19937_64 random(seed);
  for (char letter : std::string(kLetters)) {
    sim::VolumeConfig config;
    config.letter = letter;
    config.totalClusters = 16384;
    config.mftZoneStart = 1000;
    config.mftZoneEnd = 1499;
    sim::SimVolume& volume = machine.fileSystem().AddVolume(config);
    // The files the volume held before the day, some of them deleted in the morning: the
    // holes they leave were in use at the snapshot, as are the
    // holes the day's updates leave.
    for (int i = 0; i < kOldFiles; ++i)
      volume.WriteFile(Format("old\\K%d.DAT", i),
                       static_cast<int64_t>(std::uniform_int_distribution<int>(1, 60)(random)));
    volume.TakeSnapshot();
    for (int i = 0; i < kOldFiles; i += 6) volume.DeleteFile(Format("old\\K%d.DAT", i));
  }
  bool over = false;
  std::vector<os::Handle> programs;
  for (char letter : std::string(kLetters))
    programs.push_back(sim::StartThread([letter, seed, &over] { Work(letter, seed, over); }));

  const std::string watching = "Software\\Ostermark\\Kestrel\\WatchingDrives";
  for (char letter : std::string(kLetters))
    sim::registry::PlantString(watching, Format("%d", letter - 'A' + 1), "1");
  if (kestrel == Kestrel::Absent) {
    os::Sleep(24 * kHour);
  } else {
    sim::ProgramOptions options;
    options.resources = sim::CompiledResources();
    const os::Handle process = sim::StartProgram(options);
    os::Sleep(24 * kHour);
    sim::RightClickTrayIcon(0);
    os::Sleep(kSecond);
    sim::ChooseMenuItem(ID_EXIT);
    sim::WaitForExit(process);
    os::CloseHandle(process);
  }
  over = true;
  for (os::Handle program : programs) {
    os::WaitForSingleObject(program, os::kInfinite);
    os::CloseHandle(program);
  }
  DayFigures figures;
  for (char letter : std::string(kLetters)) {
    const sim::SimVolume::ShadowStorage shadow =
        machine.fileSystem().Volume(letter)->shadowStorage();
    figures.moved += shadow.bytesMoved;
    figures.shadowForMoves += shadow.bytesForMoves;
    figures.shadow += shadow.bytes;
  }
  return figures;
}

double PerByte(double bytes, uint64_t moved) {
  return moved == 0 ? 0.0 : bytes / static_cast<double>(moved);
}

void ShadowStoragePerByteMoved(benchmark::State& state) {
  uint64_t seed = 1;
  DayFigures with, without;
  for (auto _ : state) {
    const DayFigures absent = Day(seed, Kestrel::Absent);
    const DayFigures watching = Day(seed, Kestrel::Watching);
    without.shadow += absent.shadow;
    with.moved += watching.moved;
    with.shadowForMoves += watching.shadowForMoves;
    with.shadow += watching.shadow;
    ++seed;
  }
  const double targets = PerByte(static_cast<double>(with.shadowForMoves), with.moved);
  // What the day with the program took more than without it: the moves' targets, and the
  // blocks kept by the snapshot that its moves freed and others wrote, less what others
  // would have written into kept blocks that its moves had already filled.
  const double more =
      PerByte(static_cast<double>(with.shadow) - static_cast<double>(without.shadow), with.moved);
  state.counters["targets_per_byte_moved"] = targets;
  state.counters["more_per_byte_moved"] = more;
  auto mb = [](uint64_t bytes) { return static_cast<double>(bytes) / 1e6; };
  std::printf(
      "shadow storage per byte moved in a simulated day: %.3f for the moves' targets, %.3f more "
      "than the day without the program (%.1f MB moved; shadow storage %.1f MB for the targets, "
      "%.1f MB in all, %.1f MB without the program) (goal: 1.05 at most) %s\n",
      targets, more, mb(with.moved), mb(with.shadowForMoves), mb(with.shadow), mb(without.shadow),
      targets <= 1.05 && more <= 1.05 ? "met" : "NOT met");
}

BENCHMARK(ShadowStoragePerByteMoved)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kestrel
