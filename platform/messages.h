// Each thread's message queue: posting, sending, peeking, getting and dispatching
// messages, WM_QUIT, timers and registered messages.
#pragma once

#include "platform/windowing.h"

namespace kestrel::os {

// MSG.
struct Msg {
  Hwnd hwnd = nullptr;
  uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  uint32_t time = 0;
  Point pt;
};

// Window messages.
constexpr uint32_t kWmNull = 0x0000;
constexpr uint32_t kWmCreate = 0x0001;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmMove = 0x0003;
constexpr uint32_t kWmSize = 0x0005;
constexpr uint32_t kWmActivate = 0x0006;
constexpr uint32_t kWmSetFocus = 0x0007;
constexpr uint32_t kWmKillFocus = 0x0008;
constexpr uint32_t kWmEnable = 0x000A;
constexpr uint32_t kWmSetText = 0x000C;
constexpr uint32_t kWmGetText = 0x000D;
constexpr uint32_t kWmGetTextLength = 0x000E;
constexpr uint32_t kWmPaint = 0x000F;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmQueryEndSession = 0x0011;
constexpr uint32_t kWmQuit = 0x0012;
constexpr uint32_t kWmEraseBkgnd = 0x0014;
constexpr uint32_t kWmEndSession = 0x0016;
constexpr uint32_t kWmShowWindow = 0x0018;
constexpr uint32_t kWmActivateApp = 0x001C;
constexpr uint32_t kWmIconEraseBkgnd = 0x0027;
constexpr uint32_t kWmNextDlgCtl = 0x0028;
constexpr uint32_t kWmSetFont = 0x0030;
constexpr uint32_t kWmQueryDragIcon = 0x0037;
constexpr uint32_t kWmHelp = 0x0053;
constexpr uint32_t kWmSetIcon = 0x0080;
constexpr uint32_t kWmNcCreate = 0x0081;
constexpr uint32_t kWmNcDestroy = 0x0082;
constexpr uint32_t kWmGetDlgCode = 0x0087;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint32_t kWmChar = 0x0102;
constexpr uint32_t kWmSysKeyDown = 0x0104;
constexpr uint32_t kWmSysKeyUp = 0x0105;
constexpr uint32_t kWmSysChar = 0x0106;
constexpr uint32_t kWmInitDialog = 0x0110;
constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kWmSysCommand = 0x0112;
constexpr uint32_t kWmTimer = 0x0113;
constexpr uint32_t kWmInitMenuPopup = 0x0117;
constexpr uint32_t kWmMenuSelect = 0x011F;
constexpr uint32_t kWmEnterIdle = 0x0121;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;
constexpr uint32_t kWmLButtonDblClk = 0x0203;
constexpr uint32_t kWmRButtonDown = 0x0204;
constexpr uint32_t kWmRButtonUp = 0x0205;
constexpr uint32_t kWmRButtonDblClk = 0x0206;
constexpr uint32_t kWmDeviceChange = 0x0219;
constexpr uint32_t kWmUser = 0x0400;
constexpr uint32_t kWmApp = 0x8000;

// WM_SYSCOMMAND codes (the low four bits are the system's own: mask them with 0xFFF0).
constexpr uint32_t kScSize = 0xF000;
constexpr uint32_t kScMove = 0xF010;
constexpr uint32_t kScMinimize = 0xF020;
constexpr uint32_t kScMaximize = 0xF030;
constexpr uint32_t kScClose = 0xF060;
constexpr uint32_t kScRestore = 0xF120;

// WM_ACTIVATE states.
constexpr uint32_t kWaInactive = 0;
constexpr uint32_t kWaActive = 1;

// Virtual keys.
constexpr uint32_t kVkBack = 0x08;
constexpr uint32_t kVkTab = 0x09;
constexpr uint32_t kVkReturn = 0x0D;
constexpr uint32_t kVkShift = 0x10;
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkMenu = 0x12;  // Alt
constexpr uint32_t kVkEscape = 0x1B;
constexpr uint32_t kVkSpace = 0x20;
constexpr uint32_t kVkEnd = 0x23;
constexpr uint32_t kVkHome = 0x24;
constexpr uint32_t kVkLeft = 0x25;
constexpr uint32_t kVkUp = 0x26;
constexpr uint32_t kVkRight = 0x27;
constexpr uint32_t kVkDown = 0x28;
constexpr uint32_t kVkDelete = 0x2E;
constexpr uint32_t kVkF1 = 0x70;
constexpr uint32_t kVkF4 = 0x73;

// HELPINFO, the lParam of WM_HELP (F1).
constexpr int kHelpInfoWindow = 1;
constexpr int kHelpInfoMenuItem = 2;
struct HelpInfo {
  uint32_t cbSize;
  int32_t iContextType;
  int32_t iCtrlId;
  Handle hItemHandle;
  uintptr_t dwContextId;  // DWORD_PTR
  Point MousePos;
};

// PeekMessageA options.
constexpr uint32_t kPmNoRemove = 0x0000;
constexpr uint32_t kPmRemove = 0x0001;
constexpr uint32_t kPmNoYield = 0x0002;

// The message a broadcast goes to (HWND_BROADCAST): every top-level window.
inline Hwnd HwndBroadcast() { return reinterpret_cast<Hwnd>(static_cast<uintptr_t>(0xFFFF)); }

// PostMessageA: queues the message to the thread that owns the window (a null window
// posts to the calling thread, as PostThreadMessageA would).
bool PostMessageA(Hwnd window, uint32_t message, WParam wParam, LParam lParam);
bool PostThreadMessageA(uint32_t threadId, uint32_t message, WParam wParam, LParam lParam);
// SendMessageA: calls the window procedure directly on the owner's thread. Sent from
// another thread, it waits until the owning thread takes messages (Get/Peek, a modal
// loop); meanwhile the sender handles messages sent to its own windows.
LResult SendMessageA(Hwnd window, uint32_t message, WParam wParam, LParam lParam);
void PostQuitMessage(int exitCode);

// GetMessageA: >0 a message, 0 WM_QUIT (its wParam is the exit code), -1 on error.
// Order: sent messages (handled inside), posted, WM_QUIT, input, WM_PAINT, WM_TIMER.
int GetMessageA(Msg* msg, Hwnd window, uint32_t filterMin, uint32_t filterMax);
// PeekMessageA: whether a message was there; with kPmNoRemove it stays queued.
bool PeekMessageA(Msg* msg, Hwnd window, uint32_t filterMin, uint32_t filterMax,
                  uint32_t removeMessage);
// WaitMessage: blocks until a message arrives for the calling thread's queue.
bool WaitMessage();

// Kinds of queued input a message wait wakes for (QS_*). kQsAllInput is the set Windows
// 2000 knows; its own headers add raw input (0x0400) for XP on, which 2000 refuses.
constexpr uint32_t kQsKey = 0x0001;
constexpr uint32_t kQsMouseMove = 0x0002;
constexpr uint32_t kQsMouseButton = 0x0004;
constexpr uint32_t kQsPostMessage = 0x0008;
constexpr uint32_t kQsTimer = 0x0010;
constexpr uint32_t kQsPaint = 0x0020;
constexpr uint32_t kQsSendMessage = 0x0040;
constexpr uint32_t kQsHotKey = 0x0080;
constexpr uint32_t kQsAllInput = 0x00FF;
// MsgWaitForMultipleObjects: waits until one of the objects is signalled (kWaitObject0 + its
// index; with `waitAll`, all of them) or input of the kinds in `wakeMask` arrives in the
// calling thread's queue (kWaitObject0 + count), or the time is up (kWaitTimeout). Nothing
// is taken from the queue. Input already there when the thread last looked at its queue
// does not count as arriving: a loop empties its queue before it waits.
uint32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* objects, bool waitAll,
                                   uint32_t milliseconds, uint32_t wakeMask);
// TranslateMessage: for WM_KEYDOWN/WM_SYSKEYDOWN of a character key, posts the
// WM_CHAR/WM_SYSCHAR that follows it.
bool TranslateMessage(const Msg* msg);
LResult DispatchMessageA(const Msg* msg);
// IsDialogMessageA: keyboard navigation of a dialog (Tab, Enter to the default button or
// IDOK, Esc to IDCANCEL, Space on buttons); dispatches any other message for the dialog or
// its controls. Whether the message was for the dialog.
bool IsDialogMessageA(Hwnd dialog, Msg* msg);

// RegisterWindowMessageA: the same number for the same name (case-insensitive) in every
// program of the session, in 0xC000..0xFFFF; 0 on failure.
uint32_t RegisterWindowMessageA(const char* name);

// SetTimer with no timer procedure: WM_TIMER (wParam = id) arrives when the queue is
// otherwise empty and the time has come, once however many periods have passed. With a
// window, returns `id` (nonzero) and replaces that window's timer of the same id; 0 on
// failure.
uintptr_t SetTimer(Hwnd window, uintptr_t id, uint32_t elapse, void* timerProc);
bool KillTimer(Hwnd window, uintptr_t id);

// The state of a key as of the message being handled: negative while it is held down.
int16_t GetKeyState(int virtualKey);

// The thread's id, as PostThreadMessageA names it.
uint32_t GetCurrentThreadId();
uint32_t GetWindowThreadProcessId(Hwnd window, uint32_t* processId);

}  // namespace kestrel::os
