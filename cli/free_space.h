// How a drive's free space lies: the figures and the spread of free-run sizes.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel {
class Volume;
}

namespace kestrel::cli {

struct FreeSpaceReport {
  int64_t totalClusters = 0;
  uint32_t bytesPerCluster = 0;
  int64_t mftZoneStart = 0;
  int64_t mftZoneEnd = 0;
  uint64_t freeClusters = 0;  // outside the MFT zone
  uint64_t freeRuns = 0;
  int64_t largestRunLcn = 0;
  uint64_t largestRunClusters = 0;
  // Free runs by length: bucket i holds runs of 16^i up to 16^(i+1) - 1 clusters.
  struct Bucket {
    uint64_t fromClusters;
    uint64_t toClusters;
    uint64_t runs = 0;
    uint64_t clusters = 0;
  };
  std::vector<Bucket> histogram;
};

// Walks the volume's free runs outside the MFT zone, lowest first.
FreeSpaceReport MeasureFreeSpace(Volume& volume);

}  // namespace kestrel::cli
