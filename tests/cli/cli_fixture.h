// A fresh simulated workstation with an NTFS drive D:, and the console program run on it as
// a person types a command: a simulated process whose report and exit code the test reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::testing {

struct CliRun {
  uint32_t exitCode = 0;
  std::string report;
  nlohmann::json Json() const { return nlohmann::json::parse(report); }
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;

  sim::Machine& machine() { return sim::Machine::Current(); }
  sim::SimVolume& d() { return *d_; }

  // Runs "kestrel-cli ARGUMENTS" to its end.
  CliRun Run(const std::string& arguments);

  // A plain (or compressed or sparse) file of consecutive pieces {lcn, length}; a piece at
  // LCN -1 holds no clusters.
  void MakeFile(const std::string& path, const std::vector<std::pair<int64_t, int64_t>>& pieces,
                sim::FileKind kind = sim::FileKind::Plain);
  // Fills D: with another program's clusters but for these runs {lcn, length}.
  void LeaveFree(const std::vector<std::pair<int64_t, int64_t>>& runs);
  // Every file's content, to compare after a command.
  std::vector<std::pair<std::string, sim::FileContent>> Contents() const;

 private:
  sim::SimVolume* d_ = nullptr;
};

}  // namespace kestrel::testing
