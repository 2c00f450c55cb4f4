// The calling thread's last Win32 error and the system's text for an error code.
#pragma once

#include <string>

#include "platform/types.h"

namespace kestrel::os {

uint32_t GetLastError();
void SetLastError(uint32_t code);

// FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, ...,
// LANG_USER_DEFAULT) with the buffer freed by LocalFree; empty when the system has no text.
std::string SystemMessage(uint32_t code);

}  // namespace kestrel::os
