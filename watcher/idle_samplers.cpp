// The two ways of reading a physical disk's idle time: the percentage the formatted
// counter class computes, or the raw idle-time counter against its time base.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/diagnostics.h"
#include "platform/format.h"
#include "platform/trace.h"
#include "watcher/idle_monitor.h"

namespace kestrel {

FormattedIdleSampler::FormattedIdleSampler(os::WbemRefresher* refresher, os::WbemServices* services,
                                           os::WbemConfigureRefresher* configureRefresher,
                                           const std::string& diskInstanceName)
    : refresher_(os::ComPtr<os::WbemRefresher>::Share(refresher)),
      configureRefresher_(os::ComPtr<os::WbemConfigureRefresher>::Share(configureRefresher)),
      services_(os::ComPtr<os::WbemServices>::Share(services)),
      diskInstanceName_(diskInstanceName) {}

FormattedIdleSampler::~FormattedIdleSampler() = default;

// The buffer has a fixed size and an instance name does not: a longer message is cut
// rather than written past the buffer's end.
template <typename... Args>
void FormattedIdleSampler::Report(std::string_view format, const Args&... args) {
  const std::string text = Format(format, args...);
  const size_t length = std::min(text.size(), kMessageBufferSize - 1);
  std::memcpy(messageBuffer_, text.data(), length);
  messageBuffer_[length] = '\0';
  os::OutputDebugStringA(messageBuffer_);
}

bool FormattedIdleSampler::Read(int32_t handle, int32_t type, uint64_t& into) {
  // Through a copy: a failed read must leave the field as it was, whatever the call
  // wrote meanwhile.
  if (type == os::kCimUint64 || type == os::kCimSint64) {
    uint64_t read = 0;
    if (os::Failed(objectAccess_->ReadQWORD(handle, &read))) return false;
    into = read;
  } else {
    uint32_t read = 0;
    if (os::Failed(objectAccess_->ReadDWORD(handle, &read))) return false;
    into = read;
  }
  return true;
}

void FormattedIdleSampler::ReportIdle(uint32_t percentIdle) {
  Report("Disk %s is %lu percent idle\n", diskInstanceName_, percentIdle);
}

std::u16string FormattedIdleSampler::ObjectPathPrefix() {
  return u"Win32_PerfFormattedData_PerfDisk_PhysicalDisk.Name=\"";
}

os::WbemObjectAccess* FormattedIdleSampler::AddToRefresher() {
  // The instance name goes in as it is, without escaping.
  const std::u16string path = ObjectPathPrefix() + os::AnsiToWide(diskInstanceName_) + u"\"";
  os::ComPtr<os::WbemClassObject> refreshable;
  int32_t objectId = 0;  // the refresher's id for the object; not needed afterwards
  const os::HResult result = configureRefresher_->AddObjectByPath(
      services_.get(), path.c_str(), 0, nullptr, refreshable.Out(), &objectId);
  if (os::Failed(result)) {
    Report("Could not add object. Error code: 0x%x\n", static_cast<uint32_t>(result));
    return nullptr;
  }
  if (!refreshable) {
    StdoutTrace("Did not retrieve the object\n");
    Report("Did not retrieve the named object %s. Error code: 0x%x\n", os::WideToAnsi(path),
           static_cast<uint32_t>(result));
    return nullptr;
  }
  refreshable->QueryInterface(os::InterfaceId::WbemObjectAccess, objectAccess_.OutVoid());
  // An object without object access cannot be read: treat it as not retrieved.
  if (!objectAccess_) return nullptr;
  objectAccess_->GetPropertyHandle(u"PercentIdleTime", &propertyType_, &idleTimeHandle_);
  return os::ComPtr<os::WbemObjectAccess>::Share(objectAccess_.get()).Detach();
}

uint32_t FormattedIdleSampler::Sample() {
  refresher_->Refresh(0);
  // A failed read leaves the previous value, which is what is returned then.
  uint64_t reading = 0;
  const bool readSucceeded = Read(idleTimeHandle_, propertyType_, reading);
  if (readSucceeded) value_ = FormattedPercentage(reading);
  if (ShouldReportIdle(readSucceeded, previousResult_, value_)) ReportIdle(value_);
  previousResult_ = value_;
  return value_;
}

std::u16string RawIdleSampler::ObjectPathPrefix() {
  return u"Win32_PerfRawData_PerfDisk_PhysicalDisk.Name=\"";
}

os::WbemObjectAccess* RawIdleSampler::AddToRefresher() {
  if (os::WbemObjectAccess* added = FormattedIdleSampler::AddToRefresher()) added->Release();
  if (!objectAccess_) return nullptr;
  const os::HResult result =
      objectAccess_->GetPropertyHandle(u"PercentIdleTime_Base", &baseType_, &baseHandle_);
  if (os::Failed(result))
    Report("Could not get percentIdleTime BASE - Error = 0x%x\n", static_cast<uint32_t>(result));
  return os::ComPtr<os::WbemObjectAccess>::Share(objectAccess_.get()).Detach();
}

uint32_t RawIdleSampler::Sample() {
  refresher_->Refresh(0);
  // A disk whose idle time cannot be read counts as wholly idle.
  uint32_t result = 100;
  // Of 64-bit counters only the low 32 bits are kept: the percentage is taken from their
  // growth, which the 32-bit arithmetic gets right across a wrap.
  uint64_t reading = 0;
  if (Read(idleTimeHandle_, propertyType_, reading)) {
    value_ = static_cast<uint32_t>(reading);
    // A failed base read leaves the previous base value in place.
    const bool baseRead = Read(baseHandle_, baseType_, reading);
    if (baseRead) baseValue_ = static_cast<uint32_t>(reading);
    result = RawIdlePercentage(value_, previousValue_, baseValue_, previousBase_);
    if (ShouldReportIdle(baseRead, previousResult_, result)) ReportIdle(result);
  }
  previousValue_ = value_;
  previousBase_ = baseValue_;
  previousResult_ = result;
  return result;
}

}  // namespace kestrel
