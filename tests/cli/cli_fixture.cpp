/*
 * Lays out a simulated drive D: and runs the console program against it in a simulated process.
 * SetUp resets the machine and keeps the volume in d_, which the layout helpers use, so a derived
 * SetUp calls it first. LeaveFree takes whatever is unused at that moment, so files are laid out
 * before it.
 */
#include "tests/cli/cli_fixture.h"

#include "cli/cli_main.h"
#include "platform/files.h"
#include "platform/sim/process/process.h"

namespace kestrel::testing {

void CliTest::SetUp() {
  sim::Machine::Reset(1);
  d_ = &machine().fileSystem().AddVolume(
      {.letter = 'D', .totalClusters = 4096, .mftZoneStart = 100, .mftZoneEnd = 299});
}

CliRun CliTest::Run(const std::string& arguments) {
  sim::ProgramOptions options;
  options.modulePath = "C:\\Program Files\\Kestrel\\kestrel-cli.exe";
  options.arguments = arguments;
  const os::Handle process = sim::StartProcess(
      [](os::Handle, const char* args, int) { return cli::CliMain(args); }, options);
  CliRun run;
  run.exitCode = sim::WaitForExit(process);
  run.report = sim::StateOf(process).standardOutput;
  os::CloseHandle(process);
  return run;
}

void CliTest::MakeFile(const std::string& path,
                       const std::vector<std::pair<int64_t, int64_t>>& pieces, sim::FileKind kind) {
  std::vector<sim::Extent> extents;
  int64_t vcn = 0;
  // The VCN is the running sum of the lengths, holes included: {2800, 12}, {-1, 4}, {2900, 16}
  // start at VCNs 0, 12 and 16.
  for (const auto& [lcn, length] : pieces) {
    extents.push_back({vcn, length, lcn});
    vcn += length;
  }
  d_->CreateFileWithExtents(path, extents, kind);
}

void CliTest::LeaveFree(const std::vector<std::pair<int64_t, int64_t>>& runs) {
  for (int64_t lcn = d_->config().reservedAtStart; lcn < d_->totalClusters(); ++lcn)
    if (!d_->IsInUse(lcn)) d_->AllocateClusters(lcn, 1);
  // These runs are given back without a look at who holds them, so they must not overlap a file's
  // clusters.
  for (const auto& [lcn, length] : runs) d_->FreeClusters(lcn, length);
}

std::vector<std::pair<std::string, sim::FileContent>> CliTest::Contents() const {
  std::vector<std::pair<std::string, sim::FileContent>> contents;
  for (const std::string& path : d_->Files()) contents.emplace_back(path, d_->Content(path));
  return contents;
}

}  // namespace kestrel::testing
