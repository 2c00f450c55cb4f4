// Entry points looked up by module and name at run time.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

using ProcAddress = void (*)(void);

// GetModuleHandleA: null when the module is not loaded.
Handle GetModuleHandleA(const char* moduleName);
// GetProcAddress: null when the module has no such export.
ProcAddress GetProcAddress(Handle module, const char* procName);

}  // namespace kestrel::os
