// The simulated workstation. There is one per process, as there is one operating system;
// each test builds a fresh one with Machine::Reset.
//
// The machine keeps one address for the life of the process: Reset tears the old one down
// and builds the new one in the same place, so a Machine& or Machine* kept anywhere (a
// fixture, a volume, a test that resets again) always means the current machine and never
// dangles. What belongs to one machine (its kernel objects, volumes, disks, threads, the
// registry, the processes and the desktop) goes with it; the sanitizer build catches any
// use of those after a reset.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kestrel::sim {

class Kernel;
class FileSystem;
class PhysicalDisks;
class Registry;
class ProcessTable;
class Desktop;

// Orders names without regard to ASCII letter case, as Windows does for environment
// variables and file names.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
// Hashes and compares names the same way, for tables that look names up without ordering.
struct CaseInsensitiveHash {
  size_t operator()(const std::string& name) const;
};
struct CaseInsensitiveEqual {
  bool operator()(const std::string& a, const std::string& b) const;
};

class Machine {
 public:
  // Replaces the process-wide machine with a fresh one and returns it.
  static Machine& Reset(uint64_t seed = 1);
  // The current machine (one is built on first use). Every platform call asks for it.
  static Machine& Current() { return current_ != nullptr ? *current_ : NotCurrent(); }

  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Kernel& kernel() { return *kernel_; }
  FileSystem& fileSystem() { return *fileSystem_; }
  // The physical disks behind the drives and their performance counters (built on first use).
  PhysicalDisks& physicalDisks();
  // The current user's registry hive, the processes and the desktop (built on first use).
  Registry& registry();
  ProcessTable& processes();
  Desktop& desktop();
  uint64_t seed() const { return seed_; }

  // What each diagnostics channel has received since the machine was built.
  std::string debugOutput;
  std::string standardOutput;

  std::map<std::string, std::string, CaseInsensitiveLess> environment;

  // Whether ntdll.dll exports NtFsControlFile.
  bool exportsNtFsControlFile = true;
  // Whether the user may open volume devices.
  bool administrator = true;
  // Seconds since 1970 at which the simulated clock started.
  int64_t bootTime = 1167609600;  // 2007-01-01 00:00:00 UTC

 private:
  explicit Machine(uint64_t seed);
  ~Machine();
  // Builds the first machine, or stops the run when the machine is being taken apart.
  static Machine& NotCurrent();
  // The machine in its fixed place while it is built; null before the first and during a reset.
  static Machine* current_;
  uint64_t seed_;
  std::unique_ptr<Kernel> kernel_;
  std::unique_ptr<FileSystem> fileSystem_;
  std::shared_ptr<PhysicalDisks> physicalDisks_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<ProcessTable> processes_;
  std::unique_ptr<Desktop> desktop_;
};

}  // namespace kestrel::sim
