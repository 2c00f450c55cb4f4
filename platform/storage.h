// What a volume's disk says about itself, and the volume's own name: the storage property
// query, the file-system redirection of 32-bit programs on 64-bit Windows, and the
// volume's "\\?\Volume{GUID}\" name.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

// IOCTL_STORAGE_QUERY_PROPERTY, issued on a volume device opened without data access.
constexpr uint32_t kIoctlStorageQueryProperty = 0x2D1400;
constexpr uint32_t kStorageDeviceSeekPenaltyProperty = 7;  // Windows 7 on
constexpr uint32_t kPropertyStandardQuery = 0;

// STORAGE_PROPERTY_QUERY.
struct StoragePropertyQuery {
  uint32_t PropertyId;
  uint32_t QueryType;
  uint8_t AdditionalParameters[1];
};
static_assert(sizeof(StoragePropertyQuery) == 12);

// DEVICE_SEEK_PENALTY_DESCRIPTOR.
struct DeviceSeekPenaltyDescriptor {
  uint32_t Version;
  uint32_t Size;
  uint8_t IncursSeekPenalty;
};
static_assert(sizeof(DeviceSeekPenaltyDescriptor) == 12);

constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorFilenameExcedRange = 206;

// DeviceIoControl without an OVERLAPPED. False, with the reason in GetLastError(), when
// the device does not answer.
bool DeviceIoControl(Handle device, uint32_t ioControlCode, void* input, uint32_t inputSize,
                     void* output, uint32_t outputSize, uint32_t* bytesReturned);

// GetVolumeNameForVolumeMountPointA: "\\?\Volume{GUID}\" for a root such as "C:\".
bool GetVolumeNameForVolumeMountPointA(const char* mountPoint, char* volumeName, uint32_t size);

// kernel32's IsWow64Process (XP SP2 on), Wow64DisableWow64FsRedirection and
// Wow64RevertWow64FsRedirection (XP x64 on): looked up at run time by these names.
using IsWow64ProcessFn = int(KESTREL_WINAPI*)(Handle process, int* wow64Process);
using Wow64DisableWow64FsRedirectionFn = int(KESTREL_WINAPI*)(void** oldValue);
using Wow64RevertWow64FsRedirectionFn = int(KESTREL_WINAPI*)(void* oldValue);

// GetCurrentProcess's pseudo handle is in drives.h.

}  // namespace kestrel::os
