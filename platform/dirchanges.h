// Directory-change notification with completion routines.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

constexpr uint32_t kFileNotifyChangeFileName = 0x1;
constexpr uint32_t kFileNotifyChangeDirName = 0x2;
constexpr uint32_t kFileNotifyChangeAttributes = 0x4;
constexpr uint32_t kFileNotifyChangeSize = 0x8;
constexpr uint32_t kFileNotifyChangeLastWrite = 0x10;

constexpr uint32_t kFileActionAdded = 1;
constexpr uint32_t kFileActionRemoved = 2;
constexpr uint32_t kFileActionModified = 3;
constexpr uint32_t kFileActionRenamedOldName = 4;
constexpr uint32_t kFileActionRenamedNewName = 5;

// How a read ends that delivers no records: the handle was closed, or the changes did not
// fit the buffer that keeps them between reads and were dropped (the completion routine
// gets error 0 and 0 bytes for both; some systems give kErrorNotifyEnumDir for the latter).
constexpr NtStatus kStatusNotifyCleanup = 0x10B;
constexpr NtStatus kStatusNotifyEnumDir = 0x10C;

// OVERLAPPED.
struct Overlapped {
  uintptr_t Internal;
  uintptr_t InternalHigh;
  uint32_t Offset;
  uint32_t OffsetHigh;
  Handle hEvent;
};

// FILE_NOTIFY_INFORMATION: records are DWORD aligned; the UTF-16 name is not terminated.
struct FileNotifyInformation {
  uint32_t NextEntryOffset;
  uint32_t Action;
  uint32_t FileNameLength;  // bytes
  char16_t FileName[1];
};
static_assert(offsetof(FileNotifyInformation, FileName) == 12);

using CompletionRoutine = void(KESTREL_WINAPI*)(uint32_t errorCode, uint32_t bytesTransferred,
                                                Overlapped* overlapped);

// ReadDirectoryChangesW on a directory opened with kFileListDirectory, backup semantics
// and overlapped. The completion routine runs on the issuing thread in a later alertable
// wait; a batch that does not fit the buffer completes with zero bytes.
bool ReadDirectoryChangesW(Handle directory, void* buffer, uint32_t bufferLength, bool watchSubtree,
                           uint32_t notifyFilter, uint32_t* bytesReturned, Overlapped* overlapped,
                           CompletionRoutine routine);

}  // namespace kestrel::os
