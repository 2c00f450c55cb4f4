// The disk idle monitor's parts: the arithmetic and decisions on plain numbers, and the two
// samplers that read a physical disk's idle time from its performance counters.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wmi.h"

namespace kestrel {

// --- Decisions on plain numbers.

// The share of idle time, in percent, from the growth of the raw idle-time counter against
// the growth of its time base between two samples, in 32-bit arithmetic that wraps as the
// counters do. A base that did not grow measures no time at all: the result is then 0
// ("not idle"), so that such a sample can never let the worker run on a busy disk.
uint32_t RawIdlePercentage(uint32_t value, uint32_t previousValue, uint32_t baseValue,
                           uint32_t previousBase);

// A formatted percentage as a 32-bit number: a 64-bit reading beyond what 32 bits hold
// counts as the largest they do.
uint32_t FormattedPercentage(uint64_t reading);

// Whether a disk idle `percentIdle` percent of the time counts as idle.
bool IsIdle(uint32_t percentIdle);

// How long the monitor waits before it measures again: the busier the disk, the longer.
uint32_t PauseMilliseconds(uint32_t percentIdle);

// Whether a sample is worth a debug message: a read that worked, a disk not wholly busy,
// and not two idle readings in a row.
bool ShouldReportIdle(bool readSucceeded, uint32_t previousResult, uint32_t percentIdle);

// --- Samplers. A measurement cycle builds one, calls AddToRefresher, then Sample twice.

// Reads the percentage the formatted counter class has already computed.
class FormattedIdleSampler {
 public:
  // Takes a reference of its own on each interface.
  FormattedIdleSampler(os::WbemRefresher* refresher, os::WbemServices* services,
                       os::WbemConfigureRefresher* configureRefresher,
                       const std::string& diskInstanceName);
  FormattedIdleSampler(const FormattedIdleSampler&) = delete;
  FormattedIdleSampler& operator=(const FormattedIdleSampler&) = delete;

  // In the virtual table the three operations come first, in this order, and the
  // destructor after them.

  // The object path up to the instance name, opening quote included.
  virtual std::u16string ObjectPathPrefix();
  // Adds the disk's object to the refresher; the object access with a reference for the
  // caller, or null.
  virtual os::WbemObjectAccess* AddToRefresher();
  // Refreshes and returns the disk's idle time in percent.
  virtual uint32_t Sample();
  virtual ~FormattedIdleSampler();

  static constexpr size_t kMessageBufferSize = 1024;

 protected:
  // Formats a debug message into the message buffer (cut to fit) and writes it.
  template <typename... Args>
  void Report(std::string_view format, const Args&... args);
  void ReportIdle(uint32_t percentIdle);
  // Reads a property with the read its type calls for: a 32-bit read for a 32-bit
  // property, a 64-bit read for a 64-bit one. False, leaving `into` alone, when it fails.
  bool Read(int32_t handle, int32_t type, uint64_t& into);

  os::ComPtr<os::WbemRefresher> refresher_;
  os::ComPtr<os::WbemConfigureRefresher> configureRefresher_;
  os::ComPtr<os::WbemServices> services_;
  os::ComPtr<os::WbemObjectAccess> objectAccess_;
  std::string diskInstanceName_;
  char messageBuffer_[kMessageBufferSize] = {};
  int32_t idleTimeHandle_ = 0;
  uint32_t value_ = 0;
  uint32_t previousResult_ = 0;
  // The type GetPropertyHandle reports for "PercentIdleTime": which read fits it.
  int32_t propertyType_ = 0;
};

// Computes the percentage from the raw idle-time counter and its time base.
class RawIdleSampler : public FormattedIdleSampler {
 public:
  using FormattedIdleSampler::FormattedIdleSampler;

  std::u16string ObjectPathPrefix() override;
  os::WbemObjectAccess* AddToRefresher() override;
  uint32_t Sample() override;

 private:
  int32_t baseHandle_ = 0;
  int32_t baseType_ = 0;
  uint32_t baseValue_ = 0;
  uint32_t previousBase_ = 0;
  uint32_t previousValue_ = 0;
};

}  // namespace kestrel
