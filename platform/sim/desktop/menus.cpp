// Menus: built from templates or by appending, the window's system menu, and popup menus
// tracked until the person chooses or dismisses them.
#include "platform/menus.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/desktop/resource_file.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/sync_objects.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"

namespace kestrel::sim {
namespace {

// Keeps the simulated desktop's menus and runs the loop that tracks a popup. Menus live in the
// desktop under their handles: templates, appending and the window's system menu fill item lists
// there, and the calls that take a menu handle look it up first. Tracking puts the open menu in
// the desktop's trackedMenu, pumps the calling thread's messages until that record is marked
// closed, then clears it. The chosen id goes back to the caller or is posted to the owner as a
// command.
constexpr uint32_t kErrorInvalidMenuHandle = 1401;
Kernel& K() { return Machine::Current().kernel(); }

// Sets the last error only when the lookup fails, so a caller just returns its own failure value
// on null.
Menu* NeedMenu(os::Hmenu menu) {
  Menu* m = TheDesktop().FindMenu(menu);
  if (!m) K().SetLastError(kErrorInvalidMenuHandle);
  return m;
}

// Depth first: a popup's children become a menu of their own, and the parent item keeps only that
// menu's handle.
os::Hmenu Build(const std::vector<MenuTemplateItem>& items) {
  Menu& m = TheDesktop().NewMenu();
  os::Hmenu handle = m.handle;
  for (const MenuTemplateItem& t : items) {
    MenuItem item;
    item.flags = t.flags & ~os::kMfPopup;
    item.text = t.text;
    item.id = t.id;
    if (t.flags & os::kMfPopup) item.popup = Build(t.children);
    // windres writes MENUITEM SEPARATOR as an item with no text and no id.
    if (!(t.flags & os::kMfPopup) && t.text.empty() && t.id == 0) item.flags |= os::kMfSeparator;
    // The menu is found again by handle because the recursive Build above may have created more
    // menus since `m` was taken.
    TheDesktop().FindMenu(handle)->items.push_back(std::move(item));
  }
  return handle;
}

// The item `item` names: a command id (searched through popups) or a position.
MenuItem* Locate(Menu& menu, uint32_t item, uint32_t flags, Menu** owner = nullptr) {
  // A position counts only in this menu and never reaches into popups: with three items, 2 is the
  // last and 3 finds nothing.
  if (flags & os::kMfByPosition) {
    if (item >= menu.items.size()) return nullptr;
    if (owner) *owner = &menu;
    return &menu.items[item];
  }
  // Ids are searched depth first in item order, so the first match wins when an id occurs twice.
  // Popup items and separators never match by id. The recursion passes the same flags, which lack
  // the by-position bit here, so submenus are searched by id too.
  for (MenuItem& i : menu.items) {
    if (!i.popup && !(i.flags & os::kMfSeparator) && i.id == item) {
      if (owner) *owner = &menu;
      return &i;
    }
    if (i.popup)
      if (Menu* sub = TheDesktop().FindMenu(i.popup))
        if (MenuItem* found = Locate(*sub, item, flags, owner)) return found;
  }
  return nullptr;
}

}  // namespace

os::Hmenu BuildMenu(const std::vector<MenuTemplateItem>& items) { return Build(items); }

}  // namespace kestrel::sim

namespace kestrel::os {
using sim::TheDesktop;

// The system menu is made on the first request and kept in the window, so later calls return the
// same handle with any changes made to it. Reverting destroys it and returns null; the next plain
// call builds a fresh one.
Hmenu GetSystemMenu(Hwnd window, bool revert) {
  sim::Window* w = TheDesktop().Find(window);
  if (!w) {
    sim::K().SetLastError(1400);
    return nullptr;
  }
  if (revert) {
    if (w->systemMenu) TheDesktop().DestroyMenuTree(w->systemMenu);
    w->systemMenu = nullptr;
    return nullptr;
  }
  if (!w->systemMenu) {
    sim::Menu& m = TheDesktop().NewMenu();
    m.items = {{kMfString, kScRestore, "&Restore", nullptr},
               {kMfString, kScMove, "&Move", nullptr},
               {kMfString, kScSize, "&Size", nullptr},
               {kMfString, kScMinimize, "Mi&nimize", nullptr},
               {kMfString, kScMaximize, "Ma&ximize", nullptr},
               {kMfSeparator, 0, "", nullptr},
               {kMfString, kScClose, "&Close\tAlt+F4", nullptr}};
    // A position, not an id: Restore is 0, the separator 5 and Close 6. Adding or moving entries
    // above means changing it.
    m.defaultItem = 6;
    w->systemMenu = m.handle;
  }
  return w->systemMenu;
}

Hmenu CreatePopupMenu() { return TheDesktop().NewMenu().handle; }

// Each call builds a new menu from the stored template, so changing one loaded copy leaves the
// template and other copies as they were. The last error tells a program without resources (1812)
// from an unknown menu name (1814).
Hmenu LoadMenuA(Hinstance, const char* name) {
  sim::K().PreemptionPoint();
  auto resources = sim::CurrentResources();
  if (!resources) {
    sim::K().SetLastError(1812);
    return nullptr;
  }
  auto it = resources->menus.find(sim::ResourceKey(name));
  if (it == resources->menus.end()) {
    sim::K().SetLastError(1814);
    return nullptr;
  }
  return sim::BuildMenu(it->second);
}

bool DestroyMenu(Hmenu menu) {
  if (!sim::NeedMenu(menu)) return false;
  TheDesktop().DestroyMenuTree(menu);
  return true;
}

bool AppendMenuA(Hmenu menu, uint32_t flags, uintptr_t idOrPopup, const char* text) {
  sim::Menu* m = sim::NeedMenu(menu);
  if (!m) return false;
  sim::MenuItem item;
  // The popup bit is not stored; a non-null popup handle is what marks a submenu, as in Build.
  item.flags = flags & ~kMfPopup;
  if (flags & kMfPopup)
    item.popup = reinterpret_cast<Hmenu>(idOrPopup);
  else
    item.id = static_cast<uint32_t>(idOrPopup);
  // A separator drops its text, and a null text leaves the item's text empty.
  if (!(flags & kMfSeparator) && text) item.text = text;
  m->items.push_back(std::move(item));
  return true;
}

Hmenu GetSubMenu(Hmenu menu, int position) {
  sim::Menu* m = sim::NeedMenu(menu);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
  return m->items[position].popup;
}

int GetMenuItemCount(Hmenu menu) {
  sim::Menu* m = sim::NeedMenu(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

// A popup item has no command id, so it gives the same value as a bad position or an unknown menu.
uint32_t GetMenuItemID(Hmenu menu, int position) {
  sim::Menu* m = sim::NeedMenu(menu);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return 0xFFFFFFFFu;
  const sim::MenuItem& item = m->items[position];
  if (item.popup) return 0xFFFFFFFFu;
  return item.id;
}

int GetMenuStringA(Hmenu menu, uint32_t item, char* buffer, int size, uint32_t flags) {
  sim::Menu* m = sim::NeedMenu(menu);
  if (!m) return 0;
  sim::MenuItem* i = sim::Locate(*m, item, flags);
  if (!i) return 0;
  // Without a buffer the answer is the full length, excluding the terminator. With one, at most
  // size - 1 characters are copied: "&Close" with size 4 yields "&Cl" and returns 3.
  if (!buffer || size <= 0) return static_cast<int>(i->text.size());
  size_t n = std::min<size_t>(i->text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, i->text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// `enable` carries both how `item` is to be read (position or id) and the new state. Both state
// bits are cleared before the new ones go in, so passing neither enables the item.
int EnableMenuItem(Hmenu menu, uint32_t item, uint32_t enable) {
  sim::Menu* m = sim::NeedMenu(menu);
  if (!m) return -1;
  sim::MenuItem* i = sim::Locate(*m, item, enable);
  if (!i) return -1;
  int previous = static_cast<int>(i->flags & (kMfGrayed | kMfDisabled));
  i->flags = (i->flags & ~(kMfGrayed | kMfDisabled)) | (enable & (kMfGrayed | kMfDisabled));
  return previous;
}

uint32_t CheckMenuItem(Hmenu menu, uint32_t item, uint32_t check) {
  sim::Menu* m = sim::NeedMenu(menu);
  if (!m) return 0xFFFFFFFFu;
  sim::MenuItem* i = sim::Locate(*m, item, check);
  if (!i) return 0xFFFFFFFFu;
  uint32_t previous = i->flags & kMfChecked;
  i->flags = (i->flags & ~kMfChecked) | (check & kMfChecked);
  return previous;
}

bool SetMenuDefaultItem(Hmenu menu, uint32_t item, uint32_t byPosition) {
  sim::Menu* m = sim::NeedMenu(menu);
  if (!m) return false;
  if (item == 0xFFFFFFFFu) {
    m->defaultItem = -1;
    return true;
  }
  if (byPosition) {
    if (item >= m->items.size()) return false;
    m->defaultItem = static_cast<int>(item);
    return true;
  }
  // The default is stored as a position, so the id is turned into one. Unlike Locate, this looks
  // only at the menu's own items and not inside popups.
  for (size_t p = 0; p < m->items.size(); ++p)
    if (!m->items[p].popup && m->items[p].id == item) {
      m->defaultItem = static_cast<int>(p);
      return true;
    }
  return false;
}

int TrackPopupMenu(Hmenu menu, uint32_t flags, int x, int y, int, Hwnd owner, const Rect*) {
  sim::K().PreemptionPoint();
  sim::Desktop& d = TheDesktop();
  if (!sim::NeedMenu(menu)) return 0;
  sim::Window* w = d.Find(owner);
  // The loop below serves the calling thread's queue, so the owner must belong to that thread.
  if (!w || w->threadId != sim::CurrentThreadId()) {
    sim::K().SetLastError(1400);
    return 0;
  }
  if (d.trackedMenu) {
    sim::K().SetLastError(1446);  // ERROR_POPUP_ALREADY_ACTIVE
    return 0;
  }
  // Sent before the menu is recorded as tracked, so the owner can adjust its items before the
  // person can see or choose any.
  if (!(flags & kTpmNoNotify))
    sim::CallWindow(owner, kWmInitMenuPopup, reinterpret_cast<WParam>(menu), 0);
  d.trackedMenu = sim::TrackedMenu{menu, owner, flags, x, y, false, 0, sim::CurrentThreadId()};
  // The menu's own modal loop, as Windows' menu loop: what is sent is handled, what is
  // posted and the timers are dispatched; the person's input goes to the menu, and a quit
  // request waits for the program's own loop.
  for (;;) {
    if (!d.trackedMenu || d.trackedMenu->closed) break;
    sim::Machine::Current().processes().UnwindIfTerminated();
    Msg msg;
    // The message is copied and removed before dispatch, since its handler may itself work on the
    // queue. Posted messages go first: timers are looked at only once none are left.
    if (sim::MessageQueue& q = d.CurrentQueue(); !q.posted.empty()) {
      msg = q.posted.front();
      q.posted.pop_front();
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    if (sim::NextMessage(&msg, nullptr, kWmTimer, kWmTimer, true, false)) {
      DispatchMessageA(&msg);
      continue;
    }
    sim::HandleSentMessages(d.CurrentQueue());
    // Checked again because a sent message may have closed the menu, which would otherwise cost a
    // wait. The wait is limited, so the loop also goes round without a wake.
    if (!d.trackedMenu || d.trackedMenu->closed) break;
    sim::K().WaitForObjects({d.CurrentQueue().wake}, false, 100);
  }
  uint32_t chosen = d.trackedMenu ? d.trackedMenu->chosen : 0;
  d.trackedMenu.reset();
  // Choosing id 40 returns 40 with kTpmReturnCmd; otherwise 40 is posted as a command and the
  // result is 1. Dismissing gives 0 either way. The owner is looked up again because a handler run
  // by the loop may have destroyed it.
  if (flags & kTpmReturnCmd) return static_cast<int>(chosen);
  if (chosen && d.Find(owner)) sim::Post(owner, kWmCommand, chosen, 0);
  return chosen != 0;
}

bool GetCursorPos(Point* point) {
  if (!point) return false;
  *point = TheDesktop().cursor;
  return true;
}

}  // namespace kestrel::os
