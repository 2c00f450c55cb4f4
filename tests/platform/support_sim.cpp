// The platform tests' folder on the simulated machine: C:\kestrel-test\ on a C: volume that
// is added when the machine has none.
#include "platform/sim/machine.h"
#include "platform/sim/storage/filesystem.h"
#include "tests/platform/support.h"

namespace kestrel::test_support {
namespace {

// Keeps the platform tests' files on the simulated machine's C: volume. The file helpers reach it
// through one function that adds the volume and folder as needed, so they can be called in any
// order. The volume takes paths relative to the drive, while the tests get full ones.
constexpr char kFolder[] = "kestrel-test";

sim::SimVolume& TestVolume() {
  sim::FileSystem& fs = sim::Machine::Current().fileSystem();
  sim::SimVolume* volume = fs.Volume('C');
  if (!volume) volume = &fs.AddVolume({.letter = 'C', .totalClusters = 1 << 16});
  volume->CreateDirectory(kFolder);
  return *volume;
}

}  // namespace

std::string TestRoot() {
  TestVolume();
  return std::string("C:\\") + kFolder + "\\";
}

std::string CreateTestFile(const std::string& name, uint32_t bytes) {
  sim::SimVolume& volume = TestVolume();
  std::string relative = std::string(kFolder) + "\\" + name;
  // Rounds up to whole clusters: with 4096-byte clusters, 8192 bytes take 2 and 8193 take 3. Only
  // 0 bytes give 0, which makes a resident file.
  int64_t clusters =
      (int64_t{bytes} + volume.config().bytesPerCluster - 1) / volume.config().bytesPerCluster;
  if (volume.Exists(relative)) volume.DeleteFile(relative);
  if (clusters == 0)
    volume.CreateResidentFile(relative);
  else
    volume.WriteFile(relative, clusters);
  return TestRoot() + name;
}

void RemoveTestFile(const std::string& name) {
  sim::SimVolume& volume = TestVolume();
  std::string relative = std::string(kFolder) + "\\" + name;
  if (volume.Exists(relative)) volume.DeleteFile(relative);
}

bool RunsUnderWine() { return false; }

}  // namespace kestrel::test_support
