// The console program's analysis of a drive of 100,000 files against a bare extent query of
// the same files (open, one retrieval-pointers call, close), both as simulated processes on
// the same volume. Goal: the analysis costs at most 1.5 times the bare queries per file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_main.h"
#include "cli/targets.h"
#include "platform/files.h"
#include "platform/fsctl.h"
#include "platform/modules.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel {
namespace {

constexpr int kFiles = 100000;
constexpr int kFolders = 100;

// D: with kFiles files of one to three pieces, in kFolders folders; their full paths.
std::vector<std::string> MakeDrive() {
  sim::Machine& machine = sim::Machine::Reset(1);
  sim::SimVolume& d = machine.fileSystem().AddVolume(
      {.letter = 'D', .totalClusters = 1 << 20, .storeContent = false});
  std::vector<std::string> paths;
  int64_t lcn = 64;
  for (int i = 0; i < kFiles; ++i) {
    std::vector<sim::Extent> extents;
    for (int piece = 0; piece <= i % 3; ++piece) {
      extents.push_back({piece * 2, 2, lcn});
      lcn += 3;  // a gap of one cluster splits the pieces
    }
    const std::string path =
        "folder" + std::to_string(i % kFolders) + "\\file" + std::to_string(i) + ".dat";
    d.CreateFileWithExtents(path, extents);
    paths.push_back("D:\\" + path);
  }
  // The simulated volume sorts its names once for the searches: not part of either run.
  os::FindData data;
  os::FindClose(os::FindFirstFileA("D:\\*", &data));
  return paths;
}

const std::vector<std::string>& Paths() {
  static const std::vector<std::string> paths = MakeDrive();
  return paths;
}

uint32_t RunProcess(sim::ProgramEntry entry, const std::string& arguments) {
  sim::ProgramOptions options;
  options.arguments = arguments;
  const os::Handle process = sim::StartProcess(std::move(entry), options);
  const uint32_t code = sim::WaitForExit(process, 1u << 30);
  os::CloseHandle(process);
  return code;
}

void Analysis(benchmark::State& state) {
  Paths();
  for (auto _ : state) {
    if (RunProcess([](os::Handle, const char* args, int) { return cli::CliMain(args); },
                   "analyse /q D:") != 0)
      state.SkipWithError("the analysis failed");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

[[gnu::noinline]] int BareQueries() {
  auto control = reinterpret_cast<os::NtFsControlFileFn>(
      os::GetProcAddress(os::GetModuleHandleA("ntdll.dll"), "NtFsControlFile"));
  alignas(8) static unsigned char answer[0x20010];
  for (const std::string& path : Paths()) {
    os::Handle file = os::CreateFileA(path.c_str(), 0, os::kFileShareAll, os::kOpenExisting, 0);
    os::StartingVcnInput from{0};
    os::IoStatusBlock io{};
    control(file, nullptr, nullptr, nullptr, &io, os::kFsctlGetRetrievalPointers, &from,
            sizeof from, answer, sizeof answer);
    os::CloseHandle(file);
  }
  return 0;
}

void BareExtentQueries(benchmark::State& state) {
  Paths();
  for (auto _ : state) RunProcess([](os::Handle, const char*, int) { return BareQueries(); }, "");
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The listing of the drive's folders alone, the part of the analysis a bare query skips.
void Listing(benchmark::State& state) {
  Paths();
  for (auto _ : state)
    RunProcess(
        [](os::Handle, const char*, int) {
          return static_cast<int>(cli::FindTargetFiles("D:", false).files.size() == 0);
        },
        "");
}
BENCHMARK(Listing)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK(Analysis)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BareExtentQueries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        times[run.run_name.function_name] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kestrel::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto analysis = reporter.times.find("Analysis");
  const auto bare = reporter.times.find("BareExtentQueries");
  if (analysis != reporter.times.end() && bare != reporter.times.end()) {
    const double ratio = analysis->second / bare->second;
    std::printf("analysis / bare extent query per file, %d files: %.2fx (goal: at most 1.5x) %s\n",
                kestrel::kFiles, ratio, ratio <= 1.5 ? "met" : "NOT met");
    const auto listing = reporter.times.find("Listing");
    if (listing != reporter.times.end())
      std::printf("  of which listing the folders: %.2fx the bare queries\n",
                  listing->second / bare->second);
  }
  benchmark::Shutdown();
  return 0;
}
