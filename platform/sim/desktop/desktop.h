// The simulated desktop: windows and their classes, each thread's message queue and
// timers, focus and foreground, menus, icons, the notification area, message boxes and
// what the person at the workstation sees.
//
// Everything here runs on whichever simulated thread holds the processor, so nothing
// needs a lock; blocking (a message loop waiting, a cross-thread send) goes through the
// kernel's waits on event objects, never anything of the scheduler's own.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/sim/desktop/person.h"
#include "platform/windowing.h"

namespace kestrel::sim {

class EventObject;
struct ResourceFile;
struct DialogTemplate;

struct WindowClass {
  std::string name;
  os::WndProc proc = nullptr;
  uint32_t style = 0;
  os::Hicon icon = nullptr;
};

struct ListEntry {
  std::string text;
  intptr_t data = 0;
};

struct Window {
  os::Hwnd hwnd = nullptr;
  std::string className;  // as registered ("#32770" for dialogs)
  os::WndProc proc = nullptr;
  os::DlgProc dlgProc = nullptr;
  std::string text;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int id = 0;
  os::Hwnd parent = nullptr;       // child windows
  os::Hwnd owner = nullptr;        // owned top-level windows
  std::vector<os::Hwnd> children;  // in z-order = tab order
  uint32_t threadId = 0;
  uint32_t processId = 0;
  os::Hinstance instance = nullptr;
  os::Rect rect;     // pixels, relative to the parent's client area (screen for top level)
  os::Rect dluRect;  // as the template placed it
  bool iconic = false;
  bool needsPaint = false;
  bool destroying = false;
  intptr_t userData = 0;
  intptr_t dlgResult = 0;  // DWLP_MSGRESULT
  intptr_t dlgUser = 0;    // DWLP_USER
  os::Hicon bigIcon = nullptr;
  os::Hicon smallIcon = nullptr;
  os::Hmenu systemMenu = nullptr;
  // Dialogs.
  bool isDialog = false;
  int templateId = 0;
  bool modal = false;
  bool ended = false;
  intptr_t endResult = 0;
  os::Hwnd savedFocus = nullptr;
  int defaultId = 0;  // DM_SETDEFID; 0: the template's default button or IDOK
  bool messageBox = false;
  uint32_t messageBoxType = 0;
  std::string messageBoxText;
  // Controls.
  std::vector<ListEntry> entries;
  int selection = -1;
  uint32_t check = 0;
  bool pushed = false;
  size_t selStart = 0, selEnd = 0;  // edit selection
  uint32_t textLimit = 0x7FFE;
  // Messages let through from programs without administrative rights
  // (ChangeWindowMessageFilterEx).
  std::set<uint32_t> messagesAllowedFromBelow;
};

struct Timer {
  os::Hwnd hwnd = nullptr;
  uintptr_t id = 0;
  uint32_t elapse = 0;
  uint64_t due = 0;
};

struct SentMessage {
  os::Hwnd hwnd = nullptr;
  uint32_t message = 0;
  os::WParam wParam = 0;
  os::LParam lParam = 0;
  os::LResult result = 0;
  bool done = false;
  bool notify = false;  // SendNotifyMessage: nobody waits
  std::shared_ptr<EventObject> doneEvent;
};

struct MessageQueue {
  uint32_t threadId = 0;
  std::deque<os::Msg> posted;
  std::deque<os::Msg> input;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  os::Hwnd focus = nullptr;
  os::Hwnd active = nullptr;
  std::shared_ptr<EventObject> wake;  // set whenever something arrives
  uintptr_t nextThreadTimerId = 1;
};

struct MenuItem {
  uint32_t flags = 0;  // MF_* state and type bits, without MF_POPUP
  uint32_t id = 0;
  std::string text;
  os::Hmenu popup = nullptr;
};

struct Menu {
  os::Hmenu handle = nullptr;
  std::vector<MenuItem> items;
  int defaultItem = -1;  // position
  uint32_t processId = 0;
};

struct Icon {
  os::Hicon handle = nullptr;
  int resourceId = 0;
  int width = 32;
  int height = 32;
  // The width of the resource's image it was made from (before any stretching).
  int imageWidth = 32;
  bool shared = false;
};

struct TrayIcon {
  os::Hwnd hwnd = nullptr;
  uint32_t id = 0;
  uint32_t callbackMessage = 0;
  os::Hicon icon = nullptr;
  std::string tip;
};

struct TrackedMenu {
  os::Hmenu menu = nullptr;
  os::Hwnd owner = nullptr;
  uint32_t flags = 0;
  int x = 0, y = 0;
  bool closed = false;
  uint32_t chosen = 0;
  uint32_t threadId = 0;
};

class Desktop {
 public:
  Desktop();
  ~Desktop();

  // Windows.
  Window* Find(os::Hwnd hwnd);
  Window& Create(const std::string& className, os::WndProc proc);
  void Destroy(os::Hwnd hwnd);
  // Top-level windows, foremost first.
  std::vector<os::Hwnd> TopLevel() const;
  os::Hwnd Root(os::Hwnd hwnd);
  bool IsDescendant(os::Hwnd ancestor, os::Hwnd hwnd);
  void BringToTop(os::Hwnd hwnd);
  // Top-level windows go to the top of the z-order when made.
  void AddTopLevel(os::Hwnd hwnd);
  std::vector<Window*> WindowsOfThread(uint32_t threadId);
  // The thread's window that WM_PAINT goes to next: of the visible windows that need
  // painting and pass the filter, the one made first (lowest handle); null for none.
  os::Hwnd WindowToPaint(uint32_t threadId, os::Hwnd filter);

  std::map<std::string, WindowClass, bool (*)(const std::string&, const std::string&)> classes;

  // Queues, by simulated thread id.
  MessageQueue& QueueOf(uint32_t threadId);
  // Wakes the thread's queue, if it has one, as if something had arrived.
  void WakeQueueOf(uint32_t threadId);
  MessageQueue& CurrentQueue();
  void Wake(MessageQueue& queue);

  // Thread and process ends: their windows go without messages, sends to them fail.
  void ThreadEnded(uint32_t threadId);
  void ProcessEnded(uint32_t processId);

  // Menus and icons.
  Menu* FindMenu(os::Hmenu handle);
  Menu& NewMenu();
  void DestroyMenuTree(os::Hmenu handle);
  Icon* FindIcon(os::Hicon handle);
  Icon& NewIcon();

  std::map<char, uint32_t> driveTypes;
  std::map<std::string, uint32_t, bool (*)(const std::string&, const std::string&)>
      registeredMessages;
  uint32_t nextRegisteredMessage = 0xC000;
  std::vector<TrayIcon> tray;
  // The shell's answers to the next calls adding an icon: refused (nothing added), or
  // timed out (added, but reported as failed, as Windows may when the shell is busy).
  int trayAddsRefused = 0;
  int trayAddsTimingOut = 0;
  // The display's DPI setting (96: 100 %, 120: 125 %, 144: 150 %).
  int dpi = 96;
  std::optional<TrackedMenu> trackedMenu;
  std::vector<MessageBoxView> messageBoxes;
  std::vector<DocumentOpened> documentsOpened;
  std::vector<IconDrawing> iconsDrawn;
  os::Hwnd foreground = nullptr;
  os::Point cursor{1200, 780};
  // Keys the person holds down (Shift, Ctrl, Alt), as GetKeyState reports them.
  std::set<uint32_t> heldKeys;
  std::map<uintptr_t, os::Hwnd> paintContexts;  // HDC -> window, while painting

 private:
  std::map<uintptr_t, std::unique_ptr<Window>> windows_;
  // Every window made, by (handle - kFirstWindow) / 4, null once destroyed: Find runs at
  // nearly every call, and handles are never reused.
  std::vector<Window*> windowsByNumber_;
  static constexpr uintptr_t kFirstWindow = 0x10010;
  std::vector<os::Hwnd> zOrder_;  // top-level windows, foremost first
  std::map<uint32_t, std::unique_ptr<MessageQueue>> queues_;
  std::map<uintptr_t, std::unique_ptr<Menu>> menus_;
  std::map<uintptr_t, std::unique_ptr<Icon>> icons_;
  uintptr_t nextWindow_ = kFirstWindow;
  uintptr_t nextMenu_ = 0x20010;
  uintptr_t nextIcon_ = 0x30010;
};

// The desktop of the current machine.
Desktop& TheDesktop();
uint32_t CurrentThreadId();
uint32_t CurrentProcessId();
uint64_t NowMs();

// Calls the window's procedure on the calling thread.
os::LResult CallWindow(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam);
// Sends across threads (blocking the sender as Windows does) or calls directly; with
// `timeoutMs` the sender gives up after that long (SendMessageTimeout) and gets 0.
os::LResult Send(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam,
                 uint32_t timeoutMs = os::kInfinite, bool* delivered = nullptr);
// Queues a message to the window's thread as a sent message nobody waits for.
bool SendNotify(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam);
bool Post(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam);
// Queues input (mouse, keys) for the window's thread.
bool PostInput(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam);
// Handles the calling thread's pending sent messages.
void HandleSentMessages(MessageQueue& queue);
// Takes the next message for the thread's loop as GetMessage does (blocking when `wait`).
bool NextMessage(os::Msg* msg, os::Hwnd filter, uint32_t min, uint32_t max, bool remove, bool wait);
void NotifyParent(os::Hwnd control, uint16_t code);

// UIPI: whether a message to `target` from a program without administrative rights (or
// from the shell) is dropped, and the same for the calling thread's program.
bool UipiDrops(os::Hwnd target, uint32_t message, bool senderElevated);
bool UipiDropsFromCaller(os::Hwnd target, uint32_t message);

// Dialogs.
os::Hwnd CreateDialogFromTemplate(const DialogTemplate& dialog, int templateId,
                                  os::Hinstance instance, os::Hwnd owner, os::DlgProc proc,
                                  os::LParam param, bool modal);
intptr_t RunModal(os::Hwnd dialog, os::Hwnd owner);

// Focus and activation on the window's thread.
void SetFocusTo(os::Hwnd hwnd);
void ActivateWindow(os::Hwnd topLevel);

// The built-in window procedures.
os::LResult KESTREL_WINAPI ButtonProc(os::Hwnd, uint32_t, os::WParam, os::LParam);
os::LResult KESTREL_WINAPI EditProc(os::Hwnd, uint32_t, os::WParam, os::LParam);
os::LResult KESTREL_WINAPI StaticProc(os::Hwnd, uint32_t, os::WParam, os::LParam);
os::LResult KESTREL_WINAPI ListBoxProc(os::Hwnd, uint32_t, os::WParam, os::LParam);

// Height of a list box entry in pixels (where the person clicks).
constexpr int kListEntryHeight = 13;
// Dialog base units of the template's font.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

}  // namespace kestrel::sim
