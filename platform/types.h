// Basic types shared by every facility of the operating-system layer. Nothing above
// this layer includes a system header: the records below mirror the published layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define KESTREL_WINAPI __attribute__((stdcall))
#else
#define KESTREL_WINAPI
#endif

namespace kestrel::os {

using Handle = void*;
using NtStatus = int32_t;

// INVALID_HANDLE_VALUE.
inline Handle InvalidHandle() { return reinterpret_cast<Handle>(static_cast<intptr_t>(-1)); }
inline bool IsValid(Handle h) { return h != nullptr && h != InvalidHandle(); }

// Win32 error codes.
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorNotReady = 21;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorTooManyPosts = 298;
constexpr uint32_t kErrorNotifyEnumDir = 1022;

// NTSTATUS values the engine distinguishes.
constexpr NtStatus kStatusSuccess = 0;
constexpr NtStatus kStatusPending = 0x103;
constexpr NtStatus kStatusBufferOverflow = static_cast<NtStatus>(0x80000005u);
constexpr NtStatus kStatusInvalidParameter = static_cast<NtStatus>(0xC000000Du);
constexpr NtStatus kStatusInvalidDeviceRequest = static_cast<NtStatus>(0xC0000010u);
constexpr NtStatus kStatusEndOfFile = static_cast<NtStatus>(0xC0000011u);
constexpr NtStatus kStatusAlreadyCommitted = static_cast<NtStatus>(0xC0000021u);
constexpr NtStatus kStatusBufferTooSmall = static_cast<NtStatus>(0xC0000023u);
constexpr NtStatus kStatusNotSupported = static_cast<NtStatus>(0xC00000BBu);

// Wait results and the infinite time-out.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitAbandoned = 0x80;
constexpr uint32_t kWaitIoCompletion = 0xC0;
constexpr uint32_t kWaitTimeout = 0x102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

}  // namespace kestrel::os
