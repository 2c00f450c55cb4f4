// The cluster maps a demonstration writes: each drive at its start and at its end, listed
// once the demonstration's figures are out.
#pragma once

#include <functional>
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
  // Files are named <folder>/<prefix>-<drive letter>-<moment>.png. `clock`, when given,
  // says the simulated time of day for the pictures' titles ("08:00").
  MapPictures(std::string folder, std::string prefix, std::string occasion,
              std::function<std::string()> clock = {});

  // `moment` is "start" or "end"; `moved` may be null (nothing moved yet). The title says
  // "at the <moment> of <occasion>", or `when` ("when plugged in") if given.
  void Write(const sim::SimVolume& volume, const cluster_map::MovedClusters* moved,
             const std::string& moment, const std::string& when = {});
  // Prints the files written, or why a file is missing; true when every picture was
  // written.
  bool Print() const;

 private:
  std::string folder_, prefix_, occasion_;
  std::function<std::string()> clock_;
  std::vector<std::string> lines_;
  bool failed_ = false;
};

}  // namespace kestrel::demo
