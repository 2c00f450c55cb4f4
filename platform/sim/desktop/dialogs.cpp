// Dialogs from templates: creation with their controls, the dialog manager's default
// processing, keyboard navigation and the modal loop.
#include "platform/dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/desktop/resource_file.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"

namespace kestrel::sim {
namespace {

// Creates dialog windows with their controls from resource templates, gives them default keyboard
// and focus behaviour, and runs modal ones in a message loop of their own. A window procedure
// hands each message to the dialog procedure first, and what that leaves unhandled goes to the
// default processing. Ending a dialog only marks its window; the modal loop sees the mark,
// restores the owner and destroys the dialog. Window procedures may destroy windows while they
// run, so the code keeps handles and looks the window up again after such calls.
constexpr uint32_t kErrorResourceNameNotFound = 1814;
constexpr uint32_t kErrorResourceDataNotFound = 1812;

Kernel& K() { return Machine::Current().kernel(); }
Window* W(os::Hwnd hwnd) { return TheDesktop().Find(hwnd); }

// Messages whose result is the dialog procedure's return value itself.
bool ReturnsDirectly(uint32_t message) {
  return message == os::kWmInitDialog || message == os::kWmQueryDragIcon ||
         (message >= 0x0132 && message <= 0x0138) ||  // WM_CTLCOLOR*
         message == 0x0039 || message == 0x002E ||
         message == 0x002F;  // COMPAREITEM, VKEY/CHARTOITEM
}

// Horizontal units are quarters of the base width and vertical ones eighths of the base height,
// rounded towards zero: 50 units across give 50 * 6 / 4 = 75 pixels, 14 down give 14 * 13 / 8 =
// 22. The divisor is chosen by comparing the base with kBaseUnitX, so the two base units must stay
// different.
int Pixels(int dlu, int base) { return dlu * base / (base == kBaseUnitX ? 4 : 8); }

// Size is converted apart from position, so items of equal size stay equal in pixels wherever they
// lie. With x = 7 and cx = 51 the left edge is 10 and the right 10 + 76 = 86, while converting 58
// at once would give 87.
os::Rect PixelRect(int16_t x, int16_t y, int16_t cx, int16_t cy) {
  int left = Pixels(x, kBaseUnitX), top = Pixels(y, kBaseUnitY);
  return {left, top, left + Pixels(cx, kBaseUnitX), top + Pixels(cy, kBaseUnitY)};
}

// A null control is never among the tab stops, so the search falls back to the first one.
os::Hwnd FirstTabStop(os::Hwnd dialog) { return os::GetNextDlgTabItem(dialog, nullptr, false); }

// The control the Enter key presses: the focused push button, else the default id.
void PressDefault(os::Hwnd dialog) {
  os::Hwnd focus = os::GetFocus();
  if (focus && TheDesktop().IsDescendant(dialog, focus)) {
    auto code = static_cast<uint32_t>(CallWindow(focus, os::kWmGetDlgCode, 0, 0));
    if (code & (os::kDlgcDefPushButton | os::kDlgcUndefPushButton)) {
      if (os::IsWindowEnabled(focus))
        Send(dialog, os::kWmCommand,
             os::MakeWParam(static_cast<uint16_t>(W(focus)->id), os::kBnClicked),
             reinterpret_cast<os::LParam>(focus));
      // A disabled focused button still uses up the Enter key; the default button is not pressed
      // in its place.
      return;
    }
  }
  // Asked by message rather than read from defaultId, so that the dialog procedure can give its
  // own answer.
  auto def = static_cast<uint32_t>(Send(dialog, os::kDmGetDefId, 0, 0));
  uint16_t id = os::HiWord(def) == os::kDcHasDefId ? os::LoWord(def) : os::kIdOk;
  os::Hwnd button = os::GetDlgItem(dialog, id);
  // Only a button that exists and is disabled stops the command. Without such a button the command
  // is still sent, with a null control handle.
  if (button && !os::IsWindowEnabled(button)) return;
  Send(dialog, os::kWmCommand, os::MakeWParam(id, os::kBnClicked),
       reinterpret_cast<os::LParam>(button));
}

}  // namespace

// Returns null if the dialog is destroyed at any point while it is being set up, so a handle that
// comes back was valid on return.
os::Hwnd CreateDialogFromTemplate(const DialogTemplate& t, int templateId, os::Hinstance instance,
                                  os::Hwnd owner, os::DlgProc proc, os::LParam param, bool modal) {
  Desktop& d = TheDesktop();
  Window& w = d.Create("#32770", d.classes["#32770"].proc);
  os::Hwnd hwnd = w.hwnd;
  w.isDialog = true;
  w.templateId = templateId;
  w.modal = modal;
  w.text = t.caption;
  // Visibility is held back until the controls exist and WM_INITDIALOG has run; the template's own
  // flag is looked at again at the end.
  w.style = t.style & ~os::kWsVisible;
  w.exStyle = t.exStyle;
  w.instance = instance;
  w.dluRect = {t.x, t.y, t.x + t.cx, t.y + t.cy};
  w.rect = PixelRect(t.x, t.y, t.cx, t.cy);
  bool child = (t.style & os::kWsChild) != 0;
  if (child) {
    w.parent = owner;
    if (Window* p = d.Find(owner)) p->children.push_back(hwnd);
  } else {
    // An owner has to be a top-level window, so a child window given here is replaced by its root.
    // A child dialog, by contrast, keeps exactly the parent it was given.
    w.owner = owner ? d.Root(owner) : nullptr;
    d.AddTopLevel(hwnd);
  }
  // The window itself is made before its procedure is attached, as Windows does: only
  // the dialog class sees these.
  os::CreateStructA cs{nullptr,
                       instance,
                       nullptr,
                       owner,
                       t.cy,
                       t.cx,
                       t.y,
                       t.x,
                       static_cast<int32_t>(t.style),
                       t.caption.c_str(),
                       "#32770",
                       t.exStyle};
  CallWindow(hwnd, os::kWmNcCreate, 0, reinterpret_cast<os::LParam>(&cs));
  CallWindow(hwnd, os::kWmCreate, 0, reinterpret_cast<os::LParam>(&cs));
  // The two calls above may have destroyed the window, so the earlier reference is not used again.
  // Until this assignment DefDlgProcA finds no dialog procedure and goes straight to the default
  // processing.
  if (Window* again = d.Find(hwnd))
    again->dlgProc = proc;
  else
    return nullptr;
  for (const DialogItemTemplate& item : t.items) {
    auto cls = d.classes.find(item.className);
    if (cls == d.classes.end()) continue;  // a control class the desktop does not have
    Window& c = d.Create(cls->second.name, cls->second.proc);
    c.parent = hwnd;
    c.id = static_cast<int>(item.id);
    c.style = item.style | os::kWsChild;
    c.exStyle = item.exStyle;
    c.text = item.title;
    c.instance = instance;
    c.dluRect = {item.x, item.y, item.x + item.cx, item.y + item.cy};
    c.rect = PixelRect(item.x, item.y, item.cx, item.cy);
    // Template order becomes tab order, and it also decides which control GetDlgItem finds when
    // two share an id.
    if (Window* dlg = d.Find(hwnd)) dlg->children.push_back(c.hwnd);
    // The button type is a masked field, not a single flag, so it is compared as a whole. The
    // first default push button wins, because later ones find defaultId already set.
    if ((c.style & os::kBsTypeMask) == os::kBsDefPushButton && cls->second.name == "Button")
      if (Window* dlg = d.Find(hwnd); dlg && dlg->defaultId == 0) dlg->defaultId = c.id;
  }
  // Sent once all controls are in place, so the dialog procedure can reach them by id. A nonzero
  // result asks for the default focus; zero means the procedure's own choice of focus stands.
  os::LResult focus = CallWindow(hwnd, os::kWmInitDialog, 0, param);
  if (!d.Find(hwnd)) return nullptr;
  if (focus) {
    if (os::Hwnd first = FirstTabStop(hwnd)) {
      SetFocusTo(first);
      // The range 0 to -1 selects the whole text, so typing replaces it. The control is looked up
      // again because the focus change may have run code that destroyed it.
      if (d.Find(first) && (CallWindow(first, os::kWmGetDlgCode, 0, 0) & os::kDlgcHasSetSel))
        CallWindow(first, os::kEmSetSel, 0, -1);
    }
  }
  if ((t.style & os::kWsVisible) && d.Find(hwnd)) os::ShowWindow(hwnd, os::kSwShowNormal);
  return d.Find(hwnd) ? hwnd : nullptr;
}

// Returns the value given to EndDialog, or -1 when the dialog was destroyed or the thread was told
// to quit before it ended.
intptr_t RunModal(os::Hwnd dialog, os::Hwnd owner) {
  Desktop& d = TheDesktop();
  // Remembered so that an owner that was already disabled, for instance by another modal dialog,
  // is not enabled when this one closes.
  bool ownerWasEnabled = owner && os::IsWindowEnabled(owner);
  if (ownerWasEnabled) os::EnableWindow(owner, false);
  if (d.Find(dialog) && !os::IsWindowVisible(dialog)) os::ShowWindow(dialog, os::kSwShowNormal);
  intptr_t result = -1;
  for (;;) {
    Window* w = d.Find(dialog);
    if (!w) break;
    // Tested before waiting, so a dialog ended during WM_INITDIALOG returns without needing a
    // further message.
    if (w->ended) {
      result = w->endResult;
      break;
    }
    os::Msg msg;
    // No window filter: while the dialog is up, this loop also serves the thread's other windows.
    NextMessage(&msg, nullptr, 0, 0, true, true);
    if (msg.message == os::kWmQuit) {
      // Taking the quit message used it up, so it is posted again with the same exit code for the
      // loop outside this one.
      os::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!os::IsDialogMessageA(dialog, &msg)) {
      os::TranslateMessage(&msg);
      os::DispatchMessageA(&msg);
    }
  }
  // The owner is enabled and activated before the dialog is destroyed; the other way round,
  // activation could pass to some other window while the owner was still disabled.
  if (ownerWasEnabled && d.Find(owner)) {
    os::EnableWindow(owner, true);
    ActivateWindow(owner);
  }
  if (d.Find(dialog)) os::DestroyWindow(dialog);
  return result;
}

os::LResult KESTREL_WINAPI DialogClassProc(os::Hwnd hwnd, uint32_t message, os::WParam wParam,
                                           os::LParam lParam) {
  return os::DefDlgProcA(hwnd, message, wParam, lParam);
}

// The dialog manager's processing of what the dialog procedure left.
os::LResult DefaultDialogProcessing(os::Hwnd hwnd, uint32_t message, os::WParam wParam,
                                    os::LParam lParam) {
  Desktop& d = TheDesktop();
  Window* w = d.Find(hwnd);
  if (!w) return 0;
  switch (message) {
    case os::kWmClose: {
      // As if Cancel were clicked, unless that button is there and disabled.
      os::Hwnd cancel = os::GetDlgItem(hwnd, os::kIdCancel);
      // Posted, not sent, so the command is handled on a later turn of the loop. The window is not
      // destroyed here: closing is left to whatever handles the Cancel command.
      if (!cancel || os::IsWindowEnabled(cancel))
        Post(hwnd, os::kWmCommand, os::MakeWParam(os::kIdCancel, os::kBnClicked),
             reinterpret_cast<os::LParam>(cancel));
      return 0;
    }
    case os::kDmGetDefId:
      // The id goes in the low word and the marker in the high word, which is how PressDefault
      // tells a real answer from none. A stored 0 is reported as IDOK.
      return os::MakeLParam(static_cast<uint16_t>(w->defaultId ? w->defaultId : os::kIdOk),
                            static_cast<uint16_t>(os::kDcHasDefId));
    case os::kDmSetDefId:
      w->defaultId = static_cast<int>(wParam);
      return 1;
    case os::kWmNextDlgCtl: {
      // With lParam nonzero, wParam is the handle of the control to focus; otherwise it is a
      // direction, nonzero meaning the previous tab stop.
      os::Hwnd target = lParam ? reinterpret_cast<os::Hwnd>(wParam)
                               : os::GetNextDlgTabItem(hwnd, os::GetFocus(), wParam != 0);
      if (target) SetFocusTo(target);
      return 0;
    }
    case os::kWmSetFocus:
    case os::kWmActivate:
      if (message == os::kWmActivate && os::LoWord(wParam) == os::kWaInactive) return 0;
      // The saved control may have been destroyed or may no longer belong to this dialog; then the
      // first tab stop takes the focus.
      if (d.Find(w->savedFocus) && d.IsDescendant(hwnd, w->savedFocus))
        SetFocusTo(w->savedFocus);
      else if (os::Hwnd first = FirstTabStop(hwnd))
        SetFocusTo(first);
      return 0;
    case os::kWmEraseBkgnd:
      return 1;
    default:
      return os::DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace kestrel::sim

namespace kestrel::os {
using sim::Desktop;
using sim::TheDesktop;
using sim::Window;

namespace {

Hwnd MakeDialog(Hinstance instance, const char* name, Hwnd parent, DlgProc proc, LParam param,
                bool modal) {
  sim::K().PreemptionPoint();
  auto resources = sim::CurrentResources();
  if (!resources) {
    sim::K().SetLastError(sim::kErrorResourceDataNotFound);
    return nullptr;
  }
  std::string key = sim::ResourceKey(name);
  auto it = resources->dialogs.find(key);
  if (it == resources->dialogs.end()) {
    sim::K().SetLastError(sim::kErrorResourceNameNotFound);
    return nullptr;
  }
  // An integer resource name carries its number in the pointer value itself, so a name made from
  // 101 gives the id 101. Dialogs named by a string get 0.
  int id = IsIntResource(name) ? static_cast<int>(reinterpret_cast<uintptr_t>(name)) : 0;
  if (parent && !TheDesktop().Find(parent)) {
    sim::K().SetLastError(1400);
    return nullptr;
  }
  return sim::CreateDialogFromTemplate(it->second, id, instance, parent, proc, param, modal);
}

}  // namespace

Hwnd CreateDialogParamA(Hinstance instance, const char* name, Hwnd parent, DlgProc proc,
                        LParam initParam) {
  return MakeDialog(instance, name, parent, proc, initParam, false);
}

intptr_t DialogBoxParamA(Hinstance instance, const char* name, Hwnd parent, DlgProc proc,
                         LParam initParam) {
  // Resolved here because RunModal must disable the whole top-level window, not just the child
  // that was passed in.
  Hwnd owner = parent ? TheDesktop().Root(parent) : nullptr;
  Hwnd dialog = MakeDialog(instance, name, owner, proc, initParam, true);
  if (!dialog) return -1;
  return sim::RunModal(dialog, owner);
}

bool EndDialog(Hwnd dialog, intptr_t result) {
  Window* w = TheDesktop().Find(dialog);
  if (!w || !w->isDialog) {
    sim::K().SetLastError(1400);
    return false;
  }
  // Only a mark: the window remains valid after this call, so a dialog procedure can go on using
  // it until it returns.
  w->ended = true;
  w->endResult = result;
  if (w->modal) {
    // The modal loop may be asleep waiting for a message, and waking its thread's queue lets it
    // notice the mark. A modeless dialog has no such loop, so it is just hidden and stays in
    // existence until destroyed.
    TheDesktop().Wake(TheDesktop().QueueOf(w->threadId));
  } else {
    ShowWindow(dialog, kSwHide);
  }
  return true;
}

LResult KESTREL_WINAPI DefDlgProcA(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam) {
  Window* w = TheDesktop().Find(dialog);
  if (!w) return 0;
  if (w->dlgProc) {
    // Cleared before each call so that a result set for an earlier message is not returned for
    // this one.
    w->dlgResult = 0;
    intptr_t handled = w->dlgProc(dialog, message, wParam, lParam);
    if ((w = TheDesktop().Find(dialog)) == nullptr) return handled;
    // For the direct messages even zero is a final answer and skips the default processing. For
    // others, nonzero means handled and the result is what the procedure stored in dlgResult; zero
    // passes the message on.
    if (handled || sim::ReturnsDirectly(message)) {
      if (sim::ReturnsDirectly(message)) return handled;
      return w->dlgResult;
    }
  }
  return sim::DefaultDialogProcessing(dialog, message, wParam, lParam);
}

Hwnd GetDlgItem(Hwnd dialog, int id) {
  sim::Desktop& d = TheDesktop();
  Window* w = d.Find(dialog);
  if (!w) {
    sim::K().SetLastError(1400);
    return nullptr;
  }
  // Looks at direct children only, not at controls nested deeper.
  for (Hwnd child : w->children)
    if (Window* c = d.Find(child); c && c->id == id) return child;
  sim::K().SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
  return nullptr;
}

int GetDlgCtrlID(Hwnd control) {
  Window* w = TheDesktop().Find(control);
  return w && w->parent ? w->id : 0;
}

LResult SendDlgItemMessageA(Hwnd dialog, int id, uint32_t message, WParam wParam, LParam lParam) {
  Hwnd control = GetDlgItem(dialog, id);
  if (!control) return 0;
  return SendMessageA(control, message, wParam, lParam);
}

bool SetDlgItemTextA(Hwnd dialog, int id, const char* text) {
  Hwnd control = GetDlgItem(dialog, id);
  return control && SetWindowTextA(control, text);
}

uint32_t GetDlgItemTextA(Hwnd dialog, int id, char* buffer, int size) {
  Hwnd control = GetDlgItem(dialog, id);
  if (!control) {
    // Leaves the caller an empty string rather than whatever the buffer held before.
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<uint32_t>(GetWindowTextA(control, buffer, size));
}

bool SetDlgItemInt(Hwnd dialog, int id, uint32_t value, bool isSigned) {
  // The same 32 bits read either way: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when
  // not.
  std::string text = isSigned ? std::to_string(static_cast<int32_t>(value)) : std::to_string(value);
  return SetDlgItemTextA(dialog, id, text.c_str());
}

bool CheckDlgButton(Hwnd dialog, int id, uint32_t check) {
  Hwnd control = GetDlgItem(dialog, id);
  if (!control) return false;
  SendMessageA(control, kBmSetCheck, check, 0);
  return true;
}

uint32_t IsDlgButtonChecked(Hwnd dialog, int id) {
  Hwnd control = GetDlgItem(dialog, id);
  if (!control) return 0;
  return static_cast<uint32_t>(SendMessageA(control, kBmGetCheck, 0, 0));
}

Hwnd GetNextDlgTabItem(Hwnd dialog, Hwnd control, bool previous) {
  Window* w = TheDesktop().Find(dialog);
  if (!w) return nullptr;
  std::vector<Hwnd> stops;
  for (Hwnd child : w->children) {
    Window* c = TheDesktop().Find(child);
    if (c && (c->style & kWsTabStop) && (c->style & kWsVisible) && !(c->style & kWsDisabled))
      stops.push_back(child);
  }
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), control);
  // A control that is null, hidden, disabled or no tab stop has no place in the list, so the
  // search starts from the end that fits the direction.
  if (it == stops.end()) return previous ? stops.back() : stops.front();
  size_t i = static_cast<size_t>(it - stops.begin());
  // Wraps round at both ends. With three stops, next from index 2 is (2 + 1) % 3 = 0 and previous
  // from 0 is (0 + 3 - 1) % 3 = 2; adding the size first keeps the unsigned index from going below
  // zero.
  return previous ? stops[(i + stops.size() - 1) % stops.size()] : stops[(i + 1) % stops.size()];
}

// True means the message has been fully dealt with, dispatching included, so the caller must not
// dispatch it again. False leaves it to the caller.
bool IsDialogMessageA(Hwnd dialog, Msg* msg) {
  sim::K().PreemptionPoint();
  Desktop& d = TheDesktop();
  if (!msg || !d.Find(dialog)) return false;
  if (msg->hwnd != dialog && !d.IsDescendant(dialog, msg->hwnd)) return false;
  if (msg->message == kWmKeyDown) {
    uint32_t code = static_cast<uint32_t>(
        sim::CallWindow(msg->hwnd, kWmGetDlgCode, msg->wParam, reinterpret_cast<LParam>(msg)));
    if (!(code & kDlgcWantAllKeys)) {
      switch (msg->wParam) {
        case kVkTab:
          // Leaves only the switch, so the key goes on to the control through the normal dispatch
          // below.
          if (code & kDlgcWantTab) break;
          if (Hwnd next = GetNextDlgTabItem(dialog, GetFocus(), false)) {
            sim::SetFocusTo(next);
            if (sim::CallWindow(next, kWmGetDlgCode, 0, 0) & kDlgcHasSetSel)
              sim::CallWindow(next, kEmSetSel, 0, -1);
          }
          return true;
        case kVkReturn:
          sim::PressDefault(dialog);
          return true;
        case kVkEscape:
          sim::Send(dialog, kWmCommand, MakeWParam(kIdCancel, kBnClicked),
                    reinterpret_cast<LParam>(GetDlgItem(dialog, kIdCancel)));
          return true;
        default:
          break;
      }
    }
  }
  if (msg->message == kWmChar &&
      (msg->wParam == '\r' || msg->wParam == 0x1B || msg->wParam == '\t')) {
    uint32_t code = static_cast<uint32_t>(sim::CallWindow(msg->hwnd, kWmGetDlgCode, 0, 0));
    if (!(code & kDlgcWantAllKeys)) return true;  // the key itself was handled above
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return true;
}

}  // namespace kestrel::os
