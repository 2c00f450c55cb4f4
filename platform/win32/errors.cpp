// The thread's last error and the system's message texts.
#include "platform/errors.h"

#include "platform/win32/windows_api.h"

namespace kestrel::os {

uint32_t GetLastError() { return ::GetLastError(); }
void SetLastError(uint32_t code) { ::SetLastError(code); }

std::string SystemMessage(uint32_t code) {
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives the address of the
  // block the system allocates, hence the pointer to the pointer. There are no arguments
  // for texts with inserts ("Insert disk for drive %1."): without
  // FORMAT_MESSAGE_IGNORE_INSERTS the call would read them from a null list; with it the
  // inserts stay as written.
  DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message;
  if (length != 0 && text != nullptr) message.assign(text, length);
  if (text != nullptr) ::LocalFree(text);
  return message;
}

}  // namespace kestrel::os
