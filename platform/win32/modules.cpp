// Entry points looked up at run time.
#include "platform/modules.h"

#include "platform/win32/windows_api.h"

namespace kestrel::os {

Handle GetModuleHandleA(const char* moduleName) { return ::GetModuleHandleA(moduleName); }

ProcAddress GetProcAddress(Handle module, const char* procName) {
  FARPROC entry = ::GetProcAddress(static_cast<HMODULE>(module), procName);
  // void (*)(void) is the neutral function pointer type: callers cast it to the entry
  // point's own signature.
  return reinterpret_cast<ProcAddress>(entry);
}

}  // namespace kestrel::os
