// The storage property query and the volume's own name, through the real calls.
#include "platform/storage.h"

#include <cstddef>

#include "platform/win32/windows_api.h"
// After windows.h, which it builds on.
#include <winioctl.h>

namespace kestrel::os {
namespace {

// Sends control requests to a device and asks for a volume's unique name, with the platform
// layer's own copies of the system's constants and records. DeviceIoControl takes its buffers as
// untyped memory, so these compile-time checks are what ties the copies to the system's layout.
static_assert(kIoctlStorageQueryProperty == IOCTL_STORAGE_QUERY_PROPERTY);
static_assert(kStorageDeviceSeekPenaltyProperty == StorageDeviceSeekPenaltyProperty);
static_assert(kPropertyStandardQuery == PropertyStandardQuery);
static_assert(sizeof(StoragePropertyQuery) == sizeof(STORAGE_PROPERTY_QUERY));
static_assert(offsetof(StoragePropertyQuery, QueryType) ==
              offsetof(STORAGE_PROPERTY_QUERY, QueryType));
static_assert(sizeof(DeviceSeekPenaltyDescriptor) == sizeof(DEVICE_SEEK_PENALTY_DESCRIPTOR));
static_assert(offsetof(DeviceSeekPenaltyDescriptor, IncursSeekPenalty) ==
              offsetof(DEVICE_SEEK_PENALTY_DESCRIPTOR, IncursSeekPenalty));
static_assert(kErrorInvalidFunction == ERROR_INVALID_FUNCTION);
static_assert(kErrorNotSupported == ERROR_NOT_SUPPORTED);
static_assert(kErrorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER);
static_assert(kErrorFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE);

}  // namespace

bool DeviceIoControl(Handle device, uint32_t ioControlCode, void* input, uint32_t inputSize,
                     void* output, uint32_t outputSize, uint32_t* bytesReturned) {
  DWORD returned = 0;
  // With no OVERLAPPED record the system requires somewhere to put the byte count, so a local
  // always receives it and the caller's pointer may be null.
  const BOOL done = ::DeviceIoControl(device, ioControlCode, input, inputSize, output, outputSize,
                                      &returned, nullptr);
  if (bytesReturned) *bytesReturned = returned;
  return done != FALSE;
}

bool GetVolumeNameForVolumeMountPointA(const char* mountPoint, char* volumeName, uint32_t size) {
  // The mount point must end in a backslash, as in "C:\"; size counts characters including the
  // terminating null.
  return ::GetVolumeNameForVolumeMountPointA(mountPoint, volumeName, size) != FALSE;
}

}  // namespace kestrel::os
