// The simulated kernel's speed: ten threads that each wake every 1 to 5 simulated seconds,
// run for one simulated day (goal: a couple of seconds of real time at most), against the
// bare cost of the same number of hand-overs between as many OS threads passing a baton
// on one processor, as the kernel does.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/sim/machine.h"
#include "platform/sim/scheduler.h"
#include "platform/sim/threads.h"
#include "platform/sync.h"

namespace kestrel {
namespace {

constexpr int kThreads = 10;
constexpr uint32_t kDayMs = 24u * 3600u * 1000u;
uint64_t handOversPerDay = 0;

void SimulatedDay(benchmark::State& state) {
  for (auto _ : state) {
    sim::Machine::Reset(1);
    os::Handle stop = os::CreateEventA(true, false, nullptr);
    std::vector<os::Handle> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.push_back(sim::StartThread([stop, i] {
        uint32_t x = 12345u + static_cast<uint32_t>(i);
        do x = x * 1103515245u + 12345u;
        while (os::WaitForSingleObject(stop, 1000 + (x >> 8) % 4001) == os::kWaitTimeout);
      }));
    }
    os::Sleep(kDayMs);
    os::SetEvent(stop);
    os::WaitForMultipleObjects(kThreads, threads.data(), true, os::kInfinite);
    handOversPerDay = sim::SwitchCount();
  }
  state.counters["hand-overs"] = static_cast<double>(handOversPerDay);
}

void PinToCurrentProcessor() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

// The same number of hand-overs around a ring of kThreads + 1 threads.
void BareHandOvers(benchmark::State& state) {
  const uint64_t total = handOversPerDay ? handOversPerDay : 300000;
  for (auto _ : state) {
    cpu_set_t original;
    pthread_getaffinity_np(pthread_self(), sizeof original, &original);
    PinToCurrentProcessor();  // the ring's threads inherit it
    std::vector<sim::Baton> batons(kThreads + 1);
    std::vector<std::thread> ring;
    const uint64_t laps = total / (kThreads + 1);
    for (int k = 1; k <= kThreads; ++k) {
      ring.emplace_back([&, k] {
        for (uint64_t lap = 0; lap < laps; ++lap) {
          batons[static_cast<size_t>(k)].Acquire();
          batons[static_cast<size_t>((k + 1) % (kThreads + 1))].Release();
        }
      });
    }
    for (uint64_t lap = 0; lap < laps; ++lap) {
      batons[1].Release();
      batons[0].Acquire();
    }
    for (auto& t : ring) t.join();
    pthread_setaffinity_np(pthread_self(), sizeof original, &original);
  }
  state.counters["hand-overs"] = static_cast<double>(total);
}

BENCHMARK(SimulatedDay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BareHandOvers)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

class TimeKeeper : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1000.0;
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kestrel::TimeKeeper reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto day = reporter.seconds.find("SimulatedDay/iterations:3/real_time");
  auto bare = reporter.seconds.find("BareHandOvers/iterations:3/real_time");
  if (day != reporter.seconds.end() && bare != reporter.seconds.end()) {
    std::printf("simulated day, %d threads: %.2f s of real time (goal: 2 s at most) %s\n",
                kestrel::kThreads, day->second, day->second <= 2.0 ? "met" : "NOT met");
    std::printf("kernel / bare hand-overs: %.2fx (%.2f us per hand-over in the kernel)\n",
                day->second / bare->second,
                day->second * 1e6 / static_cast<double>(kestrel::handOversPerDay));
  }
  benchmark::Shutdown();
  return 0;
}
