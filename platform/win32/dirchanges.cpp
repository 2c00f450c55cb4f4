// Directory-change notification.
#include "platform/dirchanges.h"

#include "platform/win32/windows_api.h"

namespace kestrel::os {

bool ReadDirectoryChangesW(Handle directory, void* buffer, uint32_t bufferLength, bool watchSubtree,
                           uint32_t notifyFilter, uint32_t* bytesReturned, Overlapped* overlapped,
                           CompletionRoutine routine) {
  DWORD returned = 0;
  // Overlapped mirrors OVERLAPPED and the routine's parameters match the system's
  // completion routine (DWORD, DWORD, OVERLAPPED*), both checked in record_layouts.cpp.
  const BOOL issued =
      ::ReadDirectoryChangesW(directory, buffer, bufferLength, watchSubtree, notifyFilter,
                              &returned, reinterpret_cast<OVERLAPPED*>(overlapped),
                              reinterpret_cast<LPOVERLAPPED_COMPLETION_ROUTINE>(routine));
  if (bytesReturned != nullptr) *bytesReturned = returned;
  return issued != FALSE;
}

}  // namespace kestrel::os
