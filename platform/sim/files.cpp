// Files, devices and control calls of the simulated machine.
#include "platform/files.h"
#include "platform/errors.h"
#include "platform/fsctl.h"
#include "platform/sim/filesystem.h"
#include "platform/sim/kernel.h"
#include "platform/sim/machine.h"

namespace kestrel::sim {

os::NtStatus KESTREL_WINAPI NtFsControlFile(os::Handle, os::Handle, void*, void*,
                                            os::IoStatusBlock*, uint32_t, void*, uint32_t,
                                            void*, uint32_t) {
  // Refuses every control code alike and leaves the status block and output buffer untouched.
  return os::kStatusInvalidDeviceRequest;
}

}  // namespace kestrel::sim

namespace kestrel::os {

Handle CreateFileA(const char*, uint32_t, uint32_t, uint32_t, uint32_t) {
  // Every open fails this way, whatever the name or access asked for.
  SetLastError(kErrorFileNotFound);
  return InvalidHandle();
}

// Handles belong to the current machine; one its table does not hold gives false.
bool CloseHandle(Handle handle) { return sim::Machine::Current().kernel().Close(handle); }

Handle FindFirstFileA(const char*, FindData*) { return InvalidHandle(); }
// A find handle is closed through the same table as other handles.
bool FindClose(Handle find) { return CloseHandle(find); }

}  // namespace kestrel::os
