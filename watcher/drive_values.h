// The drive-values thread's measurement: the drive's free clusters outside the MFT zone.
#pragma once

#include <cstdint>

namespace kestrel {

class Volume;

// Milliseconds between two measurements, and between two while no free cluster is found.
constexpr uint32_t kDriveValuesInterval = 300000;
constexpr uint32_t kDriveValuesRetry = 1000;

// Adds up every free run of the volume's cluster bitmap outside the MFT zone; 0 when the
// bitmap cannot be read. At most INT32_MAX.
int32_t CountFreeClusters(Volume& volume);

}  // namespace kestrel
