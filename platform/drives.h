// Drives and the process's state around them: drive types, the run-time library's
// current drive, the error mode, the priority class, the device-change broadcast and the
// run-time library's exit.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

// GetDriveTypeA of a root such as "C:\".
constexpr uint32_t kDriveUnknown = 0;
constexpr uint32_t kDriveNoRootDir = 1;
constexpr uint32_t kDriveRemovable = 2;
constexpr uint32_t kDriveFixed = 3;
constexpr uint32_t kDriveRemote = 4;
constexpr uint32_t kDriveCdrom = 5;
constexpr uint32_t kDriveRamdisk = 6;
uint32_t GetDriveTypeA(const char* rootPathName);

// The run-time library's _chdrive (1 = A:, ...; 0 on success, -1 when the drive cannot be
// made current) and _getdrive (the current drive, 1 = A:).
int ChDrive(int drive);
int GetDrive();

// SetErrorMode: returns the previous mode. (There is no GetErrorMode before Vista: read
// the mode by setting it and setting the old one back.)
constexpr uint32_t kSemFailCriticalErrors = 0x0001;
constexpr uint32_t kSemNoGpFaultErrorBox = 0x0002;
constexpr uint32_t kSemNoOpenFileErrorBox = 0x8000;
uint32_t SetErrorMode(uint32_t mode);

// The process's priority class.
constexpr uint32_t kIdlePriorityClass = 0x40;
constexpr uint32_t kNormalPriorityClass = 0x20;
constexpr uint32_t kHighPriorityClass = 0x80;
constexpr uint32_t kBelowNormalPriorityClass = 0x4000;
constexpr uint32_t kAboveNormalPriorityClass = 0x8000;
// GetCurrentProcess: the pseudo handle (-1) that names the calling process.
Handle GetCurrentProcess();
bool SetPriorityClass(Handle process, uint32_t priorityClass);
// GetPriorityClass: 0 on failure.
uint32_t GetPriorityClass(Handle process);

// WM_DEVICECHANGE events (wParam) and the records lParam points to.
constexpr uint32_t kDbtDeviceArrival = 0x8000;
constexpr uint32_t kDbtDeviceQueryRemove = 0x8001;
constexpr uint32_t kDbtDeviceRemovePending = 0x8003;
constexpr uint32_t kDbtDeviceRemoveComplete = 0x8004;
constexpr uint32_t kDbtDevtypVolume = 0x0002;
constexpr uint16_t kDbtfMedia = 0x0001;
constexpr uint16_t kDbtfNet = 0x0002;

struct DevBroadcastHdr {
  uint32_t dbch_size;
  uint32_t dbch_devicetype;
  uint32_t dbch_reserved;
};

struct DevBroadcastVolume {
  uint32_t dbcv_size;
  uint32_t dbcv_devicetype;
  uint32_t dbcv_reserved;
  uint32_t dbcv_unitmask;  // bit 0 = A:
  uint16_t dbcv_flags;
};

// The run-time library's exit: runs the handlers registered with AtExit (last first),
// then ends the process with `status`.
[[noreturn]] void Exit(int status);
// atexit: 0 on success.
int AtExit(void (*handler)());

}  // namespace kestrel::os
