// The simulated drives, volumes and files.
#pragma once

namespace kestrel::sim {

class Machine;

class FileSystem {
 public:
  explicit FileSystem(Machine& machine) : machine_(machine) {}

 private:
  [[maybe_unused]] Machine& machine_;
};

}  // namespace kestrel::sim
