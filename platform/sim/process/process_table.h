// The processes of the simulated machine and the state Windows keeps for each.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/sim/kernel/kernel.h"

namespace kestrel::sim {

struct ResourceFile;

class ProcessObject : public KernelObject {
 public:
  const char* TypeName() const override { return "process"; }
  bool IsSignaled() const override { return ended; }

  uint32_t id = 0;
  std::string modulePath;
  std::string commandLine;  // the whole line, the quoted module path first
  int showCommand = 1;
  std::shared_ptr<const ResourceFile> resources;
  // What it was started with: the system starts the same program again for it (an
  // elevated copy, a logon task it registered).
  std::function<int(os::Handle, const char*, int)> entry;
  std::span<const unsigned char> resourceBytes;

  // Started elevated (true) or with a token without administrative rights (false); unset:
  // the token the user's programs get (Machine::administrator, startsElevated).
  std::optional<bool> elevated;

  // Messages its windows take from programs without administrative rights
  // (ChangeWindowMessageFilter).
  std::set<uint32_t> messagesAllowedFromBelow;
  // Started from a command prompt (WriteToConsole writes there), and what it wrote.
  bool hasConsole = false;
  std::string consoleOutput;

  uint32_t errorMode = 0;
  int currentDrive = 3;  // 1 = A:
  uint32_t priorityClass = 0x20;
  std::vector<void (*)()> exitHandlers;
  bool stdoutKeptForReport = false;
  std::string standardOutput;  // what the process wrote there
  std::string standardInput;   // what is still to be read there, line by line

  std::set<uintptr_t> handles;  // handles opened by the process's threads
  size_t liveThreads = 0;
  os::Handle mainThread = nullptr;  // one of `handles`
  bool ended = false;
  // Ended by the system: its threads unwind at their next message call, each once.
  bool terminated = false;
  std::set<uint32_t> unwinding;  // simulated thread ids
  uint32_t exitCode = 259;       // STILL_ACTIVE
};

class ProcessTable {
 public:
  ProcessTable();

  // The process of the calling thread; threads outside any simulated process (the
  // test's own and those it starts) share the host process, which never ends.
  ProcessObject& Current();
  std::shared_ptr<ProcessObject> CurrentShared();
  bool InSimulatedProcess();
  ProcessObject& Host() { return *host_; }

  std::shared_ptr<ProcessObject> Create();
  // Makes the calling thread one of `process`'s threads until Leave.
  void Enter(const std::shared_ptr<ProcessObject>& process);
  void Leave();
  // Makes the calling thread `process`'s again after an Enter and Leave for another
  // process (a process started from inside a process); its count of threads is unchanged.
  void Rebind(const std::shared_ptr<ProcessObject>& process);
  // Ends the process: its windows go, its handles close, its handle is signalled.
  void End(ProcessObject& process, uint32_t exitCode);

  // The system ends the process (TerminateProcess in process.h).
  void Terminate(ProcessObject& process, uint32_t exitCode);
  // In a message call of a thread whose process the system ended: throws ProcessExit
  // (once per thread) so that the thread leaves the process.
  void UnwindIfTerminated();

  // Runs `body` in the calling thread's process when it starts on a new thread.
  std::function<uint32_t()> BindToCurrent(std::function<uint32_t()> body);

  std::shared_ptr<ProcessObject> ById(uint32_t id) const;

 private:
  std::shared_ptr<ProcessObject> host_;
  size_t terminations_ = 0;  // message calls look further only once there was one
  uint32_t nextId_ = 1000;
  std::map<uint32_t, std::shared_ptr<ProcessObject>> byThread_;  // simulated thread id
  std::map<uint32_t, std::weak_ptr<ProcessObject>> byId_;
};

// Whether the process holds an administrator's full token (may open volume devices,
// write the machine's settings, register logon tasks).
bool HasAdministrativeRights(const ProcessObject& process);

// The compiled resources of the calling thread's process (null when it has none).
std::shared_ptr<const ResourceFile> CurrentResources();

}  // namespace kestrel::sim
