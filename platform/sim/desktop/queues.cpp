// Each thread's message queue: posting, sending across threads, getting and peeking in
// Windows' order, dispatching, WM_QUIT, timers and registered messages.
#include <algorithm>

#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/kernel/sync_objects.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"

namespace kestrel::sim {
namespace {

// Gives each thread a MessageQueue with separate stores for sent, posted and input messages, a
// quit flag and timers, and turns them into the order in which a message loop sees them. Post,
// PostInput and the cross-thread sends add to the owning thread's queue and then call Wake,
// because that thread may be blocked on the queue's wake object. NextMessage is the common core of
// getting, peeking and waiting: it first runs messages sent by other threads, then tries the
// remaining sources in a fixed order. Paint and timer messages have no entry in a queue and are
// built at the moment they are taken.
constexpr uint32_t kErrorInvalidWindowHandle = 1400;
constexpr uint32_t kErrorInvalidThreadId = 1444;
constexpr uint32_t kWmKeyF1 = 0x004D;

Kernel& K() { return Machine::Current().kernel(); }

os::Msg Make(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam) {
  os::Msg m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  // The millisecond clock is cut to 32 bits, so message times wrap to 0 after about 49.7 days.
  // Compare them by unsigned difference, not by size.
  m.time = static_cast<uint32_t>(NowMs());
  // The cursor position is the one at the moment the message is built. For paint and timer
  // messages that is when they are taken.
  m.pt = TheDesktop().cursor;
  return m;
}

bool InRange(uint32_t message, uint32_t min, uint32_t max) {
  // A range of 0 to 0 means no filter. Any other pair is taken literally, so a min of 5 with a max
  // of 0 matches nothing.
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

bool ForFilter(os::Hwnd filter, os::Hwnd hwnd) {
  // A window filter also lets through messages for the windows below it, so a loop filtered on a
  // dialog still gets those of its controls.
  return filter == nullptr || hwnd == filter || TheDesktop().IsDescendant(filter, hwnd);
}

// Marks a sent message handled, also when its handler unwinds the thread.
struct Completion {
  std::shared_ptr<SentMessage> sent;
  ~Completion() {
    // The flag is set before the event is signalled, since the sender decides by `done` and uses
    // the event only to wake up.
    sent->done = true;
    // Messages from SendNotify carry no event because nobody waits for them.
    if (sent->doneEvent) {
      sent->doneEvent->signaled = true;
      K().ObjectsChanged();
    }
  }
};

}  // namespace

bool Post(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam) {
  Desktop& d = TheDesktop();
  // A post without a window goes to the calling thread's own queue. With a window, the thread that
  // owns the window gets it, whoever posts.
  uint32_t thread = CurrentThreadId();
  if (hwnd != nullptr) {
    Window* w = d.Find(hwnd);
    if (!w) {
      K().SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    thread = w->threadId;
  }
  MessageQueue& q = d.QueueOf(thread);
  q.posted.push_back(Make(hwnd, message, wParam, lParam));
  d.Wake(q);
  return true;
}

bool PostInput(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam) {
  Desktop& d = TheDesktop();
  Window* w = d.Find(hwnd);
  if (!w) return false;
  MessageQueue& q = d.QueueOf(w->threadId);
  // Input has its own deque so that NextMessage can take it after posted messages and the quit
  // flag, even when the input arrived first.
  q.input.push_back(Make(hwnd, message, wParam, lParam));
  d.Wake(q);
  return true;
}

bool SendNotify(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam) {
  Desktop& d = TheDesktop();
  Window* w = d.Find(hwnd);
  if (!w) return false;
  // For a window of the calling thread the procedure runs at once, before this returns. Otherwise
  // the message is only queued, and the result of its handler is dropped.
  if (w->threadId == CurrentThreadId()) {
    CallWindow(hwnd, message, wParam, lParam);
    return true;
  }
  auto s = std::make_shared<SentMessage>();
  *s = {hwnd, message, wParam, lParam, 0, false, true, nullptr};
  MessageQueue& q = d.QueueOf(w->threadId);
  q.sent.push_back(std::move(s));
  d.Wake(q);
  return true;
}

os::LResult Send(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam,
                 uint32_t timeoutMs, bool* delivered) {
  Desktop& d = TheDesktop();
  if (delivered) *delivered = false;
  Window* w = d.Find(hwnd);
  if (!w) {
    K().SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  // Within one thread a send is a plain call of the window procedure. The queue is not involved
  // and `timeoutMs` has no effect.
  if (w->threadId == CurrentThreadId()) {
    if (delivered) *delivered = true;
    return CallWindow(hwnd, message, wParam, lParam);
  }
  auto s = std::make_shared<SentMessage>();
  *s = {hwnd, message, wParam, lParam, 0, false, false, std::make_shared<EventObject>(true, false)};
  MessageQueue& target = d.QueueOf(w->threadId);
  // The queue and this function share ownership of the record, so a handler that outlasts the
  // timeout still has a valid place to write its result.
  target.sent.push_back(s);
  d.Wake(target);
  // UINT64_MAX stands for no deadline. A finite timeout is fixed as a point in time once, so that
  // wake-ups for other reasons do not extend it.
  uint64_t deadline = timeoutMs == os::kInfinite ? UINT64_MAX : NowMs() + timeoutMs;
  while (!s->done) {
    // A thread waiting for its send still handles what is sent to it.
    HandleSentMessages(d.CurrentQueue());
    // Handlers run just above may have taken long enough for the target to finish, so the flag is
    // read again before the deadline is judged or a wait begins.
    if (s->done) break;
    uint32_t wait = os::kInfinite;
    if (deadline != UINT64_MAX) {
      uint64_t now = NowMs();
      if (now >= deadline) break;
      wait = static_cast<uint32_t>(deadline - now);
    }
    // Waiting on the own queue's wake object as well as the event prevents a deadlock. If A sends
    // to B and B's handler sends back to A, A wakes, runs that message in the loop above, and B
    // can go on to finish.
    K().WaitForObjects({s->doneEvent, d.CurrentQueue().wake}, false, wait);
  }
  // On a timeout the record is taken back out of the target queue so it won't be run later. If the
  // target has already popped it, the erase finds nothing and the handler runs on, but its result
  // is ignored. `delivered` stays false in both cases.
  if (!s->done) {
    MessageQueue& again = d.QueueOf(w->threadId);
    std::erase(again.sent, s);
    K().SetLastError(os::kWaitTimeout);
    return 0;
  }
  // A handler that unwound its thread also counts as delivered. The result is then still the
  // initial 0.
  if (delivered) *delivered = true;
  return s->result;
}

void HandleSentMessages(MessageQueue& queue) {
  Desktop& d = TheDesktop();
  uint32_t threadId = queue.threadId;
  while (true) {
    // The queue is looked up afresh by thread id on each pass instead of keeping the reference
    // across CallWindow, which runs window code that can change the desktop.
    MessageQueue& q = d.QueueOf(threadId);
    if (q.sent.empty()) return;
    std::shared_ptr<SentMessage> s = q.sent.front();
    // The record leaves the queue before its handler runs. A handler that itself sends or fetches
    // messages comes back into this function and would otherwise start the same message again.
    q.sent.pop_front();
    // Declared before the call so that its destructor runs at the end of the pass, after the
    // result has been stored, and also when CallWindow leaves by an exception.
    Completion done{s};
    s->result = CallWindow(s->hwnd, s->message, s->wParam, s->lParam);
  }
}

bool NextMessage(os::Msg* msg, os::Hwnd filter, uint32_t min, uint32_t max, bool remove,
                 bool wait) {
  Desktop& d = TheDesktop();
  uint32_t threadId = CurrentThreadId();
  for (;;) {
    // Checked on every pass, so also after each wait and before any message is taken.
    Machine::Current().processes().UnwindIfTerminated();
    // Sent messages are run here and never returned to the caller. The filters do not hold them
    // back.
    HandleSentMessages(d.QueueOf(threadId));
    MessageQueue& q = d.QueueOf(threadId);
    // Takes the oldest entry that passes both filters and leaves the skipped ones in their places.
    // With `remove` false the entry stays, so the next call finds it again.
    auto take = [&](std::deque<os::Msg>& from) {
      for (auto it = from.begin(); it != from.end(); ++it) {
        if (!ForFilter(filter, it->hwnd) || !InRange(it->message, min, max)) continue;
        *msg = *it;
        if (remove) from.erase(it);
        return true;
      }
      return false;
    };
    if (take(q.posted)) return true;
    // Quit is a flag and not a queue entry, so it shows up only when no posted message matches,
    // however early it was set. The message range applies to it but the window filter does not.
    if (q.quit && InRange(os::kWmQuit, min, max)) {
      *msg = Make(nullptr, os::kWmQuit, static_cast<os::WParam>(q.quitCode), 0);
      if (remove) q.quit = false;
      return true;
    }
    if (take(q.input)) return true;
    // Paint is tried after input and is made on demand. `remove` plays no part, so the message
    // comes back for as long as WindowToPaint names a window.
    if (InRange(os::kWmPaint, min, max)) {
      if (os::Hwnd paint = d.WindowToPaint(threadId, filter)) {
        *msg = Make(paint, os::kWmPaint, 0, 0);
        return true;
      }
    }
    uint64_t now = NowMs();
    uint64_t nextDue = UINT64_MAX;
    if (InRange(os::kWmTimer, min, max)) {
      Timer* due = nullptr;
      for (Timer& t : q.timers) {
        if (!ForFilter(filter, t.hwnd)) continue;
        // Of several timers that are due, the one due earliest wins, so a short period cannot
        // starve a longer one. `nextDue` is needed only when none is due yet.
        if (t.due <= now && (!due || t.due < due->due)) due = &t;
        nextDue = std::min(nextDue, t.due);
      }
      if (due) {
        *msg = Make(due->hwnd, os::kWmTimer, due->id, 0);
        // The next period counts from now and not from the missed time, so late ticks merge into
        // one. A timer of 100 ms due at 1000 but taken at 1250 is next due at 1350.
        if (remove) due->due = now + std::max<uint32_t>(due->elapse, 1);
        return true;
      }
    }
    if (!wait) return false;
    // The sleep ends at the next timer that passes the filters, for example after 40 ms when now
    // is 5000 and the timer is due at 5040. With timer messages filtered out, `nextDue` stays
    // UINT64_MAX and only the wake object ends the wait.
    uint32_t timeout = nextDue == UINT64_MAX ? os::kInfinite : static_cast<uint32_t>(nextDue - now);
    K().WaitForObjects({q.wake}, false, timeout);
  }
}

namespace {

// Whether the queue holds input of the kinds in `mask` (QS_*), and when its next timer is due.
bool HasInput(MessageQueue& q, uint32_t mask, uint64_t* nextDue) {
  Desktop& d = TheDesktop();
  *nextDue = UINT64_MAX;
  if ((mask & os::kQsSendMessage) && !q.sent.empty()) return true;
  if ((mask & os::kQsPostMessage) && (!q.posted.empty() || q.quit)) return true;
  for (const os::Msg& m : q.input) {
    // The range from key-down to system character covers the key and character messages. What is
    // neither in it nor a mouse move counts as a mouse button.
    const bool key = m.message >= os::kWmKeyDown && m.message <= os::kWmSysChar;
    const uint32_t kinds = key                             ? os::kQsKey
                           : m.message == os::kWmMouseMove ? os::kQsMouseMove
                                                           : os::kQsMouseButton;
    if (mask & kinds) return true;
  }
  if ((mask & os::kQsPaint) && d.WindowToPaint(q.threadId, nullptr)) return true;
  // `nextDue` is filled only when the mask asks for timers, so a caller who didn't ask is not
  // woken by them.
  if (mask & os::kQsTimer) {
    const uint64_t now = NowMs();
    for (const Timer& t : q.timers) {
      if (t.due <= now) return true;
      *nextDue = std::min(*nextDue, t.due);
    }
  }
  return false;
}

}  // namespace

void NotifyParent(os::Hwnd control, uint16_t code) {
  Window* w = TheDesktop().Find(control);
  if (!w || !w->parent) return;
  // The command goes through Send, so the parent has handled it before the control goes on. The
  // control id is cut to 16 bits to share wParam with the code.
  Send(w->parent, os::kWmCommand, os::MakeWParam(static_cast<uint16_t>(w->id), code),
       reinterpret_cast<os::LParam>(control));
}

}  // namespace kestrel::sim

namespace kestrel::os {
using sim::Desktop;
using sim::TheDesktop;

bool PostMessageA(Hwnd window, uint32_t message, WParam wParam, LParam lParam) {
  sim::K().PreemptionPoint();
  if (window == HwndBroadcast()) {
    // A broadcast skips the windows that UIPI shields from the caller and still reports success. A
    // post to a single shielded window fails with access denied.
    for (Hwnd top : TheDesktop().TopLevel())
      if (!sim::UipiDropsFromCaller(top, message)) sim::Post(top, message, wParam, lParam);
    return true;
  }
  if (sim::UipiDropsFromCaller(window, message)) {
    sim::K().SetLastError(kErrorAccessDenied);
    return false;
  }
  return sim::Post(window, message, wParam, lParam);
}

bool PostThreadMessageA(uint32_t threadId, uint32_t message, WParam wParam, LParam lParam) {
  sim::K().PreemptionPoint();
  Desktop& d = TheDesktop();
  // Only a thread that has made its queue (called a message function) takes messages.
  bool known = threadId == sim::CurrentThreadId();
  // Another thread counts as known when the desktop lists at least one window for it. The calling
  // thread can post to itself without having any.
  for (sim::Window* w : d.WindowsOfThread(threadId)) known = known || w != nullptr;
  if (!known) {
    sim::K().SetLastError(sim::kErrorInvalidThreadId);
    return false;
  }
  sim::MessageQueue& q = d.QueueOf(threadId);
  q.posted.push_back(sim::Make(nullptr, message, wParam, lParam));
  d.Wake(q);
  return true;
}

LResult SendMessageA(Hwnd window, uint32_t message, WParam wParam, LParam lParam) {
  sim::K().PreemptionPoint();
  if (window == HwndBroadcast()) {
    // Each window is sent to in turn without a timeout, so one that does not answer holds up the
    // rest. The single results are dropped.
    for (Hwnd top : TheDesktop().TopLevel())
      if (!sim::UipiDropsFromCaller(top, message)) sim::Send(top, message, wParam, lParam);
    return 1;
  }
  if (sim::UipiDropsFromCaller(window, message)) {
    sim::K().SetLastError(kErrorAccessDenied);
    return 0;
  }
  return sim::Send(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  sim::MessageQueue& q = TheDesktop().CurrentQueue();
  // Only a flag and a code are kept, so a second call before the quit is taken replaces the first
  // exit code.
  q.quit = true;
  q.quitCode = exitCode;
  TheDesktop().Wake(q);
}

int GetMessageA(Msg* msg, Hwnd window, uint32_t filterMin, uint32_t filterMax) {
  sim::K().PreemptionPoint();
  if (msg == nullptr) {
    sim::K().SetLastError(kErrorInvalidParameter);
    // Failure is -1, which a loop testing only for nonzero treats as a message. Just WM_QUIT gives
    // 0.
    return -1;
  }
  if (window != nullptr && !TheDesktop().Find(window)) {
    sim::K().SetLastError(sim::kErrorInvalidWindowHandle);
    return -1;
  }
  sim::NextMessage(msg, window, filterMin, filterMax, true, true);
  return msg->message == kWmQuit ? 0 : 1;
}

bool PeekMessageA(Msg* msg, Hwnd window, uint32_t filterMin, uint32_t filterMax,
                  uint32_t removeMessage) {
  sim::K().PreemptionPoint();
  if (msg == nullptr) return false;
  return sim::NextMessage(msg, window, filterMin, filterMax, (removeMessage & kPmRemove) != 0,
                          false);
}

bool WaitMessage() {
  Msg msg;
  // Blocks until a message is available but leaves it where it is, for the caller's next get or
  // peek.
  sim::NextMessage(&msg, nullptr, 0, 0, false, true);
  return true;
}

// Simpler than Windows in one way: input counts whenever it is in the queue, not only when
// it came after the thread last looked. A loop that empties its queue before it waits, as
// a loop must, sees no difference.
uint32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* objects, bool waitAll,
                                   uint32_t milliseconds, uint32_t wakeMask) {
  sim::K().PreemptionPoint();
  // Waiting for all objects and input together is not needed by anything here.
  if (count > 63 || (count != 0 && objects == nullptr) || waitAll) {
    sim::K().SetLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  // Holding the objects by shared pointer keeps them alive for the whole call.
  std::vector<std::shared_ptr<sim::KernelObject>> waited;
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<sim::KernelObject> object = sim::K().Lookup(objects[i]);
    if (!object) {
      sim::K().SetLastError(kErrorInvalidHandle);
      return kWaitFailed;
    }
    waited.push_back(std::move(object));
  }
  const uint32_t threadId = sim::CurrentThreadId();
  const uint64_t deadline = milliseconds == kInfinite ? UINT64_MAX : sim::NowMs() + milliseconds;
  for (;;) {
    sim::Machine::Current().processes().UnwindIfTerminated();
    if (count != 0) {
      // A zero timeout only tests the objects. They come before input, so a signalled object wins
      // when both are ready, and any result but a timeout goes straight to the caller.
      const uint32_t signalled = sim::K().Wait(count, objects, false, 0, false);
      if (signalled != kWaitTimeout) return signalled;
    }
    sim::MessageQueue& q = TheDesktop().QueueOf(threadId);
    uint64_t nextDue = UINT64_MAX;
    // Input is reported as the index just past the objects: with two objects they are 0 and 1, and
    // input is 2.
    if (sim::HasInput(q, wakeMask, &nextDue)) return kWaitObject0 + count;
    const uint64_t now = sim::NowMs();
    if (now >= deadline) return kWaitTimeout;
    // The wait ends at the earlier of the caller's deadline and the next timer. When the timer
    // comes first, the next pass sees it as due and reports input.
    const uint64_t until = std::min(deadline, nextDue);
    const uint32_t wait = until == UINT64_MAX ? kInfinite : static_cast<uint32_t>(until - now);
    // The list is copied on each pass because the call below consumes it, while `waited` is needed
    // again if the wake-up brought nothing of interest.
    std::vector<std::shared_ptr<sim::KernelObject>> all = waited;
    all.push_back(q.wake);
    sim::K().WaitForObjects(std::move(all), false, wait);
  }
}

bool TranslateMessage(const Msg* msg) {
  if (!msg) return false;
  if (msg->message != kWmKeyDown && msg->message != kWmSysKeyDown) return false;
  if (msg->message == kWmKeyDown && msg->wParam == kVkF1) {
    sim::Post(msg->hwnd, sim::kWmKeyF1, 0, 0);
    return true;
  }
  // The character a key makes: the person's keystrokes carry it with the scan code.
  uint32_t ch = static_cast<uint32_t>((msg->lParam >> 16) & 0xFF);
  // Without a character in the scan code bits, only these few keys have a fixed one. Other keys
  // make no character message and return false.
  if (ch == 0) {
    switch (msg->wParam) {
      case kVkReturn:
        ch = '\r';
        break;
      case kVkEscape:
        ch = 0x1B;
        break;
      case kVkTab:
        ch = '\t';
        break;
      case kVkBack:
        ch = 0x08;
        break;
      case kVkSpace:
        ch = ' ';
        break;
      default:
        return false;
    }
  }
  Desktop& d = TheDesktop();
  // No Wake is needed here: the queue is the calling thread's own, and NextMessage looks at posted
  // messages before it waits. The front of `posted` also comes ahead of the key release, which
  // waits in `input`.
  sim::MessageQueue& q = d.CurrentQueue();
  // The character comes next, before the key's release.
  q.posted.push_front(
      sim::Make(msg->hwnd, msg->message == kWmKeyDown ? kWmChar : kWmSysChar, ch, msg->lParam));
  return true;
}

LResult DispatchMessageA(const Msg* msg) {
  sim::K().PreemptionPoint();
  // Messages posted to a thread have no window and so no procedure to run. The loop must handle
  // them before dispatching.
  if (!msg || !msg->hwnd) return 0;
  sim::Window* w = TheDesktop().Find(msg->hwnd);
  if (!w) {
    sim::K().SetLastError(sim::kErrorInvalidWindowHandle);
    return 0;
  }
  // A window procedure runs only on the thread that owns the window, so a message for another
  // thread's window is dropped here without an error.
  if (w->threadId != sim::CurrentThreadId()) return 0;
  return sim::CallWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

uint32_t RegisterWindowMessageA(const char* name) {
  sim::K().PreemptionPoint();
  if (!name || !*name) {
    sim::K().SetLastError(kErrorInvalidParameter);
    return 0;
  }
  Desktop& d = TheDesktop();
  auto it = d.registeredMessages.find(name);
  // Asking again for a name returns the number it already has, which is how separate callers agree
  // on one message.
  if (it != d.registeredMessages.end()) return it->second;
  if (d.nextRegisteredMessage > 0xFFFF) return 0;
  return d.registeredMessages[name] = d.nextRegisteredMessage++;
}

uintptr_t SetTimer(Hwnd window, uintptr_t id, uint32_t elapse, void* timerProc) {
  sim::K().PreemptionPoint();
  Desktop& d = TheDesktop();
  if (timerProc != nullptr) {
    sim::K().SetLastError(kErrorInvalidParameter);  // timer procedures are not simulated
    return 0;
  }
  uint32_t thread = sim::CurrentThreadId();
  if (window != nullptr) {
    sim::Window* w = d.Find(window);
    if (!w) {
      sim::K().SetLastError(sim::kErrorInvalidWindowHandle);
      return 0;
    }
    if (w->threadId != thread) {
      sim::K().SetLastError(kErrorAccessDenied);
      return 0;
    }
  }
  sim::MessageQueue& q = d.QueueOf(thread);
  // Periods below 10 ms become 10 ms, as on Windows (USER_TIMER_MINIMUM).
  elapse = std::max<uint32_t>(elapse, 10);
  // Without a window the caller's id is ignored and a new one is handed out. The caller must keep
  // the returned id to kill the timer.
  if (window == nullptr) id = q.nextThreadTimerId++;
  uint64_t due = sim::NowMs() + elapse;
  for (sim::Timer& t : q.timers) {
    // Setting a timer that exists restarts it with the new period instead of adding a second one.
    if (t.hwnd == window && t.id == id) {
      t.elapse = elapse;
      t.due = due;
      d.Wake(q);
      return window ? (id ? id : 1) : id;
    }
  }
  q.timers.push_back({window, id, elapse, due});
  d.Wake(q);
  // 0 means failure, so a window timer with id 0 reports 1. The timer itself is still stored under
  // 0.
  return window ? (id ? id : 1) : id;
}

bool KillTimer(Hwnd window, uintptr_t id) {
  sim::K().PreemptionPoint();
  sim::MessageQueue& q = TheDesktop().CurrentQueue();
  auto before = q.timers.size();
  // Only the calling thread's queue is searched, so a thread cannot kill another thread's timer.
  std::erase_if(q.timers, [&](const sim::Timer& t) { return t.hwnd == window && t.id == id; });
  // WM_TIMER messages are made when taken, so none of a killed timer is left behind.
  return q.timers.size() != before;
}

int16_t GetKeyState(int virtualKey) {
  sim::K().PreemptionPoint();
  // -32768 sets just the top bit, the sign callers test for a key that is down. The low toggle bit
  // is never set.
  return TheDesktop().heldKeys.count(static_cast<uint32_t>(virtualKey)) ? int16_t(-32768) : 0;
}

uint32_t GetCurrentThreadId() { return sim::CurrentThreadId(); }

uint32_t GetWindowThreadProcessId(Hwnd window, uint32_t* processId) {
  sim::Window* w = TheDesktop().Find(window);
  if (!w) {
    sim::K().SetLastError(sim::kErrorInvalidWindowHandle);
    return 0;
  }
  if (processId) *processId = w->processId;
  return w->threadId;
}

}  // namespace kestrel::os
