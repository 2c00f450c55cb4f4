/*
 * Records the content word found in a cluster that a move filled, and later compares it with what
 * the volume holds. The volume's listener writes the map; StillHeld reads it against the files'
 * extents.
 */
#include "tools/cluster_map/moved_clusters.h"

#include <algorithm>
#include <string>

#include "platform/sim/storage/filesystem.h"

namespace kestrel::cluster_map {

MovedClusters::MovedClusters(sim::SimVolume& volume)
    : received_(std::make_shared<std::map<int64_t, uint64_t>>()) {
  // The lambda holds its own shared pointer, so the map lives on when this object goes first.
  volume.AddMoveListener([received = received_, &volume](int64_t lcn, int64_t count) {
    for (int64_t i = lcn; i < lcn + count; ++i) (*received)[i] = volume.ContentAt(i);
  });
}

int64_t MovedClusters::ReceivedCount() const { return static_cast<int64_t>(received_->size()); }

std::vector<int64_t> MovedClusters::StillHeld(const sim::SimVolume& volume) const {
  std::vector<int64_t> held;
  if (received_->empty()) return held;
  for (const std::string& path : volume.Files())
    for (const sim::Extent& extent : volume.Extents(path)) {
      if (extent.lcn < 0) continue;
      // Visits only recorded clusters, not the whole extent.
      auto it = received_->lower_bound(extent.lcn);
      for (; it != received_->end() && it->first < extent.lcn + extent.length; ++it)
        if (volume.ContentAt(it->first) == it->second) held.push_back(it->first);
    }
  std::sort(held.begin(), held.end());
  return held;
}

}  // namespace kestrel::cluster_map
