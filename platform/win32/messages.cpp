// Message queues, timers and registered messages.
#include "platform/messages.h"

#include "platform/win32/user_handles.h"

namespace kestrel::os {

// Forwards queue, timer and key calls to Win32, viewing the platform's Msg as the system's MSG
// through pointer casts, so both must share one layout. A message loop takes a message with
// GetMessageA or PeekMessageA, offers it to IsDialogMessageA, and passes it to TranslateMessage
// and DispatchMessageA only if no dialog consumed it.
bool PostMessageA(Hwnd window, uint32_t message, WParam wParam, LParam lParam) {
  return ::PostMessageA(Sys(window), message, wParam, lParam) != 0;
}
// Fails if the target thread has not yet created a message queue.
bool PostThreadMessageA(uint32_t threadId, uint32_t message, WParam wParam, LParam lParam) {
  return ::PostThreadMessageA(threadId, message, wParam, lParam) != 0;
}
// Returns only after the window procedure has handled the message, so a busy receiver blocks the
// caller.
LResult SendMessageA(Hwnd window, uint32_t message, WParam wParam, LParam lParam) {
  return ::SendMessageA(Sys(window), message, wParam, lParam);
}
void PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }
// Stays an int because there are three outcomes: positive for a message, 0 for WM_QUIT and -1 for
// an error.
int GetMessageA(Msg* msg, Hwnd window, uint32_t filterMin, uint32_t filterMax) {
  return ::GetMessageA(reinterpret_cast<MSG*>(msg), Sys(window), filterMin, filterMax);
}
bool PeekMessageA(Msg* msg, Hwnd window, uint32_t filterMin, uint32_t filterMax,
                  uint32_t removeMessage) {
  return ::PeekMessageA(reinterpret_cast<MSG*>(msg), Sys(window), filterMin, filterMax,
                        removeMessage) != 0;
}
bool WaitMessage() { return ::WaitMessage() != 0; }
// New input is reported as kWaitObject0 + count: with two objects, 0 and 1 name an object and 2
// means input.
uint32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* objects, bool waitAll,
                                   uint32_t milliseconds, uint32_t wakeMask) {
  return ::MsgWaitForMultipleObjects(count, const_cast<HANDLE*>(objects), waitAll ? TRUE : FALSE,
                                     milliseconds, wakeMask);
}
bool TranslateMessage(const Msg* msg) {
  return ::TranslateMessage(reinterpret_cast<const MSG*>(msg)) != 0;
}
LResult DispatchMessageA(const Msg* msg) {
  return ::DispatchMessageA(reinterpret_cast<const MSG*>(msg));
}
bool IsDialogMessageA(Hwnd dialog, Msg* msg) {
  return ::IsDialogMessageA(Sys(dialog), reinterpret_cast<MSG*>(msg)) != 0;
}
uint32_t RegisterWindowMessageA(const char* name) { return ::RegisterWindowMessageA(name); }
// With a null window the id is ignored and the returned one is needed for KillTimer.
uintptr_t SetTimer(Hwnd window, uintptr_t id, uint32_t elapse, void* timerProc) {
  return ::SetTimer(Sys(window), id, elapse, reinterpret_cast<TIMERPROC>(timerProc));
}
bool KillTimer(Hwnd window, uintptr_t id) { return ::KillTimer(Sys(window), id) != 0; }
// Negative while the key is down; the lowest bit holds the toggle state.
int16_t GetKeyState(int virtualKey) { return ::GetKeyState(virtualKey); }
uint32_t GetCurrentThreadId() { return ::GetCurrentThreadId(); }
uint32_t GetWindowThreadProcessId(Hwnd window, uint32_t* processId) {
  DWORD pid = 0;
  DWORD tid = ::GetWindowThreadProcessId(Sys(window), &pid);
  if (processId) *processId = pid;
  return tid;
}

}  // namespace kestrel::os
