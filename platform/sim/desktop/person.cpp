// What the person at the simulated workstation sees and does. Input goes to the queue of
// the thread owning the window, as the system's raw input does; the shell's callbacks and
// the system's broadcasts are sent as Windows sends them.
#include "platform/sim/desktop/person.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>

#include "platform/dialogs.h"
#include "platform/drives.h"
#include "platform/menus.h"
#include "platform/messages.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::sim {
namespace {

// Plays the person in front of the simulated desktop: reads windows, controls, menus and tray
// icons into plain copies, and turns actions into messages. Input is posted, so those calls return
// before the program has reacted, while device and session broadcasts are sent and wait for each
// window. Menu choices work through the desktop's trackedMenu record, which the tracking loop on
// the program's thread watches. Handles are looked up again before use because the windows behind
// them may be gone.
constexpr uint32_t kWmNcLButtonDown = 0x00A1;
constexpr os::WParam kHtMinButton = 8;
constexpr os::WParam kHtClose = 20;
// How long the system waits for a window to answer a broadcast.
constexpr uint32_t kBroadcastTimeoutMs = 30000;

Window* W(os::Hwnd hwnd) { return TheDesktop().Find(hwnd); }

WindowView View(const Window& w) {
  WindowView v;
  v.hwnd = w.hwnd;
  v.className = w.className;
  v.caption = w.text;
  v.templateId = w.templateId;
  v.visible = os::IsWindowVisible(w.hwnd);
  v.minimised = w.iconic;
  v.enabled = !(w.style & os::kWsDisabled);
  v.processId = w.processId;
  return v;
}

// Looks only at direct children and returns the first with the id, so of several controls sharing
// an id the later ones cannot be reached this way.
os::Hwnd ControlHandle(os::Hwnd dialog, int id) {
  Window* d = W(dialog);
  if (!d) return nullptr;
  for (os::Hwnd c : d->children)
    if (Window* w = W(c); w && w->id == id) return c;
  return nullptr;
}

// Throws for a missing window or control, so a wrong id in a test fails at once instead of reading
// as an empty value.
Window& NeedControl(os::Hwnd dialog, int id) {
  Window* w = W(ControlHandle(dialog, id));
  if (!w) throw std::logic_error("no control " + std::to_string(id) + " in that window");
  return *w;
}

// Packs x into the low word and y into the high word: (25, 7) becomes 0x00070019.
os::LParam At(int x, int y) {
  return os::MakeLParam(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

// The window keys go to: the focus of the foreground window's thread, else that window.
os::Hwnd KeyTarget() {
  Desktop& d = TheDesktop();
  Window* fg = W(d.foreground);
  if (!fg) return nullptr;
  os::Hwnd focus = d.QueueOf(fg->threadId).focus;
  // A thread has one focus for all its windows, so it may lie in another top-level window; the
  // keys then go to the foreground window itself.
  if (W(focus) && d.Root(focus) == d.foreground) return focus;
  return d.foreground;
}

// Posts a key's down and up together. Bit 0 is the repeat count of 1, bits 16 to 23 carry the
// character, and bit 29 marks Alt; the up message adds bits 30 and 31. For 'a' (0x61) that is
// 0x00610001, then 0xC0610001.
void Key(os::Hwnd target, uint32_t message, uint32_t vk, uint32_t ch = 0, bool alt = false) {
  os::LParam l = 1 | (static_cast<os::LParam>(ch & 0xFF) << 16) | (alt ? (1 << 29) : 0);
  PostInput(target, message, vk, l);
  PostInput(target, message == os::kWmKeyDown ? os::kWmKeyUp : os::kWmSysKeyUp, vk,
            l | (static_cast<os::LParam>(3) << 30));
}

void MouseOnTray(size_t index, std::initializer_list<uint32_t> messages) {
  Desktop& d = TheDesktop();
  if (index >= d.tray.size()) throw std::logic_error("no such tray icon");
  // A copy, so the handle and ids stay valid for the whole sequence even if the tray list changes
  // meanwhile.
  TrayIcon icon = d.tray[index];
  if (!W(icon.hwnd)) {
    // The icon of a window that is gone vanishes when the mouse passes over it.
    d.tray.erase(d.tray.begin() + static_cast<std::ptrdiff_t>(index));
    return;
  }
  for (uint32_t m : messages) SendNotify(icon.hwnd, icon.callbackMessage, icon.id, m);
}

// Windows are asked one after another, each with its own time limit, so three that never answer
// can take 90 seconds together. One that was destroyed before its turn is skipped.
void Broadcast(uint32_t message, os::WParam wParam, os::LParam lParam) {
  for (os::Hwnd top : TheDesktop().TopLevel())
    if (W(top)) Send(top, message, wParam, lParam, kBroadcastTimeoutMs);
}

// The message carries a pointer to this local struct, so it has to be sent, not posted. `letter`
// must be an upper-case drive letter: 'A' gives mask 1 and 'E' gives 1 << 4, which is 16.
void VolumeBroadcast(char letter, uint32_t event) {
  os::DevBroadcastVolume volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = os::kDbtDevtypVolume;
  volume.dbcv_unitmask = 1u << (letter - 'A');
  volume.dbcv_flags = 0;
  Broadcast(os::kWmDeviceChange, event, reinterpret_cast<os::LParam>(&volume));
}

}  // namespace

std::vector<WindowView> TopLevelWindows(bool includeHidden) {
  std::vector<WindowView> out;
  for (os::Hwnd h : TheDesktop().TopLevel())
    if (Window* w = W(h); w && (includeHidden || os::IsWindowVisible(h))) out.push_back(View(*w));
  return out;
}

WindowView ViewOf(os::Hwnd window) {
  Window* w = W(window);
  return w ? View(*w) : WindowView{};
}

// With several windows from one template, the first in top-level order is returned.
os::Hwnd FindDialog(int templateId, bool includeHidden) {
  for (const WindowView& v : TopLevelWindows(includeHidden))
    if (v.templateId == templateId) return v.hwnd;
  return nullptr;
}

os::Hwnd FindWindowByCaption(const std::string& caption, bool includeHidden) {
  for (const WindowView& v : TopLevelWindows(includeHidden))
    if (v.caption == caption) return v.hwnd;
  return nullptr;
}

std::vector<ControlView> Controls(os::Hwnd dialog) {
  std::vector<ControlView> out;
  if (Window* d = W(dialog))
    for (os::Hwnd c : d->children)
      if (Window* w = W(c)) {
        ControlView v;
        v.hwnd = c;
        v.id = w->id;
        v.className = w->className;
        v.style = w->style;
        v.text = w->text;
        // This is the control's own style bit only, so a control in a hidden dialog can still
        // count as visible; View asks IsWindowVisible instead.
        v.visible = (w->style & os::kWsVisible) != 0;
        v.enabled = !(w->style & os::kWsDisabled);
        v.check = w->check;
        v.rect = w->dluRect;
        out.push_back(v);
      }
  return out;
}

// Unlike NeedControl, a missing control gives a default view, to be recognised by its null hwnd.
ControlView Control(os::Hwnd dialog, int id) {
  for (const ControlView& v : Controls(dialog))
    if (v.id == id) return v;
  return {};
}

std::string ControlText(os::Hwnd dialog, int id) { return NeedControl(dialog, id).text; }
bool IsChecked(os::Hwnd dialog, int id) { return NeedControl(dialog, id).check == os::kBstChecked; }

std::vector<std::string> ListEntries(os::Hwnd dialog, int id) {
  std::vector<std::string> out;
  for (const ListEntry& e : NeedControl(dialog, id).entries) out.push_back(e.text);
  return out;
}

int ListSelection(os::Hwnd dialog, int id) { return NeedControl(dialog, id).selection; }

os::Hwnd Foreground() { return W(TheDesktop().foreground) ? TheDesktop().foreground : nullptr; }

// Reports the thread's focus as it is, null when there is none; KeyTarget falls back to the
// foreground window instead.
os::Hwnd Focus() {
  Window* fg = W(TheDesktop().foreground);
  if (!fg) return nullptr;
  os::Hwnd f = TheDesktop().QueueOf(fg->threadId).focus;
  return W(f) ? f : nullptr;
}

std::vector<TrayIconView> TrayIcons() {
  std::vector<TrayIconView> out;
  for (const TrayIcon& i : TheDesktop().tray) {
    // The tray may still list an icon whose handle no longer resolves; it is then shown with
    // resource and sizes 0.
    Icon* icon = TheDesktop().FindIcon(i.icon);
    out.push_back({i.hwnd, i.id, i.callbackMessage, icon ? icon->resourceId : 0, i.tip,
                   icon ? icon->width : 0, icon ? icon->imageWidth : 0});
  }
  return out;
}

// An unknown handle gives an empty list, the same as a menu without items, and leaves the last
// error untouched.
std::vector<MenuItemView> MenuItems(os::Hmenu menu) {
  std::vector<MenuItemView> out;
  Menu* m = TheDesktop().FindMenu(menu);
  if (!m) return out;
  for (size_t p = 0; p < m->items.size(); ++p) {
    const MenuItem& i = m->items[p];
    MenuItemView v;
    v.text = i.text;
    v.id = i.id;
    v.separator = (i.flags & os::kMfSeparator) != 0;
    v.popup = i.popup != nullptr;
    v.grayed = (i.flags & (os::kMfGrayed | os::kMfDisabled)) != 0;
    v.checked = (i.flags & os::kMfChecked) != 0;
    v.isDefault = m->defaultItem == static_cast<int>(p);
    out.push_back(v);
  }
  return out;
}

std::optional<std::vector<MenuItemView>> OpenMenu() {
  auto& t = TheDesktop().trackedMenu;
  // A menu already chosen from stays recorded until its tracking loop clears it; in that interval
  // it no longer counts as open.
  if (!t || t->closed) return std::nullopt;
  return MenuItems(t->menu);
}

std::optional<MessageBoxView> OpenMessageBox() {
  for (os::Hwnd h : TheDesktop().TopLevel())
    if (Window* w = W(h); w && w->messageBox && !w->ended)
      return MessageBoxView{w->owner, w->text, w->messageBoxText, w->messageBoxType};
  return std::nullopt;
}

std::vector<MessageBoxView> MessageBoxesShown() { return TheDesktop().messageBoxes; }
std::vector<DocumentOpened> DocumentsOpened() { return TheDesktop().documentsOpened; }
std::vector<IconDrawing> IconsDrawn() { return TheDesktop().iconsDrawn; }

// Aims at the middle, in the control's own coordinates: a control 50 wide and 14 high is hit at
// (25, 7). The wParam of 1 says the left button is down, and 0 that it is up again.
void Click(os::Hwnd dialog, int id) {
  Window& c = NeedControl(dialog, id);
  int x = (c.rect.right - c.rect.left) / 2, y = (c.rect.bottom - c.rect.top) / 2;
  PostInput(c.hwnd, os::kWmLButtonDown, 1, At(x, y));
  PostInput(c.hwnd, os::kWmLButtonUp, 0, At(x, y));
}

void ClickListEntry(os::Hwnd dialog, int id, int index) {
  Window& c = NeedControl(dialog, id);
  // The middle of the row, so that rounding cannot land on a neighbour: index 2 is two full rows
  // and a half down.
  int y = index * kListEntryHeight + kListEntryHeight / 2;
  PostInput(c.hwnd, os::kWmLButtonDown, 1, At(4, y));
  PostInput(c.hwnd, os::kWmLButtonUp, 0, At(4, y));
}

void DoubleClickListEntry(os::Hwnd dialog, int id, int index) {
  Window& c = NeedControl(dialog, id);
  int y = index * kListEntryHeight + kListEntryHeight / 2;
  PostInput(c.hwnd, os::kWmLButtonDown, 1, At(4, y));
  PostInput(c.hwnd, os::kWmLButtonUp, 0, At(4, y));
  // The double-click message takes the place of the second button-down, so the list sees a
  // complete single click first.
  PostInput(c.hwnd, os::kWmLButtonDblClk, 1, At(4, y));
  PostInput(c.hwnd, os::kWmLButtonUp, 0, At(4, y));
}

namespace {
// Letters of either case share one virtual key, and the character itself travels in the lParam:
// 'a' and 'A' both give 0x41 but carry 0x61 and 0x41. The cast to unsigned char is needed because
// isalnum and toupper are undefined for negative values.
void Type(os::Hwnd target, const std::string& text) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    uint32_t vk = std::isalnum(c) ? static_cast<uint32_t>(std::toupper(c)) : 0xBA;  // VK_OEM_1
    if (c == ' ') vk = os::kVkSpace;
    Key(target, os::kWmKeyDown, vk, c);
  }
}
}  // namespace

// The click goes into the same queue ahead of the keys, so the field has been clicked before the
// first character reaches it.
void TypeInto(os::Hwnd dialog, int id, const std::string& text) {
  Window& c = NeedControl(dialog, id);
  PostInput(c.hwnd, os::kWmLButtonDown, 1, At(2, 2));
  PostInput(c.hwnd, os::kWmLButtonUp, 0, At(2, 2));
  Type(c.hwnd, text);
}

void ReplaceText(os::Hwnd dialog, int id, const std::string& text) {
  Window& c = NeedControl(dialog, id);
  PostInput(c.hwnd, os::kWmLButtonDown, 1, At(2, 2));
  PostInput(c.hwnd, os::kWmLButtonUp, 0, At(2, 2));
  // The person then selects the whole text (a drag across it, or Home and Shift+End): it
  // reaches the field as the selection it makes, in turn with the click and the keys.
  PostInput(c.hwnd, os::kEmSetSel, 0, -1);
  // An empty text is typed as one backspace, which deletes the selection. Type gives it the
  // general key code, so only the character, 8, tells the field what was pressed.
  Type(c.hwnd, text.empty() ? std::string("\b") : text);
}

void PressKey(uint32_t virtualKey) {
  os::Hwnd target = KeyTarget();
  if (!target) throw std::logic_error("no window to type into");
  Key(target, os::kWmKeyDown, virtualKey);
}

void TypeKeys(const std::string& text) {
  os::Hwnd target = KeyTarget();
  if (!target) throw std::logic_error("no window to type into");
  Type(target, text);
}

// Only records the key and posts nothing; it stays held across later presses until LetGoOfKey
// removes it.
void HoldKey(uint32_t virtualKey) { TheDesktop().heldKeys.insert(virtualKey); }
void LetGoOfKey(uint32_t virtualKey) { TheDesktop().heldKeys.erase(virtualKey); }

void PressEnter() { PressKey(os::kVkReturn); }
void PressEscape() { PressKey(os::kVkEscape); }
void PressTab() { PressKey(os::kVkTab); }
void PressF1() { PressKey(os::kVkF1); }

void PressAltF4() {
  os::Hwnd target = KeyTarget();
  if (!target) throw std::logic_error("no window to type into");
  // The system-key message makes Key post the matching system key-up, and the Alt flag sets bit 29
  // in both.
  Key(target, os::kWmSysKeyDown, os::kVkF4, 0, true);
}

// The hit code in wParam names the part of the frame, so the position is left at 0, 0. Only the
// button-down is posted.
void ClickCloseBox(os::Hwnd window) { PostInput(window, kWmNcLButtonDown, kHtClose, At(0, 0)); }
void ClickMinimiseBox(os::Hwnd window) {
  PostInput(window, kWmNcLButtonDown, kHtMinButton, At(0, 0));
}

// The new foreground and window order are in place before either window is told, the old one
// first. Each message names the other window. Activating the window already in front only raises
// it.
void Activate(os::Hwnd window) {
  Desktop& d = TheDesktop();
  if (!W(window)) return;
  os::Hwnd previous = d.foreground;
  d.foreground = window;
  d.BringToTop(window);
  if (previous != window) {
    if (W(previous))
      SendNotify(previous, os::kWmActivate, os::kWaInactive, reinterpret_cast<os::LParam>(window));
    SendNotify(window, os::kWmActivate, os::kWaActive, reinterpret_cast<os::LParam>(previous));
  }
}

void ClickTrayIcon(size_t index) { MouseOnTray(index, {os::kWmLButtonDown, os::kWmLButtonUp}); }
void DoubleClickTrayIcon(size_t index) {
  MouseOnTray(index,
              {os::kWmLButtonDown, os::kWmLButtonUp, os::kWmLButtonDblClk, os::kWmLButtonUp});
}
void RightClickTrayIcon(size_t index) {
  MouseOnTray(index, {os::kWmRButtonDown, os::kWmRButtonUp});
}
void SetCursorPosition(int x, int y) { TheDesktop().cursor = {x, y}; }

namespace {
// Only marks the menu; TrackPopupMenu on the program's thread reads the choice and clears the
// record. The wake ends its wait early. A menu already closed is refused, so a second choice
// cannot replace the first. 0 stands for dismissal.
bool CloseMenu(uint32_t chosen) {
  Desktop& d = TheDesktop();
  if (!d.trackedMenu || d.trackedMenu->closed) return false;
  d.trackedMenu->chosen = chosen;
  d.trackedMenu->closed = true;
  d.Wake(d.QueueOf(d.trackedMenu->threadId));
  return true;
}

// Only the open menu's own items are considered, not those inside its popups. Separators, popups
// and disabled items are passed over, so a later enabled item that matches can still be chosen.
bool Choose(const std::function<bool(const MenuItemView&)>& match) {
  auto items = OpenMenu();
  if (!items) return false;
  for (const MenuItemView& i : *items)
    if (!i.separator && !i.popup && !i.grayed && match(i)) return CloseMenu(i.id);
  return false;
}
}  // namespace

bool ChooseMenuItem(uint32_t id) {
  return Choose([&](const MenuItemView& i) { return i.id == id; });
}
// The text must match as stored, with its ampersand and any tab and shortcut, as in
// "&Close\tAlt+F4".
bool ChooseMenuItem(const std::string& text) {
  return Choose([&](const MenuItemView& i) { return i.text == text; });
}
bool DismissMenu() { return CloseMenu(0); }

bool AnswerMessageBox(int button) {
  for (os::Hwnd h : TheDesktop().TopLevel())
    if (Window* w = W(h); w && w->messageBox && !w->ended) {
      // Only the first open box is considered: if it lacks the button the answer is false, even if
      // another box has it. The click is posted, so the box is still open on return.
      if (!ControlHandle(h, button)) return false;
      Click(h, button);
      return true;
    }
  return false;
}

// The volume and its type are in place before the broadcast, so a handler can look at the drive
// straight away. Unplugging likewise removes both first.
void PlugDrive(const VolumeConfig& volume) {
  Machine::Current().fileSystem().AddVolume(volume);
  TheDesktop().driveTypes[volume.letter] = os::kDriveRemovable;
  VolumeBroadcast(volume.letter, os::kDbtDeviceArrival);
}

void UnplugDrive(char letter) {
  Machine::Current().fileSystem().RemoveDrive(letter);
  TheDesktop().driveTypes.erase(letter);
  VolumeBroadcast(letter, os::kDbtDeviceRemoveComplete);
}

void SetDriveType(char letter, uint32_t type) { TheDesktop().driveTypes[letter] = type; }

// The count replaces what was left of an earlier one; it does not add to it.
void RefuseTrayAdds(int calls) { TheDesktop().trayAddsRefused = calls; }
void TimeOutTrayAdds(int calls) { TheDesktop().trayAddsTimingOut = calls; }
void SetDpi(int dpi) { TheDesktop().dpi = dpi; }

void RestartShell() {
  Desktop& d = TheDesktop();
  // Emptied before the message goes out, so icons that programs add again in answer to it are
  // kept.
  d.tray.clear();
  // Registering the same name yields the same number everywhere, so this matches what a program
  // got for it.
  uint32_t message = os::RegisterWindowMessageA("TaskbarCreated");
  // The shell runs without administrative rights: UIPI stops its message at the windows
  // of elevated programs that do not let it through.
  for (os::Hwnd top : d.TopLevel())
    if (!UipiDrops(top, message, false)) Post(top, message, 0, 0);
}

bool EndSession(bool logoff) {
  os::LParam reason = logoff ? static_cast<os::LParam>(0x80000000u) : 0;  // ENDSESSION_LOGOFF
  bool all = true;
  for (os::Hwnd top : TheDesktop().TopLevel())
    if (W(top) && Send(top, os::kWmQueryEndSession, 0, reason, kBroadcastTimeoutMs) == 0)
      all = false;
  // When the session ends, the system ends each process as soon as its last window has
  // answered WM_ENDSESSION: nothing of it runs on after its handlers return.
  const std::vector<os::Hwnd> tops = TheDesktop().TopLevel();
  for (size_t i = 0; i < tops.size(); ++i) {
    Window* w = W(tops[i]);
    if (!w) continue;
    // Kept before sending, because the handler may destroy the window and `w` with it.
    const uint32_t processId = w->processId;
    Send(tops[i], os::kWmEndSession, all ? 1 : 0, reason, kBroadcastTimeoutMs);
    if (!all) continue;
    bool more = false;
    // For windows of processes P, Q, P, the first answer leaves P running because its other window
    // is still to come; Q ends after the second and P after the third. Later windows that are
    // already gone do not count.
    for (size_t j = i + 1; j < tops.size(); ++j)
      if (Window* later = W(tops[j]); later && later->processId == processId) more = true;
    if (more) continue;
    ProcessTable& processes = Machine::Current().processes();
    // The process may already have left the table, for example by exiting in its handler.
    if (auto process = processes.ById(processId)) processes.Terminate(*process, 0);
  }
  return all;
}

}  // namespace kestrel::sim
