// The simulated process token: the rights the process was started with.
#include "platform/security.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/drives.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"

namespace kestrel::sim {
namespace {

// Answers the token and user name calls from the state of the simulated machine. OpenProcessToken
// takes a snapshot of the owning process's rights into a token object and hands out a kernel
// handle to it; GetTokenInformation finds the object again through that handle, so a token already
// open keeps the answer it was made with. GetUserNameA needs no token. A call that fails sets the
// last error and returns false.
class TokenObject : public KernelObject {
 public:
  const char* TypeName() const override { return "token"; }
  bool elevated = false;
  uint32_t elevationType = os::kTokenElevationTypeDefault;
};

Kernel& K() { return Machine::Current().kernel(); }

}  // namespace
}  // namespace kestrel::sim

namespace kestrel::os {

bool OpenProcessToken(Handle process, uint32_t, Handle* token) {
  sim::Machine& machine = sim::Machine::Current();
  machine.kernel().PreemptionPoint();
  std::shared_ptr<sim::ProcessObject> owner = process == GetCurrentProcess()
                                                  ? machine.processes().CurrentShared()
                                                  : sim::K().LookupAs<sim::ProcessObject>(process);
  if (!owner || !token) {
    sim::K().SetLastError(kErrorInvalidHandle);
    return false;
  }
  auto object = std::make_shared<sim::TokenObject>();
  // With machine.administrator set, an elevated process gets the full type and any other the
  // limited type; without it the default type stays, whatever this flag says.
  object->elevated = sim::HasAdministrativeRights(*owner);
  // An administrator's token is split in two from Vista on; a standard user's is not.
  if (machine.administrator)
    object->elevationType = object->elevated ? kTokenElevationTypeFull : kTokenElevationTypeLimited;
  *token = sim::K().Insert(object);
  return true;
}

bool GetTokenInformation(Handle token, uint32_t informationClass, void* information,
                         uint32_t length, uint32_t* returnLength) {
  sim::Machine& machine = sim::Machine::Current();
  machine.kernel().PreemptionPoint();
  auto object = sim::K().LookupAs<sim::TokenObject>(token);
  if (!object) {
    sim::K().SetLastError(kErrorInvalidHandle);
    return false;
  }
  uint32_t answer = 0;
  if (informationClass == kTokenElevation && machine.VistaOrLater())
    answer = object->elevated ? 1 : 0;
  else if (informationClass == kTokenElevationType && machine.VistaOrLater())
    answer = object->elevationType;
  else {
    sim::K().SetLastError(kErrorInvalidParameter);  // no such class before Vista
    return false;
  }
  // Set before the buffer check, so a call with a null or short buffer fails but still learns that
  // 4 bytes are needed.
  if (returnLength) *returnLength = sizeof answer;
  if (!information || length < sizeof answer) {
    sim::K().SetLastError(122);  // ERROR_INSUFFICIENT_BUFFER
    return false;
  }
  std::memcpy(information, &answer, sizeof answer);
  return true;
}

bool GetUserNameA(char* buffer, uint32_t* size) {
  const std::string& name = sim::Machine::Current().userName;
  // Sizes count the terminating null: a name of 5 characters needs 6, so a size of 5 fails and is
  // set to 6.
  if (!size || !buffer || *size < name.size() + 1) {
    if (size) *size = static_cast<uint32_t>(name.size() + 1);
    sim::K().SetLastError(122);
    return false;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<uint32_t>(name.size() + 1);
  return true;
}

}  // namespace kestrel::os
