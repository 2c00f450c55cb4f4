// The simulated kernel's speed, each figure against a reference measured in the same run
// (the fastest of seven repetitions of each):
// - a hand-over between two simulated threads, one giving up its turn to the other and one
//   setting the event the other waits for and waiting for the answer, against a bare
//   Boost.Context fiber switch (goal: 15x at most);
// - one simulated day of ten threads that each wake every 1 to 5 simulated seconds, in
//   seconds of CPU, against the same number of hand-overs passed by a futex between OS
//   threads on one processor, which is what the kernel cost when its threads were OS
//   threads (it measured 1.1 to 1.3 times that);
// - the watcher soak's seeds per second of CPU (its test binary, run with
//   KESTREL_SOAK_SEEDS; the fastest of five runs), whose hand-overs were bounded the same
//   way.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/context/fiber.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/sim/kernel/threads.h"
#include "platform/sim/machine.h"
#include "platform/sync.h"

extern char** environ;

namespace kestrel {
namespace {

constexpr int kThreads = 10;
constexpr uint32_t kDayMs = 24u * 3600u * 1000u;
constexpr int kPingPongRounds = 200000;
uint64_t handOversPerDay = 0;
uint64_t handOversPerPingPong = 0;
uint64_t handOversPerYields = 0;

// Two fibers resuming each other; each resume is one switch.
void BareFiberSwitches(benchmark::State& state) {
  namespace ctx = boost::context;
  for (auto _ : state) {
    bool stop = false;
    ctx::fiber other{[&stop](ctx::fiber&& back) {
      while (!stop) back = std::move(back).resume();
      return std::move(back);
    }};
    for (int i = 0; i < kPingPongRounds; ++i) other = std::move(other).resume();
    stop = true;
    std::move(other).resume();
  }
  state.counters["switches"] = 2.0 * kPingPongRounds;
}

// Two simulated threads handing control to each other through two auto-reset events.
void KernelHandOvers(benchmark::State& state) {
  for (auto _ : state) {
    sim::Machine::Reset(1);
    os::Handle ping = os::CreateEventA(false, false, nullptr);
    os::Handle pong = os::CreateEventA(false, false, nullptr);
    os::Handle partner = sim::StartThread([ping, pong] {
      for (int i = 0; i < kPingPongRounds; ++i) {
        os::WaitForSingleObject(ping, os::kInfinite);
        os::SetEvent(pong);
      }
    });
    const uint64_t before = sim::SwitchCount();
    for (int i = 0; i < kPingPongRounds; ++i) {
      os::SetEvent(ping);
      os::WaitForSingleObject(pong, os::kInfinite);
    }
    handOversPerPingPong = sim::SwitchCount() - before;
    os::WaitForSingleObject(partner, os::kInfinite);
    for (os::Handle h : {ping, pong, partner}) os::CloseHandle(h);
  }
  state.counters["hand-overs"] = static_cast<double>(handOversPerPingPong);
}

// Two simulated threads giving up their turns (Sleep(0)): the scheduler's hand-over alone.
void KernelYields(benchmark::State& state) {
  for (auto _ : state) {
    sim::Machine::Reset(1);
    bool done = false;
    os::Handle partner = sim::StartThread([&done] {
      while (!done) os::Sleep(0);
    });
    const uint64_t before = sim::SwitchCount();
    for (int i = 0; i < kPingPongRounds; ++i) os::Sleep(0);
    handOversPerYields = sim::SwitchCount() - before;
    done = true;
    os::WaitForSingleObject(partner, os::kInfinite);
    os::CloseHandle(partner);
  }
  state.counters["hand-overs"] = static_cast<double>(handOversPerYields);
}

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
    for (os::Handle h : threads) os::CloseHandle(h);
    os::CloseHandle(stop);
  }
  state.counters["hand-overs"] = static_cast<double>(handOversPerDay);
}

// A binary semaphore on a futex, as the kernel passed its baton between OS threads.
class FutexBaton {
 public:
  void Release() {
    state_.store(1, std::memory_order_release);
    syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
  void Acquire() {
    for (;;) {
      int released = 1;
      if (state_.compare_exchange_strong(released, 0, std::memory_order_acquire)) return;
      syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
    }
  }

 private:
  std::atomic<int> state_{0};
};

// The simulated day's number of hand-overs around a ring of kThreads + 1 OS threads, all
// on one processor as the kernel kept them.
void FutexHandOvers(benchmark::State& state) {
  const uint64_t total = handOversPerDay ? handOversPerDay : 300000;
  for (auto _ : state) {
    cpu_set_t original;
    pthread_getaffinity_np(pthread_self(), sizeof original, &original);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);  // the ring inherits it
    std::vector<FutexBaton> batons(kThreads + 1);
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

// Each figure is the fastest of several repetitions: what else runs on the machine only
// ever slows a run down, and the hand-overs are compared with a switch of a few
// nanoseconds.
double Fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}
#define KESTREL_KERNEL_BENCHMARK(name, iterations) \
  BENCHMARK(name)                                  \
      ->Unit(benchmark::kMillisecond)              \
      ->Iterations(iterations)                     \
      ->Repetitions(7)                             \
      ->ComputeStatistics("fastest", Fastest)      \
      ->ReportAggregatesOnly(true)                 \
      ->MeasureProcessCPUTime()
KESTREL_KERNEL_BENCHMARK(BareFiberSwitches, 5);
KESTREL_KERNEL_BENCHMARK(KernelHandOvers, 5);
KESTREL_KERNEL_BENCHMARK(KernelYields, 5);
KESTREL_KERNEL_BENCHMARK(SimulatedDay, 3);
KESTREL_KERNEL_BENCHMARK(FutexHandOvers, 3);

class TimeKeeper : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "fastest") continue;
      std::string name = run.benchmark_name();
      cpuSeconds[name.substr(0, name.find('/'))] = run.GetAdjustedCPUTime() / 1000.0;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> cpuSeconds;
};

// Runs the watcher soak's test binary over `seeds` seeds; returns its seconds of CPU, or a
// negative figure if it could not run or failed.
double SoakCpuSeconds(int seeds) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  environment.push_back("KESTREL_SOAK_SEEDS=" + std::to_string(seeds));
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = KESTREL_SOAK_TEST;
  std::string quiet = "--gtest_brief=1";
  char* argv[] = {program.data(), quiet.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kestrel::TimeKeeper reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& cpu = reporter.cpuSeconds;
  if (cpu.count("BareFiberSwitches") && cpu.count("KernelYields") && cpu.count("KernelHandOvers")) {
    const double bare = cpu["BareFiberSwitches"] * 1e9 / (2.0 * kestrel::kPingPongRounds);
    auto report = [bare](const char* what, double seconds, uint64_t handOvers) {
      const double ns = seconds * 1e9 / static_cast<double>(handOvers);
      std::printf(
          "%s: %.1f ns per hand-over, %.1fx a bare fiber switch of %.1f ns (goal: 15x at "
          "most) %s\n",
          what, ns, ns / bare, bare, ns / bare <= 15.0 ? "met" : "NOT met");
    };
    report("a simulated thread giving up its turn (Sleep(0))", cpu["KernelYields"],
           kestrel::handOversPerYields);
    report("a simulated thread setting an event and waiting for the answer", cpu["KernelHandOvers"],
           kestrel::handOversPerPingPong);
  }
  if (cpu.count("SimulatedDay") && cpu.count("FutexHandOvers")) {
    const double day = cpu["SimulatedDay"];
    const double futex = cpu["FutexHandOvers"];
    std::printf(
        "simulated day, %d threads, %llu hand-overs: %.3f s of CPU; the same hand-overs "
        "by futex between OS threads: %.3f s of CPU: %.0fx faster (%.0f ns per "
        "hand-over against %.0f ns)\n",
        kestrel::kThreads, static_cast<unsigned long long>(kestrel::handOversPerDay), day, futex,
        futex / day, day * 1e9 / static_cast<double>(kestrel::handOversPerDay),
        futex * 1e9 / static_cast<double>(kestrel::handOversPerDay));
  }
  int seeds = 200;
  if (const char* text = std::getenv("KESTREL_BENCH_SOAK_SEEDS")) seeds = std::atoi(text);
  if (seeds > 0) {
    // The fastest of five runs, as for the figures above: a busy machine only slows a run.
    double soak = -1;
    for (int run = 0; run < 5; ++run) {
      const double seconds = kestrel::SoakCpuSeconds(seeds);
      if (seconds < 0) {
        soak = -1;
        break;
      }
      if (soak < 0 || seconds < soak) soak = seconds;
    }
    if (soak < 0)
      std::printf("watcher soak: could not run %s\n", KESTREL_SOAK_TEST);
    else
      std::printf(
          "watcher soak: %d seeds in %.2f s of CPU: %.1f seeds per second of CPU (goal: 120, "
          "20x the 6 per second of the kernel whose threads were OS threads) %s\n",
          seeds, soak, seeds / soak, seeds / soak >= 120.0 ? "met" : "NOT met");
  }
  benchmark::Shutdown();
  return 0;
}
