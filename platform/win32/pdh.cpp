// Performance Data Helper.
#include "platform/pdh.h"

#include "platform/win32/windows_api.h"
// After windows.h, which it builds on.
#include <pdh.h>
#include <pdhmsg.h>

namespace kestrel::os {
namespace {

static_assert(kPdhSuccess == ERROR_SUCCESS);
static_assert(kPdhMoreData == static_cast<PdhStatus>(PDH_MORE_DATA));
static_assert(kPdhCstatusNoObject == static_cast<PdhStatus>(PDH_CSTATUS_NO_OBJECT));
static_assert(kPdhInsufficientBuffer == static_cast<PdhStatus>(PDH_INSUFFICIENT_BUFFER));
static_assert(kPdhMaxCounterName == PDH_MAX_COUNTER_NAME);
static_assert(kPdhInvalidArgument == static_cast<PdhStatus>(PDH_INVALID_ARGUMENT));
static_assert(kPdhNotImplemented == static_cast<PdhStatus>(PDH_NOT_IMPLEMENTED));
static_assert(kPerfDetailWizard == PERF_DETAIL_WIZARD);
static_assert(sizeof(PdhStatus) == sizeof(PDH_STATUS));

// The lengths travel as DWORDs; a null length pointer stays null.
class Length {
 public:
  explicit Length(uint32_t* ours) : ours_(ours), value_(ours ? *ours : 0) {}
  ~Length() {
    if (ours_ != nullptr) *ours_ = value_;
  }
  Length(const Length&) = delete;
  Length& operator=(const Length&) = delete;
  DWORD* get() { return ours_ != nullptr ? &value_ : nullptr; }

 private:
  uint32_t* ours_;
  DWORD value_;
};

// Wine 8's pdh.dll exports PdhEnumObjectsA as a stub that raises an exception and ends the
// process. Under Wine the call is not made and answers what Wine answers for the other
// enumeration, PDH_NOT_IMPLEMENTED.
bool RunningUnderWine() {
  HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

PdhStatus PdhEnumObjectsA(const char* dataSource, const char* machineName, char* objectList,
                          uint32_t* bufferLength, uint32_t detailLevel, bool refresh) {
  static const bool stubbed = RunningUnderWine();
  if (stubbed) return kPdhNotImplemented;
  Length length(bufferLength);
  return ::PdhEnumObjectsA(dataSource, machineName, objectList, length.get(), detailLevel, refresh);
}

PdhStatus PdhEnumObjectItemsA(const char* dataSource, const char* machineName,
                              const char* objectName, char* counterList,
                              uint32_t* counterListLength, char* instanceList,
                              uint32_t* instanceListLength, uint32_t detailLevel, uint32_t flags) {
  Length counters(counterListLength);
  Length instances(instanceListLength);
  return ::PdhEnumObjectItemsA(dataSource, machineName, objectName, counterList, counters.get(),
                               instanceList, instances.get(), detailLevel, flags);
}

PdhStatus PdhLookupPerfNameByIndexA(const char* machineName, uint32_t nameIndex, char* nameBuffer,
                                    uint32_t* nameBufferSize) {
  Length length(nameBufferSize);
  return ::PdhLookupPerfNameByIndexA(machineName, nameIndex, nameBuffer, length.get());
}

}  // namespace kestrel::os
