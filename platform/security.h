// The process's token: whether it holds administrative rights, and whose it is.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

constexpr uint32_t kTokenQuery = 0x0008;
// TOKEN_INFORMATION_CLASS values (Vista on; older systems fail them with
// ERROR_INVALID_PARAMETER).
constexpr uint32_t kTokenElevationType = 18;  // a DWORD, one of the kTokenElevationType* below
constexpr uint32_t kTokenElevation = 20;      // a DWORD, TokenIsElevated
constexpr uint32_t kTokenElevationTypeDefault = 1;  // no split token (standard user, UAC off)
constexpr uint32_t kTokenElevationTypeFull = 2;     // an administrator's elevated token
constexpr uint32_t kTokenElevationTypeLimited = 3;  // an administrator's filtered token

// OpenProcessToken; close the token with CloseHandle.
bool OpenProcessToken(Handle process, uint32_t desiredAccess, Handle* token);
// GetTokenInformation.
bool GetTokenInformation(Handle token, uint32_t informationClass, void* information,
                         uint32_t length, uint32_t* returnLength);

// GetUserNameA: the logged-on user's name; *size is the buffer's size in, the length
// with the terminator out.
bool GetUserNameA(char* buffer, uint32_t* size);

}  // namespace kestrel::os
