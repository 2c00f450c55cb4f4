// Message boxes (a dialog of the system's own, run modally until the person answers)
// and the help viewer, which the desktop only records.
#include "platform/message_box.h"

#include <algorithm>

#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/desktop/resource_file.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"

namespace kestrel::sim {
namespace {

// Builds a message box as an ordinary dialog template, a text label and a row of buttons, and runs
// it modally. The type's low bits pick the buttons and the next ones the default; the type is also
// kept in the window, where the dialog procedure reads it to decide what Esc means. Each box is
// recorded before it runs, so it can be seen while still unanswered.
constexpr int kMessageBoxTextId = 0xFFFF;

struct ButtonSpec {
  int id;
  const char* text;
};

// The order here is the order on screen and the one the default button index counts in. Unlisted
// types get a single OK, so the list is never empty and the caller can subtract one from its size.
std::vector<ButtonSpec> ButtonsOf(uint32_t type) {
  switch (type & 0xF) {
    case os::kMbOkCancel:
      return {{os::kIdOk, "OK"}, {os::kIdCancel, "Cancel"}};
    case os::kMbAbortRetryIgnore:
      return {{os::kIdAbort, "&Abort"}, {os::kIdRetry, "&Retry"}, {os::kIdIgnore, "&Ignore"}};
    case os::kMbYesNoCancel:
      return {{os::kIdYes, "&Yes"}, {os::kIdNo, "&No"}, {os::kIdCancel, "Cancel"}};
    case os::kMbYesNo:
      return {{os::kIdYes, "&Yes"}, {os::kIdNo, "&No"}};
    case os::kMbRetryCancel:
      return {{os::kIdRetry, "&Retry"}, {os::kIdCancel, "Cancel"}};
    default:
      return {{os::kIdOk, "OK"}};
  }
}

intptr_t KESTREL_WINAPI MessageBoxProc(os::Hwnd box, uint32_t message, os::WParam wParam,
                                       os::LParam) {
  if (message == os::kWmInitDialog) return 1;
  if (message != os::kWmCommand) return 0;
  // The low word is the control id; the high word holds the notification code.
  int id = os::LoWord(wParam);
  Window* w = TheDesktop().Find(box);
  if (!w) return 0;
  uint32_t buttons = w->messageBoxType & 0xF;
  if (id == os::kIdCancel && !os::GetDlgItem(box, os::kIdCancel)) {
    // Esc answers a box without Cancel only when it has just OK.
    if (buttons != os::kMbOk) return 1;
    id = os::kIdOk;
  }
  // Only an id that has a control in the box ends it; other commands are swallowed and the box
  // stays open.
  if (os::GetDlgItem(box, id)) os::EndDialog(box, id);
  return 1;
}

}  // namespace
}  // namespace kestrel::sim

namespace kestrel::os {

int MessageBoxA(Hwnd owner, const char* text, const char* caption, uint32_t type) {
  sim::Machine::Current().kernel().PreemptionPoint();
  sim::Desktop& d = sim::TheDesktop();
  if (owner && !d.Find(owner)) {
    sim::Machine::Current().kernel().SetLastError(1400);
    return 0;
  }
  sim::DialogTemplate t;
  t.style = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame;
  t.caption = caption ? caption : "Error";
  t.cx = 180;
  t.cy = 60;
  sim::DialogItemTemplate label;
  label.className = "Static";
  label.style = kWsChild | kWsVisible | kSsLeft;
  label.id = sim::kMessageBoxTextId;
  label.title = text ? text : "";
  label.x = 8, label.y = 8, label.cx = 164, label.cy = 24;
  t.items.push_back(label);
  auto buttons = sim::ButtonsOf(type);
  // Bits 8 to 11 hold the default button's index, held to the last button: on a Yes/No box 0x100
  // gives 1, No, and 0x300 is also brought down to 1.
  size_t defaultIndex = std::min<size_t>((type >> 8) & 0xF, buttons.size() - 1);
  for (size_t i = 0; i < buttons.size(); ++i) {
    sim::DialogItemTemplate b;
    b.className = "Button";
    b.style =
        kWsChild | kWsVisible | kWsTabStop | (i == defaultIndex ? kBsDefPushButton : kBsPushButton);
    b.id = static_cast<uint32_t>(buttons[i].id);
    b.title = buttons[i].text;
    // Buttons start at 8, 64 and 120, so a third one ends at 170, inside the width of 180.
    b.x = static_cast<int16_t>(8 + 56 * i), b.y = 40, b.cx = 50, b.cy = 14;
    t.items.push_back(b);
  }
  // A box asked for by a child control is attached to that control's top-level window.
  Hwnd root = owner ? d.Root(owner) : nullptr;
  Hwnd box = sim::CreateDialogFromTemplate(t, 0, nullptr, root, &sim::MessageBoxProc, 0, true);
  if (!box) return 0;
  if (sim::Window* w = d.Find(box)) {
    // These must be set before RunModal, because MessageBoxProc reads messageBoxType when a
    // command arrives, and the lookups of an open box go by the messageBox mark.
    w->messageBox = true;
    w->messageBoxType = type;
    w->messageBoxText = label.title;
    w->defaultId = buttons[defaultIndex].id;
  }
  if (Hwnd def = GetDlgItem(box, buttons[defaultIndex].id)) sim::SetFocusTo(def);
  d.messageBoxes.push_back({owner, t.caption, label.title, type});
  return static_cast<int>(sim::RunModal(box, root));
}

}  // namespace kestrel::os
