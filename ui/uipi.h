// Messages an elevated program must take from programs without administrative rights
// (the shell's "TaskbarCreated", a second copy's request to show the window): from Vista
// on UIPI drops them unless the window lets them through.
#pragma once

#include <cstdint>

#include "platform/windowing.h"

namespace kestrel::ui {

// ChangeWindowMessageFilterEx for the window (Windows 7 on), else
// ChangeWindowMessageFilter for the process (Vista); nothing before Vista, which has no
// UIPI. Whether the message now comes through.
bool LetThroughUipi(os::Hwnd window, uint32_t message);

}  // namespace kestrel::ui
