#include "cli/free_space.h"

#include "defrag/volume.h"

namespace kestrel::cli {

FreeSpaceReport MeasureFreeSpace(Volume& volume) {
  FreeSpaceReport report;
  volume.ReadBitmap();
  report.totalClusters = volume.totalClusters();
  report.bytesPerCluster = volume.ntfsData.BytesPerCluster;
  report.mftZoneStart = volume.ntfsData.MftZoneStart;
  report.mftZoneEnd = volume.ntfsData.MftZoneEnd;
  for (uint64_t from = 1; report.histogram.size() < 9; from *= 16)
    report.histogram.push_back({from, report.histogram.size() == 8 ? UINT64_MAX : from * 16 - 1});
  // Each search starts at the cluster after the run before, so a run split at the
  // longest length a search reports is counted whole, in pieces.
  int64_t after = 0;
  for (;;) {
    uint32_t length = 0;
    const int64_t lcn = volume.FindFreeRun(after, 0, length, 0);
    if (lcn == 0 || length == 0) break;
    ++report.freeRuns;
    report.freeClusters += length;
    for (FreeSpaceReport::Bucket& bucket : report.histogram) {
      if (length <= bucket.toClusters) {
        ++bucket.runs;
        bucket.clusters += length;
        break;
      }
    }
    after = lcn + length - 1;
  }
  uint32_t largest = 0;
  report.largestRunLcn = volume.FindBiggestFreeSpace(largest);
  report.largestRunClusters = largest;
  return report;
}

}  // namespace kestrel::cli
