// Window classes, creation and destruction, the default window procedure, showing,
// focus, text, window longs, rectangles and painting on the simulated desktop.
#include <algorithm>
#include <cstring>

#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/windowing.h"

namespace kestrel::sim {
namespace {

// Implements the window calls of the simulated user interface on top of the window table kept by
// the desktop. State changes are announced by calling window procedures directly, and a procedure
// may destroy windows, so handles are looked up again after such a call before the window is
// touched. Messages a procedure passes on reach DefWindowProcA, which stores text and icons and
// turns close and minimise requests into the calls that carry them out. Focus and the active
// window belong to a thread's queue, while the foreground window is shared by the whole desktop.
constexpr uint32_t kErrorInvalidWindowHandle = 1400;
constexpr uint32_t kErrorInvalidIndex = 1413;
constexpr uint32_t kErrorClassAlreadyExists = 1410;
constexpr uint32_t kErrorCannotFindWndClass = 1407;
constexpr uint32_t kWmKeyF1 = 0x004D;
constexpr uint32_t kWmNcLButtonDown = 0x00A1;
constexpr int kHtMinButton = 8;
constexpr int kHtClose = 20;

void Fail(uint32_t error) { Machine::Current().kernel().SetLastError(error); }

Window* Need(os::Hwnd hwnd) {
  Window* w = TheDesktop().Find(hwnd);
  if (!w) Fail(kErrorInvalidWindowHandle);
  return w;
}

bool OwnThread(const Window& w) { return w.threadId == CurrentThreadId(); }

}  // namespace

// Moves the focus within the queue of the window's own thread. The queue is updated before either
// procedure runs, so a handler on that thread that asks for the focus sees the new window. The
// target is looked up again before WM_SETFOCUS because the WM_KILLFOCUS handler may have destroyed
// it.
void SetFocusTo(os::Hwnd hwnd) {
  Desktop& d = TheDesktop();
  Window* w = d.Find(hwnd);
  if (!w) return;
  MessageQueue& q = d.QueueOf(w->threadId);
  os::Hwnd old = q.focus;
  if (old == hwnd) return;
  q.focus = hwnd;
  os::Hwnd root = d.Root(hwnd);
  // A dialog remembers which window inside it last had the focus, but never records itself.
  if (Window* r = d.Find(root); r && r->isDialog && root != hwnd) r->savedFocus = hwnd;
  if (d.Find(old)) CallWindow(old, os::kWmKillFocus, reinterpret_cast<os::WParam>(hwnd), 0);
  if (d.Find(hwnd)) CallWindow(hwnd, os::kWmSetFocus, reinterpret_cast<os::WParam>(old), 0);
}

// Makes a window the foreground one and tells both sides, the losing window first. Windows of the
// calling thread are called directly; those of other threads are notified through SendNotify,
// since a window procedure belongs on its own thread.
void ActivateWindow(os::Hwnd topLevel) {
  Desktop& d = TheDesktop();
  Window* w = d.Find(topLevel);
  if (!w) return;
  os::Hwnd previous = d.foreground;
  d.foreground = topLevel;
  d.BringToTop(topLevel);
  // A window already in front is still raised, but gets no second round of activation messages.
  if (previous == topLevel) return;
  if (Window* p = d.Find(previous)) {
    if (p->threadId == CurrentThreadId())
      CallWindow(previous, os::kWmActivate, os::kWaInactive,
                 reinterpret_cast<os::LParam>(topLevel));
    else
      SendNotify(previous, os::kWmActivate, os::kWaInactive,
                 reinterpret_cast<os::LParam>(topLevel));
  }
  if (Window* now = d.Find(topLevel)) {
    d.QueueOf(now->threadId).active = topLevel;
    if (now->threadId == CurrentThreadId())
      CallWindow(topLevel, os::kWmActivate, os::kWaActive, reinterpret_cast<os::LParam>(previous));
    else
      SendNotify(topLevel, os::kWmActivate, os::kWaActive, reinterpret_cast<os::LParam>(previous));
  }
}

// Runs the procedure at once on the calling thread, without going through a queue. A window that
// is gone yields 0, which the caller can't tell from a handler's own 0.
os::LResult CallWindow(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam) {
  Window* w = TheDesktop().Find(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, message, wParam, lParam);
}

}  // namespace kestrel::sim

namespace kestrel::os {
using sim::Desktop;
using sim::TheDesktop;
using sim::Window;

uint16_t RegisterClassA(const WndClassA* windowClass) {
  sim::Machine::Current().kernel().PreemptionPoint();
  // An integer resource is a number in place of a pointer, so it must be turned away before the
  // name is read as text.
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc ||
      IsIntResource(windowClass->lpszClassName)) {
    sim::Fail(kErrorInvalidParameter);
    return 0;
  }
  Desktop& d = TheDesktop();
  if (d.classes.count(windowClass->lpszClassName)) {
    sim::Fail(sim::kErrorClassAlreadyExists);
    return 0;
  }
  d.classes[windowClass->lpszClassName] = {windowClass->lpszClassName, windowClass->lpfnWndProc,
                                           windowClass->style, windowClass->hIcon};
  // The size is taken after the insertion, so the first class in an empty table gets 0xC001. The
  // result is nonzero, which keeps 0 free to mean failure.
  return static_cast<uint16_t>(0xC000 + d.classes.size());
}

// Registers the complete window with the desktop first, so its handle works inside the creation
// handlers, then lets its procedure refuse it through WM_NCCREATE and WM_CREATE. The result is
// null if the procedure refuses or destroys the window on the way.
Hwnd CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     Hwnd parent, Hmenu menu, Hinstance instance, void* param) {
  sim::Machine::Current().kernel().PreemptionPoint();
  Desktop& d = TheDesktop();
  if (!className || IsIntResource(className)) {
    sim::Fail(sim::kErrorCannotFindWndClass);
    return nullptr;
  }
  auto cls = d.classes.find(className);
  if (cls == d.classes.end()) {
    sim::Fail(sim::kErrorCannotFindWndClass);
    return nullptr;
  }
  if ((style & kWsChild) && !d.Find(parent)) {
    sim::Fail(1406);  // ERROR_TLW_WITH_WSCHILD
    return nullptr;
  }
  Window& w = d.Create(cls->second.name, cls->second.proc);
  Hwnd hwnd = w.hwnd;
  w.text = windowName ? windowName : "";
  // The visible bit is held back until both creation messages have succeeded. ShowWindow then sets
  // it and sends the messages that go with it, which it would skip for a window already marked
  // visible.
  w.style = style & ~kWsVisible;
  w.exStyle = exStyle;
  w.instance = instance;
  // A default x replaces y as well, and a default width replaces height, whatever the caller
  // passed for them.
  if (x == kCwUseDefault) x = 100, y = 100;
  if (width == kCwUseDefault) width = 400, height = 300;
  // Edges are stored, not sizes: x 100 with width 400 gives a right edge of 500. For a child they
  // are relative to the parent.
  w.rect = {x, y, x + width, y + height};
  w.bigIcon = cls->second.icon;
  if (style & kWsChild) {
    w.parent = parent;
    // For a child window the menu argument carries the control id.
    w.id = static_cast<int>(reinterpret_cast<uintptr_t>(menu));
    d.Find(parent)->children.push_back(hwnd);
  } else {
    w.owner = parent ? d.Root(parent) : nullptr;
    d.AddTopLevel(hwnd);
  }
  CreateStructA cs{
      param,      instance,  menu,   parent, height, width, y, x, static_cast<int32_t>(style),
      windowName, className, exStyle};
  // WM_NCCREATE refuses with 0 but WM_CREATE with -1, so a WM_CREATE handler that returns 0
  // accepts the window. Either handler may already have destroyed it, hence the lookup before the
  // clean-up.
  if (!sim::CallWindow(hwnd, kWmNcCreate, 0, reinterpret_cast<LParam>(&cs))) {
    if (d.Find(hwnd)) DestroyWindow(hwnd);
    return nullptr;
  }
  if (sim::CallWindow(hwnd, kWmCreate, 0, reinterpret_cast<LParam>(&cs)) == -1) {
    if (d.Find(hwnd)) DestroyWindow(hwnd);
    return nullptr;
  }
  if (!d.Find(hwnd)) return nullptr;
  if (style & kWsVisible) ShowWindow(hwnd, (style & kWsChild) ? kSwShowNa : kSwShow);
  return hwnd;
}

namespace {
// Sends the destroy messages down the tree without removing any record. For a parent P with a
// child C the order is WM_DESTROY to P, WM_DESTROY to C, WM_NCDESTROY to C, then WM_NCDESTROY to
// P, so a parent can still reach its children in WM_DESTROY.
void SendDestroy(Hwnd hwnd) {
  Window* w = TheDesktop().Find(hwnd);
  if (!w) return;
  sim::CallWindow(hwnd, kWmDestroy, 0, 0);
  // The list is copied because handlers may add or destroy children during the walk.
  if (Window* again = TheDesktop().Find(hwnd))
    for (Hwnd child : std::vector<Hwnd>(again->children)) SendDestroy(child);
  sim::CallWindow(hwnd, kWmNcDestroy, 0, 0);
}
}  // namespace

// Only the thread that created the window may destroy it. The window is hidden first, which takes
// focus and foreground away from it, then the messages go out, and the record is removed last so
// that handlers can still query the window.
bool DestroyWindow(Hwnd window) {
  sim::Machine::Current().kernel().PreemptionPoint();
  Window* w = sim::Need(window);
  if (!w) return false;
  if (!sim::OwnThread(*w)) {
    sim::Fail(kErrorAccessDenied);
    return false;
  }
  if (w->style & kWsVisible) ShowWindow(window, kSwHide);
  SendDestroy(window);
  // A handler may have destroyed the window itself; nothing is left to remove then, and the call
  // still succeeds.
  if (Window* again = TheDesktop().Find(window)) {
    again->destroying = true;
    TheDesktop().Destroy(window);
  }
  return true;
}

bool IsWindow(Hwnd window) { return TheDesktop().Find(window) != nullptr; }

// A child reports its parent and a top-level window its owner, which may be null.
Hwnd GetParent(Hwnd window) {
  Window* w = sim::Need(window);
  if (!w) return nullptr;
  return w->parent ? w->parent : w->owner;
}

// Returns whether the window was visible before the call, not whether the call worked. After each
// message that is followed by more work on the window, the pointer is fetched again, as the
// handler may have destroyed it.
bool ShowWindow(Hwnd window, int command) {
  sim::Machine::Current().kernel().PreemptionPoint();
  Desktop& d = TheDesktop();
  Window* w = sim::Need(window);
  if (!w) return false;
  bool wasVisible = (w->style & kWsVisible) != 0;
  bool topLevel = w->parent == nullptr;
  switch (command) {
    case kSwHide:
      if (!wasVisible) return false;
      sim::CallWindow(window, kWmShowWindow, 0, 0);
      if ((w = d.Find(window)) == nullptr) return wasVisible;
      w->style &= ~kWsVisible;
      if (topLevel && d.foreground == window) d.foreground = nullptr;
      {
        sim::MessageQueue& q = d.QueueOf(w->threadId);
        if (q.focus == window || d.IsDescendant(window, q.focus)) {
          // Hiding a top-level window clears the focus silently, while hiding a child goes through
          // SetFocus, which sends WM_KILLFOCUS.
          if (topLevel)
            q.focus = nullptr;
          else
            SetFocus(nullptr);
        }
        if (q.active == window) q.active = nullptr;
      }
      return wasVisible;
    case kSwMinimize:
    case kSwShowMinimized:
    case kSwShowMinNoActive:
      if (!wasVisible) sim::CallWindow(window, kWmShowWindow, 1, 0);
      if ((w = d.Find(window)) == nullptr) return wasVisible;
      // A minimised window still counts as visible; the iconic flag alone tells the two states
      // apart.
      w->style |= kWsVisible;
      if (!w->iconic) {
        w->iconic = true;
        sim::CallWindow(window, kWmSize, 1, 0);  // SIZE_MINIMIZED
      }
      if ((w = d.Find(window)) == nullptr) return wasVisible;
      w->needsPaint = true;
      if (command == kSwMinimize && d.foreground == window) d.foreground = nullptr;
      if (command == kSwShowMinimized && topLevel) sim::ActivateWindow(window);
      break;
    default: {
      if (!wasVisible) sim::CallWindow(window, kWmShowWindow, 1, 0);
      if ((w = d.Find(window)) == nullptr) return wasVisible;
      w->style |= kWsVisible;
      w->needsPaint = true;
      // Other commands, such as kSwShow, leave a minimised window minimised even though they may
      // activate it.
      bool restore =
          command == kSwShowNormal || command == kSwRestore || command == kSwShowMaximized;
      if (restore && w->iconic) {
        w->iconic = false;
        sim::CallWindow(window, kWmSize, 0, 0);  // SIZE_RESTORED
      }
      bool activate = command != kSwShowNa && command != kSwShowNoActivate;
      if (topLevel && activate && d.Find(window)) sim::ActivateWindow(window);
      break;
    }
  }
  // Waking the window's thread lets it notice the paint that was just marked as pending.
  if (Window* again = d.Find(window)) d.Wake(d.QueueOf(again->threadId));
  return wasVisible;
}

// Climbs the parents, since a child is visible only if each ancestor has the bit too. The answer
// is true on reaching a window without a parent, and false if a parent's handle no longer
// resolves.
bool IsWindowVisible(Hwnd window) {
  Desktop& d = TheDesktop();
  for (Window* w = d.Find(window); w; w = w->parent ? d.Find(w->parent) : nullptr) {
    if (!(w->style & kWsVisible)) return false;
    if (!w->parent) return true;
  }
  return false;
}

bool IsIconic(Hwnd window) {
  Window* w = TheDesktop().Find(window);
  return w && w->iconic;
}

bool EnableWindow(Hwnd window, bool enable) {
  Window* w = sim::Need(window);
  if (!w) return false;
  bool wasDisabled = (w->style & kWsDisabled) != 0;
  // A window already in the wanted state gets no WM_ENABLE. Enabling an enabled one, for example,
  // compares true with true and returns false, as it was not disabled.
  if (enable == !wasDisabled) return wasDisabled;
  if (enable)
    w->style &= ~kWsDisabled;
  else
    w->style |= kWsDisabled;
  if (!enable) {
    // A disabled window can't keep the focus. It is dropped without WM_KILLFOCUS, and no other
    // window receives it.
    sim::MessageQueue& q = TheDesktop().QueueOf(w->threadId);
    if (q.focus == window) q.focus = nullptr;
  }
  if (sim::OwnThread(*w)) sim::CallWindow(window, kWmEnable, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool IsWindowEnabled(Hwnd window) {
  Window* w = TheDesktop().Find(window);
  return w && !(w->style & kWsDisabled);
}

// Paints at once, bypassing the queue, but only when a paint is pending on a visible window of the
// calling thread. BeginPaint clears the pending flag, so a WM_PAINT handler that doesn't call it
// leaves the window due for painting.
bool UpdateWindow(Hwnd window) {
  Window* w = sim::Need(window);
  if (!w) return false;
  if (w->needsPaint && (w->style & kWsVisible) && sim::OwnThread(*w))
    sim::CallWindow(window, kWmPaint, 0, 0);
  return true;
}

// The rectangle and the erase flag are ignored: the whole window is marked and its thread woken.
bool InvalidateRect(Hwnd window, const Rect*, bool) {
  Desktop& d = TheDesktop();
  Window* w = sim::Need(window);
  if (!w) return false;
  w->needsPaint = true;
  d.Wake(d.QueueOf(w->threadId));
  return true;
}

// Works on the calling thread's queue and returns the window that had the focus before. That may
// be null on success too, so null alone doesn't prove failure. A window of another thread is
// refused.
Hwnd SetFocus(Hwnd window) {
  sim::Machine::Current().kernel().PreemptionPoint();
  Desktop& d = TheDesktop();
  sim::MessageQueue& q = d.CurrentQueue();
  Hwnd old = q.focus;
  if (window == nullptr) {
    q.focus = nullptr;
    if (d.Find(old)) sim::CallWindow(old, kWmKillFocus, 0, 0);
    return old;
  }
  Window* w = sim::Need(window);
  if (!w) return nullptr;
  if (!sim::OwnThread(*w)) return nullptr;
  sim::SetFocusTo(window);
  return old;
}

Hwnd GetFocus() {
  Desktop& d = TheDesktop();
  Hwnd f = d.CurrentQueue().focus;
  // The queue may still hold the handle of a destroyed window, so it is checked before being
  // handed out.
  return d.Find(f) ? f : nullptr;
}

bool SetForegroundWindow(Hwnd window) {
  sim::Machine::Current().kernel().PreemptionPoint();
  Desktop& d = TheDesktop();
  if (!sim::Need(window)) return false;
  sim::ActivateWindow(d.Root(window));
  return true;
}

Hwnd GetForegroundWindow() {
  Desktop& d = TheDesktop();
  return d.Find(d.foreground) ? d.foreground : nullptr;
}

Hwnd SetActiveWindow(Hwnd window) {
  Desktop& d = TheDesktop();
  // Read before the activation, which overwrites this entry when the window belongs to the calling
  // thread.
  Hwnd previous = d.CurrentQueue().active;
  if (!sim::Need(window)) return nullptr;
  sim::ActivateWindow(d.Root(window));
  return previous;
}

bool SetWindowTextA(Hwnd window, const char* text) {
  sim::Machine::Current().kernel().PreemptionPoint();
  if (!sim::Need(window)) return false;
  // The text travels as a message so that the window's own procedure can handle it; DefWindowProcA
  // is what stores it in the window. Null is sent as an empty string.
  return sim::Send(window, kWmSetText, 0, reinterpret_cast<LParam>(text ? text : "")) != 0;
}

int GetWindowTextA(Hwnd window, char* buffer, int size) {
  sim::Machine::Current().kernel().PreemptionPoint();
  if (!sim::Need(window) || buffer == nullptr || size <= 0) return 0;
  return static_cast<int>(
      sim::Send(window, kWmGetText, static_cast<WParam>(size), reinterpret_cast<LParam>(buffer)));
}

int GetWindowTextLengthA(Hwnd window) {
  if (!sim::Need(window)) return 0;
  return static_cast<int>(sim::Send(window, kWmGetTextLength, 0, 0));
}

// Dialog indexes are valid only for dialogs; on other windows they fail like an unknown index. A
// stored value may itself be 0, so the last error is what tells it from a failure.
intptr_t GetWindowLongPtrA(Hwnd window, int index) {
  Window* w = sim::Need(window);
  if (!w) return 0;
  switch (index) {
    case kGwlpWndProc:
      return reinterpret_cast<intptr_t>(w->proc);
    case kGwlpId:
      return w->id;
    case kGwlStyle:
      // The signed cast makes a style with the top bit set, such as 0x80000000, come back negative
      // where intptr_t is 64 bits wide.
      return static_cast<int32_t>(w->style);
    case kGwlExStyle:
      return static_cast<int32_t>(w->exStyle);
    case kGwlpUserData:
      return w->userData;
    case kDwlpMsgResult:
      if (w->isDialog) return w->dlgResult;
      break;
    case static_cast<int>(sizeof(void*)):  // DWLP_DLGPROC
      if (w->isDialog) return reinterpret_cast<intptr_t>(w->dlgProc);
      break;
    case kDwlpUser:
      if (w->isDialog) return w->dlgUser;
      break;
    default:
      break;
  }
  sim::Fail(sim::kErrorInvalidIndex);
  return 0;
}

// Stores the value and returns the one it replaced. Changing the style here sends no messages and
// touches neither focus nor foreground, unlike ShowWindow and EnableWindow.
intptr_t SetWindowLongPtrA(Hwnd window, int index, intptr_t value) {
  Window* w = sim::Need(window);
  if (!w) return 0;
  intptr_t old = GetWindowLongPtrA(window, index);
  switch (index) {
    case kGwlpWndProc:
      w->proc = reinterpret_cast<WndProc>(value);
      return old;
    case kGwlpId:
      w->id = static_cast<int>(value);
      return old;
    case kGwlStyle:
      w->style = static_cast<uint32_t>(value);
      return old;
    case kGwlExStyle:
      w->exStyle = static_cast<uint32_t>(value);
      return old;
    case kGwlpUserData:
      w->userData = value;
      return old;
    case kDwlpMsgResult:
      if (w->isDialog) {
        w->dlgResult = value;
        return old;
      }
      break;
    case static_cast<int>(sizeof(void*)):
      if (w->isDialog) {
        w->dlgProc = reinterpret_cast<DlgProc>(value);
        return old;
      }
      break;
    case kDwlpUser:
      if (w->isDialog) {
        w->dlgUser = value;
        return old;
      }
      break;
    default:
      break;
  }
  sim::Fail(sim::kErrorInvalidIndex);
  return 0;
}

// Simulated windows have no borders or caption, so the client area is the full window size with
// its origin at 0, 0.
bool GetClientRect(Hwnd window, Rect* rect) {
  Window* w = sim::Need(window);
  if (!w || !rect) return false;
  // A minimised window's client area is taken as the size of its icon.
  if (w->iconic) {
    *rect = {0, 0, GetSystemMetrics(kSmCxIcon), GetSystemMetrics(kSmCyIcon)};
    return true;
  }
  *rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return true;
}

bool GetWindowRect(Hwnd window, Rect* rect) {
  Window* w = sim::Need(window);
  if (!w || !rect) return false;
  *rect = w->rect;
  // A child's rectangle is relative to its parent, so each ancestor's left and top are added to
  // both edges, which keeps the size. A child at left 10 in a parent at left 100 is reported at
  // 110.
  for (Window* p = TheDesktop().Find(w->parent); p; p = TheDesktop().Find(p->parent)) {
    rect->left += p->rect.left;
    rect->right += p->rect.left;
    rect->top += p->rect.top;
    rect->bottom += p->rect.top;
  }
  return true;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case kSmCxScreen:
      return 1024;
    case kSmCyScreen:
      return 768;
    // Icons grow with the display's DPI setting (96, 120, 144, ...).
    case kSmCxIcon:
    case kSmCyIcon:
      // Multiplying before dividing keeps the fraction: at 120 DPI, 32 * 120 / 96 is 40, whereas
      // 120 / 96 on its own would round down to 1.
      return 32 * TheDesktop().dpi / 96;
    case kSmCxSmIcon:
    case kSmCySmIcon:
      return 16 * TheDesktop().dpi / 96;
    default:
      return 0;
  }
}

// Hands out a new device context on each call and maps it to the window. DrawIcon relies on that
// mapping to know where it draws, and EndPaint removes it.
Hdc BeginPaint(Hwnd window, PaintStruct* paint) {
  Desktop& d = TheDesktop();
  Window* w = sim::Need(window);
  if (!w || !paint) return nullptr;
  static uintptr_t nextDc = 0x40010;
  Hdc dc = reinterpret_cast<Hdc>(nextDc);
  nextDc += 4;
  d.paintContexts[reinterpret_cast<uintptr_t>(dc)] = window;
  // Cleared at the start, so an InvalidateRect made while painting asks for another paint.
  w->needsPaint = false;
  *paint = PaintStruct{};
  paint->hdc = dc;
  GetClientRect(window, &paint->rcPaint);
  return dc;
}

bool EndPaint(Hwnd, const PaintStruct* paint) {
  if (!paint) return false;
  TheDesktop().paintContexts.erase(reinterpret_cast<uintptr_t>(paint->hdc));
  return true;
}

// Records the icon's resource id and position rather than drawing pixels. The context must come
// from a BeginPaint whose EndPaint has not yet been called.
bool DrawIcon(Hdc dc, int x, int y, Hicon icon) {
  Desktop& d = TheDesktop();
  auto it = d.paintContexts.find(reinterpret_cast<uintptr_t>(dc));
  sim::Icon* i = d.FindIcon(icon);
  if (it == d.paintContexts.end() || !i) {
    sim::Fail(kErrorInvalidHandle);
    return false;
  }
  d.iconsDrawn.push_back({it->second, i->resourceId, x, y});
  return true;
}

LResult KESTREL_WINAPI DefWindowProcA(Hwnd window, uint32_t message, WParam wParam, LParam lParam) {
  Desktop& d = TheDesktop();
  Window* w = d.Find(window);
  if (!w) return 0;
  switch (message) {
    case kWmNcCreate: {
      auto* cs = reinterpret_cast<const CreateStructA*>(lParam);
      if (cs && cs->lpszName && !IsIntResource(cs->lpszName)) w->text = cs->lpszName;
      return 1;
    }
    case kWmClose:
      DestroyWindow(window);
      return 0;
    case kWmSetText:
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return 1;
    case kWmGetText: {
      if (wParam == 0 || lParam == 0) return 0;
      // One byte is kept for the terminator: with a buffer of 4, "Hello" is copied as "Hel" and 3
      // is returned.
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::memcpy(reinterpret_cast<char*>(lParam), w->text.data(), n);
      reinterpret_cast<char*>(lParam)[n] = '\0';
      return static_cast<LResult>(n);
    }
    case kWmGetTextLength:
      return static_cast<LResult>(w->text.size());
    case kWmPaint: {
      PaintStruct ps;
      // Painting nothing still has to clear the pending flag, or the window would stay due for
      // painting.
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case kWmEraseBkgnd:
    case kWmIconEraseBkgnd:
      return 1;
    case kWmQueryEndSession:
      return 1;
    case kWmDeviceChange:
      return 1;
    case kWmSetIcon: {
      Hicon* slot = wParam == 1 ? &w->bigIcon : &w->smallIcon;  // ICON_BIG is 1
      Hicon old = *slot;
      *slot = reinterpret_cast<Hicon>(lParam);
      return reinterpret_cast<LResult>(old);
    }
    case 0x007F:  // WM_GETICON
      return reinterpret_cast<LResult>(wParam == 1 ? w->bigIcon : w->smallIcon);
    case kWmQueryDragIcon:
      return 0;
    case kWmSysCommand:
      // Windows uses the low four bits of the command internally, so they are masked off before
      // comparing.
      switch (wParam & 0xFFF0) {
        case kScClose:
          sim::CallWindow(window, kWmClose, 0, 0);
          return 0;
        case kScMinimize:
          ShowWindow(window, kSwMinimize);
          return 0;
        case kScRestore:
          ShowWindow(window, kSwRestore);
          return 0;
        default:
          return 0;
      }
    case sim::kWmNcLButtonDown:
      // Caption buttons become system commands sent through the window's own procedure, which lets
      // a program intercept them before they close or minimise the window.
      if (wParam == sim::kHtClose) sim::CallWindow(window, kWmSysCommand, kScClose, lParam);
      if (wParam == sim::kHtMinButton) sim::CallWindow(window, kWmSysCommand, kScMinimize, lParam);
      return 0;
    case kWmSysKeyDown:
      // Alt+F4 closes the top-level window the key was typed in.
      if (wParam == kVkF4 && (lParam & (1 << 29)))
        sim::Post(d.Root(window), kWmSysCommand, kScClose, 0);
      return 0;
    case sim::kWmKeyF1: {
      HelpInfo info{};
      info.cbSize = sizeof info;
      info.iContextType = kHelpInfoWindow;
      info.iCtrlId = w->id;
      info.hItemHandle = window;
      info.MousePos = d.cursor;
      sim::CallWindow(window, kWmHelp, 0, reinterpret_cast<LParam>(&info));
      return 0;
    }
    case kWmHelp:
      // Help climbs from parent to parent until a procedure handles it or a top-level window is
      // reached.
      if (w->parent) return sim::CallWindow(w->parent, kWmHelp, wParam, lParam);
      return 0;
    case kWmActivate:
      if (LoWord(wParam) != kWaInactive && !w->parent) {
        sim::MessageQueue& q = d.QueueOf(w->threadId);
        // Focus already inside the window is left alone, so activation doesn't take it away from a
        // control.
        if (!d.Find(q.focus) || d.Root(q.focus) != window) sim::SetFocusTo(window);
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace kestrel::os
