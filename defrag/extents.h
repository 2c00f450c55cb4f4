// How a file lies on its volume: the engine's summary record and its fragments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

class Volume;

// One file as the strategies and the worker see it. The count fields carry the engine's
// result codes (-1 busy, -2 unusable) when a query failed.
struct FileInfo {
  std::string path;
  int64_t firstLcn = 0;  // 0: no allocated cluster
  int32_t clusterLength = 0;
  int32_t fragmentCount = 0;
  int32_t allocatedClusters = 0;
  bool hasVirtualRuns = false;
};

// One fragment of a file. Virtual runs that follow a fragment belong to its span, so the
// spans of consecutive fragments tile the file's VCN range.
class ClusterRun {
 public:
  virtual ~ClusterRun() = default;

  int64_t startVcn = 0;
  int64_t allocatedLength = 0;  // clusters on disk
  int64_t vcnSpan = 0;          // VCNs up to the next fragment (or the file's end)
  int64_t startLcn = 0;
};

// A file's fragments in VCN order.
using RunList = std::vector<ClusterRun>;

// Fills `info` for `path`; false when there is nothing to work on (empty, resident, or
// unreadable file).
bool RefreshFileInfo(Volume* volume, const std::string& path, FileInfo& info);

}  // namespace kestrel
