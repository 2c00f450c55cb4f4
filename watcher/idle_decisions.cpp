// The idle monitor's arithmetic and decisions, on plain numbers.
#include "watcher/idle_monitor.h"

namespace kestrel {

uint32_t RawIdlePercentage(uint32_t value, uint32_t previousValue, uint32_t baseValue,
                           uint32_t previousBase) {
  // Unsigned arithmetic wraps exactly as the 32-bit counter readings do.
  const uint32_t elapsed = baseValue - previousBase;
  if (elapsed == 0) return 0;
  return (100u * value - 100u * previousValue) / elapsed;
}

uint32_t FormattedPercentage(uint64_t reading) {
  return reading > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(reading);
}

bool IsIdle(uint32_t percentIdle) { return percentIdle > 95; }

uint32_t PauseMilliseconds(uint32_t percentIdle) {
  if (percentIdle >= 100) return 1000;
  return (5 - percentIdle / 20) * 1000;
}

bool ShouldReportIdle(bool readSucceeded, uint32_t previousResult, uint32_t percentIdle) {
  return readSucceeded && percentIdle != 0 && !(previousResult > 95 && percentIdle > 95);
}

}  // namespace kestrel
