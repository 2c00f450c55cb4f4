// User Interface Privilege Isolation (Vista on): a program without administrative rights
// (and the shell, which runs without them) cannot post or send messages to the windows of
// an elevated program, except those the elevated program lets through.
#include <strings.h>

#include "platform/messages.h"
#include "platform/modules.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"
#include "platform/windowing.h"

namespace kestrel::sim {
namespace {

// Decides whether a message from a less privileged sender is dropped before it reaches an elevated
// process's window. Two sets of allowed messages, one on the process and one on the window, are
// changed by the filter functions and read by the drop test. Programs get the filter functions by
// name through User32Export, which answers null on Windows versions that lack them.
constexpr uint32_t kMsgfltAdd = 1;  // ChangeWindowMessageFilter
constexpr uint32_t kMsgfltRemove = 2;
constexpr uint32_t kMsgfltAllow = 1;  // ChangeWindowMessageFilterEx
constexpr uint32_t kMsgfltDisallow = 2;

bool Elevated(const ProcessObject& process) {
  // The host process counts as not elevated whatever rights it has, so messages to its windows are
  // not dropped.
  return &process != &Machine::Current().processes().Host() && HasAdministrativeRights(process);
}

int KESTREL_WINAPI ChangeWindowMessageFilter(uint32_t message, uint32_t action) {
  ProcessObject& process = Machine::Current().processes().Current();
  if (action == kMsgfltAdd)
    process.messagesAllowedFromBelow.insert(message);
  else if (action == kMsgfltRemove)
    process.messagesAllowedFromBelow.erase(message);
  else
    return 0;
  return 1;
}

int KESTREL_WINAPI ChangeWindowMessageFilterEx(os::Hwnd hwnd, uint32_t message, uint32_t action,
                                               void*) {
  Window* w = TheDesktop().Find(hwnd);
  // A program can change the filter only for windows of its own process.
  if (!w || w->processId != CurrentProcessId()) return 0;
  if (action == kMsgfltAllow)
    w->messagesAllowedFromBelow.insert(message);
  else if (action == kMsgfltDisallow)
    w->messagesAllowedFromBelow.erase(message);
  else
    return 0;
  return 1;
}

}  // namespace

bool UipiDrops(os::Hwnd target, uint32_t message, bool senderElevated) {
  Machine& machine = Machine::Current();
  if (!machine.VistaOrLater() || senderElevated) return false;
  Window* w = TheDesktop().Find(target);
  if (!w) return false;
  const auto process = machine.processes().ById(w->processId);
  if (!process || !Elevated(*process)) return false;
  // Either set is enough to let a message through. Disallowing it on the window therefore has no
  // effect while the process still allows it.
  return !w->messagesAllowedFromBelow.count(message) &&
         !process->messagesAllowedFromBelow.count(message);
}

bool UipiDropsFromCaller(os::Hwnd target, uint32_t message) {
  Machine& machine = Machine::Current();
  // Callers outside a simulated process are not filtered.
  if (!machine.VistaOrLater() || !machine.processes().InSimulatedProcess()) return false;
  return UipiDrops(target, message, Elevated(machine.processes().Current()));
}

os::ProcAddress User32Export(const char* name) {
  const WindowsVersion& version = Machine::Current().windowsVersion;
  // Windows 7 is version 6.1, so 6.0 gets the first function but not the Ex one, while 6.1 and
  // 10.0 get both.
  const bool seven = version.major > 6 || (version.major == 6 && version.minor >= 1);
  if (strcasecmp(name, "ChangeWindowMessageFilter") == 0 && version.major >= 6)
    return reinterpret_cast<os::ProcAddress>(&ChangeWindowMessageFilter);
  if (strcasecmp(name, "ChangeWindowMessageFilterEx") == 0 && seven)
    return reinterpret_cast<os::ProcAddress>(&ChangeWindowMessageFilterEx);
  return nullptr;
}

}  // namespace kestrel::sim

namespace kestrel::os {

// Every program may take the foreground on the simulated desktop.
bool AllowSetForegroundWindow(uint32_t) { return true; }

}  // namespace kestrel::os
