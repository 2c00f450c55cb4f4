// Strings and icons from the program's resources, message boxes, help, and the module's
// path.
#include "platform/resources.h"

#include "platform/message_box.h"
#include "platform/win32/user_handles.h"

namespace kestrel::os {

// Hands resource loading, icon disposal, the module's path and message boxes to the system,
// converting handles on the way and returning buffers and results as the system leaves them.
int LoadStringA(Hinstance instance, uint32_t id, char* buffer, int size) {
  return ::LoadStringA(SysInstance(instance), id, buffer, size);
}
Hicon LoadIconA(Hinstance instance, const char* name) {
  return Ours(::LoadIconA(SysInstance(instance), name));
}
Handle LoadImageA(Hinstance instance, const char* name, uint32_t type, int cx, int cy,
                  uint32_t flags) {
  // The result stays a plain Handle because type decides what kind of image it is.
  return ::LoadImageA(SysInstance(instance), name, type, cx, cy, flags);
}
bool DestroyIcon(Hicon icon) { return ::DestroyIcon(Sys(icon)) != 0; }
uint32_t GetModuleFileNameA(Hinstance module, char* buffer, uint32_t size) {
  // A path that does not fit is cut short and the result then equals size.
  return ::GetModuleFileNameA(static_cast<HMODULE>(module), buffer, size);
}
int MessageBoxA(Hwnd owner, const char* text, const char* caption, uint32_t type) {
  return ::MessageBoxA(Sys(owner), text, caption, type);
}

}  // namespace kestrel::os
