// The drive-values thread's measurement: the drive's free clusters outside the MFT zone.
#pragma once

#include <cstdint>
#include <functional>

namespace kestrel {

class Volume;

// Milliseconds between two measurements, and between two while no free cluster is found.
constexpr uint32_t kDriveValuesInterval = 300000;
constexpr uint32_t kDriveValuesRetry = 1000;

// A search for the lowest free run that starts after `after`: its first cluster and (in
// `runLength`) its full length, or 0 when there is none.
using FreeRunSearch = std::function<int64_t(int64_t after, uint32_t& runLength)>;

// Adds up the free runs the search finds, each once: the first search starts after
// cluster 0, each further one after the end of the run before. The figure is 64 bits wide,
// so every volume's count fits.
int64_t SumFreeRuns(const FreeRunSearch& search);
// The figure for a sum of run lengths.
int64_t FreeClusterFigure(uint64_t sum);

// The free clusters of the volume's cluster bitmap, whose view counts the MFT zone as in
// use, as SumFreeRuns over the volume's FindFreeRun adds them up; 0 when the bitmap cannot
// be read.
int64_t CountFreeClusters(Volume& volume);

}  // namespace kestrel
