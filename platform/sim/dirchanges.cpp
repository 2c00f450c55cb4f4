// Directory-change reads of the simulated machine.
#include "platform/dirchanges.h"

#include "platform/errors.h"
#include "platform/sim/kernel.h"
#include "platform/sim/machine.h"

namespace kestrel::sim {

struct DirectoryWatch {};

void EndDirectoryWatch(Kernel&, DirectoryWatch&) {}

}  // namespace kestrel::sim

namespace kestrel::os {

bool ReadDirectoryChangesW(Handle, void*, uint32_t, bool, uint32_t, uint32_t*, Overlapped*,
                           CompletionRoutine) {
  SetLastError(kErrorInvalidHandle);
  return false;
}

}  // namespace kestrel::os
