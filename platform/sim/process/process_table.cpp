/*
 * Keeps track of which process each simulated thread belongs to, and ends processes. A thread
 * without a binding counts as the host's. A body wrapped by BindToCurrent enters its process on
 * the new thread, turns a ProcessExit that reaches it into End, and leaves again. Terminate ends a
 * process from another thread's call, after which the process's own threads unwind through
 * UnwindIfTerminated.
 */
#include "platform/sim/process/process_table.h"

#include "platform/sim/desktop/desktop.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process.h"

namespace kestrel::sim {
std::shared_ptr<const ResourceFile> HostResources();  // process.cpp

namespace {
Kernel& K() { return Machine::Current().kernel(); }
}  // namespace

ProcessTable::ProcessTable() : host_(std::make_shared<ProcessObject>()) {
  host_->id = nextId_;
  nextId_ += 4;
  host_->modulePath = "C:\\tests\\kestrel_tests.exe";
  host_->commandLine = "\"" + host_->modulePath + "\"";
  host_->resources = HostResources();
  byId_[host_->id] = host_;
  // Books each handle to the process of the thread that opened it, so that End can close them all.
  // Handles opened by host threads are not recorded. The callback holds `this`, so the table must
  // exist while the kernel can insert.
  K().SetInsertObserver([this](os::Handle handle) {
    if (byThread_.empty()) return;  // no program started as a process
    auto it = byThread_.find(CurrentThreadId());
    if (it != byThread_.end()) it->second->handles.insert(reinterpret_cast<uintptr_t>(handle));
  });
}

ProcessObject& ProcessTable::Current() { return *CurrentShared(); }

std::shared_ptr<ProcessObject> ProcessTable::CurrentShared() {
  auto it = byThread_.find(CurrentThreadId());
  return it == byThread_.end() ? host_ : it->second;
}

bool ProcessTable::InSimulatedProcess() { return byThread_.count(CurrentThreadId()) != 0; }

std::shared_ptr<ProcessObject> ProcessTable::Create() {
  auto process = std::make_shared<ProcessObject>();
  process->id = nextId_;
  nextId_ += 4;
  byId_[process->id] = process;
  return process;
}

// An earlier binding of the thread is overwritten and its process's count left alone; StartProcess
// relies on that.
void ProcessTable::Enter(const std::shared_ptr<ProcessObject>& process) {
  byThread_[CurrentThreadId()] = process;
  ++process->liveThreads;
}

void ProcessTable::Leave() {
  auto it = byThread_.find(CurrentThreadId());
  if (it == byThread_.end()) return;
  --it->second->liveThreads;
  byThread_.erase(it);
}

void ProcessTable::Rebind(const std::shared_ptr<ProcessObject>& process) {
  byThread_[CurrentThreadId()] = process;
}

void ProcessTable::End(ProcessObject& process, uint32_t exitCode) {
  // The first end wins: a later call changes neither the exit code nor the handles.
  if (process.ended || &process == host_.get()) return;
  // IsSignaled reads this flag, so it must be set before ObjectsChanged has the waiting threads'
  // conditions looked at again.
  process.ended = true;
  process.exitCode = exitCode;
  Machine::Current().desktop().ProcessEnded(process.id);
  // Closing a handle can run code that opens others (a directory watch ending), so take
  // the set first.
  std::set<uintptr_t> handles;
  handles.swap(process.handles);
  for (uintptr_t value : handles) K().Close(reinterpret_cast<os::Handle>(value));
  K().ObjectsChanged();
}

void ProcessTable::Terminate(ProcessObject& process, uint32_t exitCode) {
  if (process.ended || &process == host_.get()) return;
  process.terminated = true;
  ++terminations_;
  End(process, exitCode);
  // A thread asleep in a message call wakes to leave the process; left asleep, it would
  // never run again, and what its stack holds would never be freed.
  for (const auto& [threadId, owner] : byThread_)
    if (owner.get() == &process) Machine::Current().desktop().WakeQueueOf(threadId);
}

void ProcessTable::UnwindIfTerminated() {
  if (terminations_ == 0) return;
  auto it = byThread_.find(CurrentThreadId());
  if (it == byThread_.end()) return;
  ProcessObject& process = *it->second;
  // The insert succeeds only the first time for a thread. Message calls made by destructors while
  // it unwinds therefore do not throw a second time.
  if (!process.terminated || !process.unwinding.insert(CurrentThreadId()).second) return;
  throw ProcessExit{process.exitCode};
}

std::function<uint32_t()> ProcessTable::BindToCurrent(std::function<uint32_t()> body) {
  // The process is captured when the body is wrapped, because the new thread has an id of its own
  // that is not bound to anything yet.
  std::shared_ptr<ProcessObject> process = InSimulatedProcess() ? CurrentShared() : nullptr;
  return [process, body = std::move(body)]() -> uint32_t {
    ProcessTable& table = Machine::Current().processes();
    if (process) table.Enter(process);
    uint32_t code = 0;
    try {
      code = body();
    } catch (const ProcessExit& exit) {
      code = exit.exitCode;
      if (process) table.End(*process, exit.exitCode);
    }
    Machine::Current().desktop().ThreadEnded(CurrentThreadId());
    if (process) table.Leave();
    return code;
  };
}

// The map holds weak pointers, so an id whose process object is gone gives null.
std::shared_ptr<ProcessObject> ProcessTable::ById(uint32_t id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<const ResourceFile> CurrentResources() {
  return Machine::Current().processes().Current().resources;
}

bool HasAdministrativeRights(const ProcessObject& process) {
  const Machine& machine = Machine::Current();
  if (process.elevated) return *process.elevated;
  // For an administrator whose programs do not start elevated, this is true before Vista and false
  // from Vista on.
  return machine.administrator && (machine.startsElevated || !machine.VistaOrLater());
}

}  // namespace kestrel::sim
