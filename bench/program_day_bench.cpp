// A simulated day of the whole program against a simulated day of the watchers alone, in
// seconds of CPU, on the same machine: three drives (C: and D: on one physical disk, the
// removable U: on another), the same programs writing the same files. The program's day
// adds its window, its 100 ms message loop, its timers, the drive rescans and a person
// using the window now and then. Goal: the program costs at most twice the watchers.
// Registered in kestrel_kernel_bench; prints the ratio when it has run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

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
#include "watcher/file_record.h"
#include "watcher/watcher.h"

namespace kestrel {
namespace {

constexpr uint32_t kSecond = 1000;
constexpr uint32_t kHour = 3600 * kSecond;
constexpr uint64_t kDay = 24ull * kHour;
const char* const kLetters = "CDU";

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The machine both days run on, and its programs at work.
struct Workstation {
  bool over = false;
  std::vector<os::Handle> programs;

  explicit Workstation(uint64_t seed) {
    sim::Machine& machine = sim::Machine::Reset(seed);
    sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
    disks.recordComCalls = false;
    disks.AddDisk("CD");
    disks.AddDisk("U");
    for (char letter : std::string(kLetters)) {
      sim::VolumeConfig config;
      config.letter = letter;
      config.totalClusters = letter == 'C' ? 16384 : 8192;
      config.mftZoneStart = 1000;
      config.mftZoneEnd = 1499;
      if (letter == 'U')
        sim::PlugDrive(config);
      else
        machine.fileSystem().AddVolume(config);
    }
    for (char letter : std::string(kLetters))
      programs.push_back(sim::StartThread([this, letter, seed] { Work(letter, seed); }));
  }

  // Writes, grows and shrinks files on one drive every few minutes, busying its disk.
  void Work(char letter, uint64_t seed) {
    std::mt19937_64 random(seed * 31 + static_cast<uint64_t>(letter));
    auto uniform = [&](uint64_t low, uint64_t high) {
      return std::uniform_int_distribution<uint64_t>(low, high)(random);
    };
    sim::SimVolume& volume = *sim::Machine::Current().fileSystem().Volume(letter);
    const int disk = letter == 'U' ? 1 : 0;
    while (!over) {
      os::Sleep(static_cast<uint32_t>(uniform(10 * kSecond, 20 * 60 * kSecond)));
      if (over) break;
      const std::string path = Format("F%d.DAT", static_cast<int>(uniform(0, 7)));
      sim::PhysicalDisks::Current().MarkBusy(disk, uniform(200, 3000));
      try {
        if (!volume.Exists(path) || uniform(0, 3) == 0)
          volume.WriteFile(path, static_cast<int64_t>(uniform(1, 100)));
        else
          volume.ExtendFile(path, static_cast<int64_t>(uniform(1, 20)));
      } catch (const std::runtime_error&) {
      }
    }
  }

  void End() {
    over = true;
    for (os::Handle program : programs) {
      os::WaitForSingleObject(program, os::kInfinite);
      os::CloseHandle(program);
    }
  }
};

void WatchersDay(uint64_t seed) {
  Workstation workstation(seed);
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  std::vector<std::unique_ptr<Watcher>> watchers;
  for (char letter : std::string(kLetters))
    watchers.push_back(std::make_unique<Watcher>(std::string(1, letter) + ":\\",
                                                 disks.InstanceName(letter == 'U' ? 1 : 0)));
  for (auto& watcher : watchers) watcher->StartThreads();
  os::Sleep(static_cast<uint32_t>(kDay));
  workstation.End();
  for (auto& watcher : watchers) {
    std::list<FileRecord> files;
    watcher->GetFileListAndExit(files);
  }
  watchers.clear();
}

void ProgramDay(uint64_t seed) {
  Workstation workstation(seed);
  const std::string watching = "Software\\Ostermark\\Kestrel\\WatchingDrives";
  for (char letter : std::string(kLetters))
    sim::registry::PlantString(watching, Format("%d", letter - 'A' + 1), "1");
  sim::ProgramOptions options;
  options.resources = sim::CompiledResources();
  const os::Handle process = sim::StartProgram(options);
  // Every few hours the person opens the window, looks at each drive, changes a setting
  // or two and closes the window again.
  for (int hour = 0; hour < 24; hour += 3) {
    os::Sleep(3 * kHour - 20 * kSecond);
    sim::DoubleClickTrayIcon(0);
    os::Sleep(kSecond);
    const os::Hwnd main = sim::FindDialog(IDD_KESTREL_DIALOG);
    if (!main) continue;
    for (int entry = 0; entry < 3; ++entry) {
      sim::ClickListEntry(main, IDC_WATCHING_DRIVES, entry);
      os::Sleep(2 * kSecond);
    }
    sim::Click(main, IDC_DEFRAGMENT_ONLY);
    os::Sleep(kSecond);
    sim::TypeInto(main, IDC_EXCLUDE_EDIT, hour % 2 ? "logs" : "\b\b\b\bcache");
    sim::Click(main, IDC_ADD_EXCLUSION);
    os::Sleep(kSecond);
    sim::Click(main, IDC_RESCAN);
    os::Sleep(10 * kSecond);
    sim::ClickCloseBox(main);
  }
  os::Sleep(20 * kSecond * 8);
  sim::RightClickTrayIcon(0);
  os::Sleep(kSecond);
  sim::ChooseMenuItem(ID_EXIT);
  sim::WaitForExit(process);
  os::CloseHandle(process);
  workstation.End();
}

double watchersSeconds = 0;
double programSeconds = 0;

void ProgramDayAgainstWatchersDay(benchmark::State& state) {
  uint64_t seed = 1;
  double watchers = 0, program = 0;
  for (auto _ : state) {
    double start = CpuSeconds();
    WatchersDay(seed);
    watchers += CpuSeconds() - start;
    start = CpuSeconds();
    ProgramDay(seed);
    program += CpuSeconds() - start;
    ++seed;
  }
  watchersSeconds = watchers / static_cast<double>(state.iterations());
  programSeconds = program / static_cast<double>(state.iterations());
  state.counters["watchers_s"] = watchersSeconds;
  state.counters["program_s"] = programSeconds;
  state.counters["ratio"] = programSeconds / watchersSeconds;
  std::printf(
      "a simulated day of the whole program: %.3f s of CPU; of the watchers alone: %.3f s of "
      "CPU: %.2fx the watchers (goal: 2x at most) %s\n",
      programSeconds, watchersSeconds, programSeconds / watchersSeconds,
      programSeconds <= 2.0 * watchersSeconds ? "met" : "NOT met");
}

BENCHMARK(ProgramDayAgainstWatchersDay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace kestrel
