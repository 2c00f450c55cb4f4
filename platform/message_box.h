// Message boxes.
#pragma once

#include "platform/windowing.h"

namespace kestrel::os {

// MessageBoxA types (buttons | icon | modality).
constexpr uint32_t kMbOk = 0x0;
constexpr uint32_t kMbOkCancel = 0x1;
constexpr uint32_t kMbAbortRetryIgnore = 0x2;
constexpr uint32_t kMbYesNoCancel = 0x3;
constexpr uint32_t kMbYesNo = 0x4;
constexpr uint32_t kMbRetryCancel = 0x5;
constexpr uint32_t kMbIconHand = 0x10;  // MB_ICONSTOP, MB_ICONERROR
constexpr uint32_t kMbIconQuestion = 0x20;
constexpr uint32_t kMbIconExclamation = 0x30;  // MB_ICONWARNING
constexpr uint32_t kMbIconAsterisk = 0x40;     // MB_ICONINFORMATION
constexpr uint32_t kMbDefButton2 = 0x100;
constexpr uint32_t kMbApplModal = 0x0000;
constexpr uint32_t kMbSystemModal = 0x1000;
constexpr uint32_t kMbTaskModal = 0x2000;
constexpr uint32_t kMbSetForeground = 0x10000;
constexpr uint32_t kMbTopMost = 0x40000;

// MessageBoxA: blocks until the person answers, handling the thread's other messages
// meanwhile (a modal loop); the owner is disabled while it shows. Returns the button
// (kIdOk, kIdCancel, kIdYes, ...; dialogs.h), 0 on failure.
int MessageBoxA(Hwnd owner, const char* text, const char* caption, uint32_t type);

}  // namespace kestrel::os
