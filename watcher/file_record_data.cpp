// A queued file's layout, read once from the engine.
#include "defrag/volume.h"
#include "platform/trace.h"
#include "watcher/file_record.h"

namespace kestrel {

bool FileRecord::GetData(Volume* volume) {
  try {
    if (volume == nullptr) return false;
    if (fragmentCount != 0) return true;
    // Widened with the sign, so the engine's error codes stay negative counts.
    fragmentCount = volume->GetFragmentCount(path);
    bool hasVirtualRuns = false;
    clusterLength = volume->GetClusterLength(path, hasVirtualRuns, firstLcn);
    // Gone, empty or unreadable; -1 (busy) is kept and tried later.
    if (clusterLength == 0 || clusterLength < -1) return false;
    allocatedClusters = hasVirtualRuns
                            ? volume->GetAllocatedClusters(path, hasVirtualRuns, firstLcn)
                            : clusterLength;
    return true;
  } catch (...) {
    DebugTrace("Caught exception in Watcher::GetData");
    return true;
  }
}

}  // namespace kestrel
