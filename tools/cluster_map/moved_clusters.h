// Where the moves on one simulated volume put data, so that a cluster map can show the
// clusters that still hold what was moved there.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kestrel::sim {
class SimVolume;
}

namespace kestrel::cluster_map {

class MovedClusters {
 public:
  // Listens to the volume's moves from now on. The record may go before the volume does.
  explicit MovedClusters(sim::SimVolume& volume);

  // Clusters that received data from a move, whatever became of them since.
  int64_t ReceivedCount() const;
  // The clusters, lowest first, that hold moved data now: in use by a file and with the
  // content word the move left there. A file written over a freed target later gets fresh
  // words, so its clusters no longer count. (Without content words a target counts as long
  // as a file holds it.)
  std::vector<int64_t> StillHeld(const sim::SimVolume& volume) const;

 private:
  // Target cluster -> the content word it received; shared with the volume's listener.
  std::shared_ptr<std::map<int64_t, uint64_t>> received_;
};

}  // namespace kestrel::cluster_map
