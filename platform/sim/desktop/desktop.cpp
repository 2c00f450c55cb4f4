// The desktop's tables: windows, queues, menus and icons, and what goes when a thread
// or a process ends.
#include "platform/sim/desktop/desktop.h"

#include <strings.h>

#include <algorithm>

#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/kernel/sync_objects.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"

namespace kestrel::sim {
namespace {
// Orders names without regard to case, so "BUTTON" and "Button" are one key in the class and
// registered message tables. The comparison must be strict, since the map takes two names as equal
// when neither is less.
bool NoCaseLess(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}
}  // namespace

os::LResult KESTREL_WINAPI DialogClassProc(os::Hwnd, uint32_t, os::WParam, os::LParam);

// Puts the standard control classes and the dialog class, which Windows calls "#32770", in the
// table before the program can register its own.
Desktop::Desktop() : classes(NoCaseLess), registeredMessages(NoCaseLess) {
  classes["Button"] = {"Button", &ButtonProc, 0, nullptr};
  classes["Edit"] = {"Edit", &EditProc, 0, nullptr};
  classes["Static"] = {"Static", &StaticProc, 0, nullptr};
  classes["ListBox"] = {"ListBox", &ListBoxProc, 0, nullptr};
  classes["#32770"] = {"#32770", &DialogClassProc, 0, nullptr};
}

Desktop::~Desktop() = default;

Desktop& TheDesktop() { return Machine::Current().desktop(); }
uint32_t CurrentThreadId() { return Machine::Current().kernel().CurrentThread().id; }
uint32_t CurrentProcessId() { return Machine::Current().processes().Current().id; }
uint64_t NowMs() { return Machine::Current().kernel().NowMs(); }

// Handles run in steps of 4 from kFirstWindow, so one converts straight to a slot: kFirstWindow +
// 8 is slot 2, and kFirstWindow + 6 is refused by the remainder. A window marked destroying counts
// as gone, although its record still exists.
Window* Desktop::Find(os::Hwnd hwnd) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(hwnd);
  if (value < kFirstWindow || (value - kFirstWindow) % 4 != 0) return nullptr;
  const uintptr_t number = (value - kFirstWindow) / 4;
  if (number >= windowsByNumber_.size()) return nullptr;
  Window* w = windowsByNumber_[number];
  return w == nullptr || w->destroying ? nullptr : w;
}

// The new window is in neither the z-order nor a parent's list yet. The reference stays good until
// Destroy, because the window has its own allocation.
Window& Desktop::Create(const std::string& className, os::WndProc proc) {
  auto window = std::make_unique<Window>();
  window->hwnd = reinterpret_cast<os::Hwnd>(nextWindow_);
  nextWindow_ += 4;
  window->className = className;
  window->proc = proc;
  window->threadId = CurrentThreadId();
  window->processId = CurrentProcessId();
  Window& w = *window;
  // One slot is added for each handle given out, in the same order; Find's arithmetic depends on
  // the two staying in step.
  windowsByNumber_.push_back(&w);
  windows_[reinterpret_cast<uintptr_t>(w.hwnd)] = std::move(window);
  return w;
}

// Removes a window and its children from the tables without sending them messages. It searches
// windows_ directly because Find would refuse a window already marked destroying. An unknown
// handle is ignored.
void Desktop::Destroy(os::Hwnd hwnd) {
  auto it = windows_.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == windows_.end()) return;
  Window& w = *it->second;
  // Walks a copy, since each child may remove itself from this list as it goes.
  for (os::Hwnd child : std::vector<os::Hwnd>(w.children)) Destroy(child);
  if (w.parent)
    if (Window* p = Find(w.parent)) std::erase(p->children, hwnd);
  std::erase(zOrder_, hwnd);
  if (foreground == hwnd) foreground = nullptr;
  auto q = queues_.find(w.threadId);
  if (q != queues_.end()) {
    MessageQueue& queue = *q->second;
    if (queue.focus == hwnd) queue.focus = nullptr;
    if (queue.active == hwnd) queue.active = nullptr;
    // Timers and messages still waiting for the window go with it, so the queue never delivers one
    // to a dead handle.
    std::erase_if(queue.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    std::erase_if(queue.posted, [&](const os::Msg& m) { return m.hwnd == hwnd; });
    std::erase_if(queue.input, [&](const os::Msg& m) { return m.hwnd == hwnd; });
  }
  if (w.systemMenu) DestroyMenuTree(w.systemMenu);
  if (trackedMenu && trackedMenu->owner == hwnd) trackedMenu->closed = true;
  // The slot is emptied but kept: removing it would shift every later window away from its handle.
  // This must precede the erase, which invalidates it.
  windowsByNumber_[(it->first - kFirstWindow) / 4] = nullptr;
  windows_.erase(it);
}

std::vector<os::Hwnd> Desktop::TopLevel() const { return zOrder_; }

// Climbs to the window without a parent. The result is null if the window or one of its ancestors
// is gone or being destroyed.
os::Hwnd Desktop::Root(os::Hwnd hwnd) {
  Window* w = Find(hwnd);
  while (w && w->parent) {
    hwnd = w->parent;
    w = Find(hwnd);
  }
  return w ? hwnd : nullptr;
}

// A window is not its own descendant; callers that want it included compare the handles as well.
bool Desktop::IsDescendant(os::Hwnd ancestor, os::Hwnd hwnd) {
  for (Window* w = Find(hwnd); w && w->parent; w = Find(w->parent))
    if (w->parent == ancestor) return true;
  return false;
}

void Desktop::BringToTop(os::Hwnd hwnd) {
  Window* w = Find(hwnd);
  if (!w || w->parent) return;
  // The front of zOrder_ is the top. Removing the old entry first keeps each window listed once.
  std::erase(zOrder_, hwnd);
  zOrder_.insert(zOrder_.begin(), hwnd);
}

// Creates the queue on first use. Code that must not bring one into being, such as WakeQueueOf,
// searches queues_ instead.
MessageQueue& Desktop::QueueOf(uint32_t threadId) {
  auto& q = queues_[threadId];
  if (!q) {
    q = std::make_unique<MessageQueue>();
    q->threadId = threadId;
    q->wake = std::make_shared<EventObject>(false, false);
  }
  return *q;
}

MessageQueue& Desktop::CurrentQueue() { return QueueOf(CurrentThreadId()); }

void Desktop::Wake(MessageQueue& queue) {
  // The event is signaled before the kernel is told, so that waits it looks at again find the new
  // state.
  queue.wake->signaled = true;
  Machine::Current().kernel().ObjectsChanged();
}

void Desktop::WakeQueueOf(uint32_t threadId) {
  auto it = queues_.find(threadId);
  if (it != queues_.end()) Wake(*it->second);
}

namespace {
// Answers each unhandled send with 0, so that a sender waiting for the reply does not wait for a
// thread that has ended.
void FailSends(MessageQueue& queue) {
  for (auto& s : queue.sent) {
    s->done = true;
    s->result = 0;
    if (s->doneEvent) s->doneEvent->signaled = true;
  }
  queue.sent.clear();
  Machine::Current().kernel().ObjectsChanged();
}
}  // namespace

void Desktop::ThreadEnded(uint32_t threadId) {
  // Handles are gathered first because Destroy erases from windows_, which would upset the loop.
  // Children are left out, as Destroy takes them with their parent.
  std::vector<os::Hwnd> gone;
  for (auto& [value, w] : windows_)
    if (w->threadId == threadId && !w->parent) gone.push_back(w->hwnd);
  for (os::Hwnd hwnd : gone) Destroy(hwnd);
  auto q = queues_.find(threadId);
  if (q != queues_.end()) {
    // The pending sends must be answered before the queue that lists them is erased.
    FailSends(*q->second);
    queues_.erase(q);
  }
  if (trackedMenu && trackedMenu->threadId == threadId) trackedMenu.reset();
}

void Desktop::ProcessEnded(uint32_t processId) {
  std::vector<os::Hwnd> gone;
  std::vector<uint32_t> threads;
  for (auto& [value, w] : windows_)
    if (w->processId == processId && !w->parent) {
      gone.push_back(w->hwnd);
      threads.push_back(w->threadId);
    }
  for (os::Hwnd hwnd : gone) Destroy(hwnd);
  // A thread appears once for each of its top-level windows; a repeat is harmless, since the first
  // pass has emptied its list of sends.
  for (uint32_t t : threads) {
    auto q = queues_.find(t);
    if (q != queues_.end()) FailSends(*q->second);
  }
  // Gathered after the windows are destroyed, since that already removes their system menus.
  // Popups carry the process id too, so each is erased by itself without walking a tree.
  std::vector<uintptr_t> menus;
  for (auto& [value, m] : menus_)
    if (m->processId == processId) menus.push_back(value);
  for (uintptr_t m : menus) menus_.erase(m);
}

Menu* Desktop::FindMenu(os::Hmenu handle) {
  auto it = menus_.find(reinterpret_cast<uintptr_t>(handle));
  return it == menus_.end() ? nullptr : it->second.get();
}

Menu& Desktop::NewMenu() {
  auto menu = std::make_unique<Menu>();
  menu->handle = reinterpret_cast<os::Hmenu>(nextMenu_);
  nextMenu_ += 4;
  menu->processId = CurrentProcessId();
  Menu& m = *menu;
  menus_[reinterpret_cast<uintptr_t>(m.handle)] = std::move(menu);
  return m;
}

void Desktop::DestroyMenuTree(os::Hmenu handle) {
  Menu* m = FindMenu(handle);
  if (!m) return;
  // The popup handles are copied out because the erase frees the menu and its items. Erasing
  // before the recursion also ends it if a menu contains itself.
  std::vector<os::Hmenu> popups;
  for (auto& item : m->items)
    if (item.popup) popups.push_back(item.popup);
  menus_.erase(reinterpret_cast<uintptr_t>(handle));
  for (os::Hmenu p : popups) DestroyMenuTree(p);
}

Icon* Desktop::FindIcon(os::Hicon handle) {
  auto it = icons_.find(reinterpret_cast<uintptr_t>(handle));
  return it == icons_.end() ? nullptr : it->second.get();
}

Icon& Desktop::NewIcon() {
  auto icon = std::make_unique<Icon>();
  icon->handle = reinterpret_cast<os::Hicon>(nextIcon_);
  nextIcon_ += 4;
  Icon& i = *icon;
  icons_[reinterpret_cast<uintptr_t>(i.handle)] = std::move(icon);
  return i;
}

// Does not look for an existing entry, so it is for a window not yet listed; BringToTop moves one
// that is.
void Desktop::AddTopLevel(os::Hwnd hwnd) { zOrder_.insert(zOrder_.begin(), hwnd); }

// Includes child and hidden windows. The pointers are good only until one of the windows is
// destroyed.
std::vector<Window*> Desktop::WindowsOfThread(uint32_t threadId) {
  std::vector<Window*> out;
  for (auto& [value, w] : windows_)
    if (w->threadId == threadId && !w->destroying) out.push_back(w.get());
  return out;
}

os::Hwnd Desktop::WindowToPaint(uint32_t threadId, os::Hwnd filter) {
  // A message loop asks at every turn, mostly with its windows hidden: only the trees of
  // visible top-level windows are walked, and a hidden window hides its whole subtree.
  uintptr_t best = 0;
  std::vector<Window*> pending;
  for (os::Hwnd top : zOrder_) {
    Window* w = Find(top);
    if (w && (w->style & os::kWsVisible)) pending.push_back(w);
  }
  while (!pending.empty()) {
    Window* w = pending.back();
    pending.pop_back();
    const uintptr_t value = reinterpret_cast<uintptr_t>(w->hwnd);
    // The lowest handle wins, which is the window created first, so the answer does not depend on
    // the order of the walk. The paint flag is left set, and the same window is returned until
    // something clears it.
    if (w->needsPaint && w->threadId == threadId && (best == 0 || value < best) &&
        (filter == nullptr || w->hwnd == filter || IsDescendant(filter, w->hwnd)))
      best = value;
    for (os::Hwnd child : w->children) {
      Window* c = Find(child);
      if (c && (c->style & os::kWsVisible)) pending.push_back(c);
    }
  }
  return reinterpret_cast<os::Hwnd>(best);
}

}  // namespace kestrel::sim
