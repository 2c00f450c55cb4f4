// The simulated workstation. There is one per process, as there is one operating system;
// each test builds a fresh one with Machine::Reset.
//
// The machine keeps one address for the life of the process: Reset tears the old one down
// and builds the new one in the same place, so a Machine& or Machine* kept anywhere (a
// fixture, a volume, a test that resets again) always means the current machine and never
// dangles. What belongs to one machine (its kernel objects, volumes, disks, threads, the
// registry, the processes and the desktop) goes with it; the sanitizer build catches any
// use of those after a reset.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kestrel::sim {

class Kernel;
class FileSystem;
class PhysicalDisks;
class Registry;
class ProcessTable;
class Desktop;
struct TaskScheduler;

// Orders names without regard to ASCII letter case, as Windows does for environment
// variables and file names.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
// Hashes and compares names the same way, for tables that look names up without ordering.
struct CaseInsensitiveHash {
  size_t operator()(const std::string& name) const;
};
struct CaseInsensitiveEqual {
  bool operator()(const std::string& a, const std::string& b) const;
};

// The Windows the programs see (GetVersionExA).
struct WindowsVersion {
  uint32_t major = 5;
  uint32_t minor = 1;
  uint32_t build = 2600;
  std::string servicePack;
};
inline const WindowsVersion kWindows2000{5, 0, 2195, "Service Pack 4"};
inline const WindowsVersion kWindowsXp{5, 1, 2600, "Service Pack 3"};
inline const WindowsVersion kWindowsVista{6, 0, 6002, "Service Pack 2"};
inline const WindowsVersion kWindows7{6, 1, 7601, "Service Pack 1"};
inline const WindowsVersion kWindows10{10, 0, 19045, ""};

// The token a program the user starts (from the Start menu, or from the Run key at
// logon) gets.
enum class UserToken {
  // An administrator's full token: below Vista every administrator's; from Vista on with
  // User Account Control off.
  AdministratorElevated,
  // From Vista on: an administrator's token as User Account Control filters it (no
  // administrative rights until a program is started elevated).
  AdministratorFiltered,
  // A standard user: no administrative rights; an elevated start needs an administrator.
  StandardUser,
};

class Machine {
 public:
  // Replaces the process-wide machine with a fresh one and returns it.
  static Machine& Reset(uint64_t seed = 1);
  // The current machine (one is built on first use). Every platform call asks for it.
  static Machine& Current() { return current_ != nullptr ? *current_ : NotCurrent(); }

  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Kernel& kernel() { return *kernel_; }
  FileSystem& fileSystem() { return *fileSystem_; }
  // The physical disks behind the drives and their performance counters (built on first use).
  PhysicalDisks& physicalDisks();
  // The current user's registry hive, the processes and the desktop (built on first use).
  Registry& registry();
  ProcessTable& processes();
  Desktop& desktop();
  // The Task Scheduler's tasks (built on first use).
  TaskScheduler& taskScheduler();
  uint64_t seed() const { return seed_; }

  // What each diagnostics channel has received since the machine was built.
  std::string debugOutput;
  std::string standardOutput;

  std::map<std::string, std::string, CaseInsensitiveLess> environment;

  // Whether ntdll.dll exports NtFsControlFile.
  bool exportsNtFsControlFile = true;
  WindowsVersion windowsVersion = kWindowsXp;
  bool VistaOrLater() const { return windowsVersion.major >= 6; }
  // Whether the version is `version` or later (the disks' seek-penalty answer comes with
  // Windows 7, shadow copies with Vista).
  bool WindowsAtLeast(const WindowsVersion& version) const {
    return windowsVersion.major != version.major ? windowsVersion.major > version.major
                                                 : windowsVersion.minor >= version.minor;
  }

  // Whether the user is an administrator (false: a standard user, who may not open volume
  // devices), and, from Vista on, whether the programs the user starts get the full token
  // (false: User Account Control's filtered one, without administrative rights). A process
  // started elevated (the "runas" verb after consent, a logon task of the highest run
  // level) has the full token of an administrator whatever these say.
  bool administrator = true;
  bool startsElevated = true;
  // The logged-on user's name (GetUserNameA); USERDOMAIN in the environment names the
  // computer or domain.
  std::string userName = "Anna";
  // Both at once.
  void SetUserToken(UserToken token);
  UserToken userToken() const;
  // 64-bit Windows running the programs as 32-bit processes (WOW64): a thread's opens
  // under %SystemRoot%\System32 reach SysWOW64 until it turns redirection off. With
  // Windows XP it is XP x64 Edition.
  bool wow64 = false;
  // Seconds since 1970 at which the simulated clock started.
  int64_t bootTime = 1167609600;  // 2007-01-01 00:00:00 UTC
  // The simulated clock as a system time: 100-nanosecond units since 1601.
  uint64_t SystemFileTime();

 private:
  explicit Machine(uint64_t seed);
  ~Machine();
  // Builds the first machine, or stops the run when the machine is being taken apart.
  static Machine& NotCurrent();
  // The machine in its fixed place while it is built; null before the first and during a reset.
  static Machine* current_;
  uint64_t seed_;
  std::unique_ptr<Kernel> kernel_;
  std::unique_ptr<FileSystem> fileSystem_;
  std::shared_ptr<PhysicalDisks> physicalDisks_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<ProcessTable> processes_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<TaskScheduler> taskScheduler_;
};

}  // namespace kestrel::sim
