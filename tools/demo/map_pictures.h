// The cluster maps a demonstration writes: each drive at its start and at its end, listed
// with the legend once the demonstration's figures are out.
#pragma once

#include <string>
#include <vector>

namespace kestrel::sim {
class SimVolume;
}
namespace kestrel::cluster_map {
class MovedClusters;
}

namespace kestrel::demo {

class MapPictures {
 public:
  // Files are named <folder>/<prefix>-<drive letter>-<moment>.png.
  MapPictures(std::string folder, std::string prefix);

  // `moved` may be null (nothing moved yet).
  void Write(const sim::SimVolume& volume, const cluster_map::MovedClusters* moved,
             const std::string& moment);
  // Prints the files written and the legend, or why a file is missing; true when every
  // picture was written.
  bool Print() const;

 private:
  std::string folder_, prefix_;
  std::vector<std::string> lines_;
  bool failed_ = false;
};

}  // namespace kestrel::demo
