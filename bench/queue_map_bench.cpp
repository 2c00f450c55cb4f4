// The worker's queue map against std::unordered_map: distinct paths handed in through the
// incoming list, merged into the map and iterated, at 100,000 and 1,000,000 paths. The
// hand-in is the same for both and is not timed, so the times are those of the merge, the
// iteration and freeing the map. Prints each size's time ratio (goal: the queue map
// within 3x of the reference).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/machine.h"
#include "watcher/file_record.h"
#include "watcher/path_hash.h"
#include "watcher/pending_file_map.h"

namespace kestrel {
namespace {

const std::vector<std::string>& Paths(int64_t count) {
  static std::map<int64_t, std::vector<std::string>> cache;
  std::vector<std::string>& paths = cache[count];
  if (paths.empty()) {
    paths.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
      paths.push_back("C:\\Documents and Settings\\user\\dir" + std::to_string(i % 997) + "\\file" +
                      std::to_string(i) + ".dat");
  }
  return paths;
}

std::list<FileRecord> HandIn(const std::vector<std::string>& paths) {
  std::list<FileRecord> incoming;
  for (const std::string& path : paths) incoming.emplace_back(path);
  return incoming;
}

void QueueMap(benchmark::State& state) {
  const auto& paths = Paths(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::list<FileRecord> incoming = HandIn(paths);
    state.ResumeTiming();
    PendingFileMap map;
    map.InitHashTable(101);
    while (!incoming.empty()) {
      FileRecord record = std::move(incoming.front());
      incoming.pop_front();
      const uint32_t key = PathHash(record.path);
      map.SetAt(key, std::move(record));
    }
    int64_t total = 0;
    for (auto position = map.GetStartPosition(); position;) {
      uint32_t key = 0;
      total += map.GetNextAssoc(position, key).attempts + key;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void UnorderedMap(benchmark::State& state) {
  const auto& paths = Paths(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::list<FileRecord> incoming = HandIn(paths);
    state.ResumeTiming();
    std::unordered_map<uint32_t, FileRecord> map;
    while (!incoming.empty()) {
      FileRecord record = std::move(incoming.front());
      incoming.pop_front();
      const uint32_t key = PathHash(record.path);
      map.insert_or_assign(key, std::move(record));
    }
    int64_t total = 0;
    for (const auto& [key, record] : map) total += record.attempts + key;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(QueueMap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(UnorderedMap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
  kestrel::sim::Machine::Reset(1);
  benchmark::Initialize(&argc, argv);
  kestrel::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"100000", "1000000"}) {
    const auto queue = reporter.times.find(std::string("QueueMap/") + size);
    const auto reference = reporter.times.find(std::string("UnorderedMap/") + size);
    if (queue == reporter.times.end() || reference == reporter.times.end()) continue;
    const double ratio = queue->second / reference->second;
    std::printf("queue map / unordered_map at %s paths: %.2fx (goal: within 3x) %s\n", size, ratio,
                ratio <= 3.0 ? "met" : "NOT met");
  }
  benchmark::Shutdown();
  return 0;
}
