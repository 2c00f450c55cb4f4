// The seeds a property test runs: 1000 by default, KESTREL_PROPERTY_SEEDS=N runs N,
// KESTREL_PROPERTY_SEED=S replays one. A seed whose run finds problems fails the test with
// them and how to replay it; the run stops after five such seeds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestrel::testing {

inline uint64_t EnvironmentNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// `run(seed)` returns the problems the seed's run found, empty when there were none.
template <typename Run>
void RunPropertySeeds(Run run) {
  std::vector<uint64_t> seeds;
  if (const uint64_t one = EnvironmentNumber("KESTREL_PROPERTY_SEED", 0)) {
    seeds.push_back(one);
  } else {
    const uint64_t count = EnvironmentNumber("KESTREL_PROPERTY_SEEDS", 1000);
    for (uint64_t seed = 1; seed <= count; ++seed) seeds.push_back(seed);
  }
  int failures = 0;
  for (uint64_t seed : seeds) {
    const std::string problems = run(seed);
    if (problems.empty()) continue;
    ADD_FAILURE() << "seed " << seed << " (replay with KESTREL_PROPERTY_SEED=" << seed << "):\n"
                  << problems;
    if (++failures == 5) break;
  }
}

}  // namespace kestrel::testing
