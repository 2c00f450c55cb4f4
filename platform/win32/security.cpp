// The process's token and the user's name.
#include "platform/security.h"

#include "platform/win32/windows_api.h"

namespace kestrel::os {

// Reads the process's token and the user's name, going through local system-typed variables so
// that the token and length pointers may be null.
bool OpenProcessToken(Handle process, uint32_t desiredAccess, Handle* token) {
  HANDLE opened = nullptr;
  const bool done = ::OpenProcessToken(process, desiredAccess, &opened) != 0;
  if (token) *token = done ? opened : nullptr;
  return done;
}

bool GetTokenInformation(Handle token, uint32_t informationClass, void* information,
                         uint32_t length, uint32_t* returnLength) {
  DWORD returned = 0;
  const bool done =
      ::GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(informationClass),
                            information, length, &returned) != 0;
  // Copied on failure too: a call with too small a buffer fails but reports the length needed.
  if (returnLength) *returnLength = returned;
  return done;
}

bool GetUserNameA(char* buffer, uint32_t* size) {
  // The length counts the terminating null; a null size is passed on as zero.
  DWORD length = size ? *size : 0;
  const bool done = ::GetUserNameA(buffer, &length) != 0;
  if (size) *size = length;
  return done;
}

}  // namespace kestrel::os
