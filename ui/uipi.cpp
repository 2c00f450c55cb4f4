#include "ui/uipi.h"

#include "platform/modules.h"

namespace kestrel::ui {
namespace {

constexpr uint32_t kMsgfltAdd = 1;    // ChangeWindowMessageFilter
constexpr uint32_t kMsgfltAllow = 1;  // ChangeWindowMessageFilterEx

using FilterEx = int(KESTREL_WINAPI*)(os::Hwnd, uint32_t, uint32_t, void*);
using Filter = int(KESTREL_WINAPI*)(uint32_t, uint32_t);

}  // namespace

bool LetThroughUipi(os::Hwnd window, uint32_t message) {
  // user32 is loaded already (the program imports it), so no library is looked for.
  const os::Handle user32 = os::GetModuleHandleA("user32.dll");
  if (!user32) return false;
  if (const auto filterEx =
          reinterpret_cast<FilterEx>(os::GetProcAddress(user32, "ChangeWindowMessageFilterEx")))
    return filterEx(window, message, kMsgfltAllow, nullptr) != 0;
  if (const auto filter =
          reinterpret_cast<Filter>(os::GetProcAddress(user32, "ChangeWindowMessageFilter")))
    return filter(message, kMsgfltAdd) != 0;
  return false;  // before Vista: nothing to let through
}

}  // namespace kestrel::ui
