// The simulated physical disks: which drive letters each holds, how busy each is over
// simulated time, and the performance counters derived from that (the WMI "PhysicalDisk"
// classes and the PDH "PhysicalDisk" object), with switches that make them fail the way
// a real machine can.
//
// A disk is busy while a simulated program reads or writes it and idle otherwise. From
// that the counters are derived as Windows derives them: the raw class reports a growing
// idle time against a growing time base (both in 100 ns ticks, as 32-bit readings that
// wrap), the formatted class the percentage of idle time between two refreshes.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdh.h"
#include "platform/wmi.h"

namespace kestrel::sim {

class Machine;

enum class CounterClass { Formatted, Raw };

// The language of the machine's performance-object names (PDH names objects in it; WMI's
// class names are the same in every language).
enum class SystemLanguage { English, German };

class PhysicalDisks {
 public:
  explicit PhysicalDisks(Machine& machine);
  ~PhysicalDisks();
  PhysicalDisks(const PhysicalDisks&) = delete;
  PhysicalDisks& operator=(const PhysicalDisks&) = delete;

  // The current machine's disks.
  static PhysicalDisks& Current();

  // --- Layout. Disks are numbered 0, 1, ... in the order they are added.
  // Adds a disk holding these drive letters ("CD" for C: and D:); returns its number.
  int AddDisk(const std::string& letters);
  int DiskCount() const;
  // "0 C: D:", as Windows 2000 and XP name the instance; "_Total" for kTotal.
  std::string InstanceName(int disk) const;
  // Every instance in the order PDH reports them: the disks, then "_Total".
  std::vector<std::string> InstanceNames() const;
  // The disk holding a drive letter (either case), or -1.
  int DiskOfLetter(char letter) const;
  static constexpr int kTotal = -1;
  // Solid-state disks declare no seek penalty (asked of a drive's volume device, Windows 7
  // on); the others are rotating. `seekPenaltyQueryError` set: the question fails with it
  // on every version (as under Wine); before Windows 7 it fails with ERROR_INVALID_FUNCTION.
  void SetSolidState(int disk, bool solidState);
  bool IsSolidState(int disk) const;
  std::optional<uint32_t> seekPenaltyQueryError;

  // --- Activity, from the current simulated time on.
  // Busy for the next `milliseconds` (overlapping spans merge).
  void MarkBusy(int disk, uint64_t milliseconds);
  // Busy from now until the matching EndIo; calls nest.
  void BeginIo(int disk);
  void EndIo(int disk);
  // Every change a program makes on this drive's volume keeps its disk busy for
  // `milliseconds` from the moment of the change.
  void CountVolumeChangesAsActivity(char letter, uint64_t milliseconds);
  bool IsBusy(int disk) const;
  // Idle milliseconds of the disk from boot to now (the mean over the disks for kTotal).
  uint64_t IdleMs(int disk) const;

  // --- Switches.
  bool formattedClassPresent = true;
  bool rawClassPresent = true;
  // AddObjectByPath succeeds but delivers no object.
  bool addDeliversNoObject = false;
  // The object AddObjectByPath delivers offers no IWbemObjectAccess.
  bool objectAccessMissing = false;
  // GetPropertyHandle of "PercentIdleTime_Base" fails.
  bool baseHandleMissing = false;
  // The class declares its counters as 64-bit properties (CIM_UINT64, read with ReadQWORD;
  // the raw ones then do not wrap) rather than 32-bit ones (CIM_UINT32, ReadDWORD). A read
  // that does not fit the type fails with WBEM_E_TYPE_MISMATCH.
  bool formattedCountersAre64Bit = false;
  bool rawCountersAre64Bit = false;
  // The next `times` reads of a property ("PercentIdleTime", "PercentIdleTime_Base") of
  // a class fail; a negative count: every read fails.
  void FailReads(CounterClass counterClass, const std::string& property, int times = -1);
  // Results of the COM calls; a failure code makes the call fail with it.
  os::HResult coInitializeResult = os::kSOk;
  os::HResult connectResult = os::kSOk;
  // The proxy blanket fails on this call of each cycle (1: on the services pointer,
  // 2: on its IUnknown; 0: never) with proxyBlanketFailure.
  int proxyBlanketFailsOnCall = 0;
  os::HResult proxyBlanketFailure = os::kEAccessDenied;
  bool locatorRegistered = true;
  bool refresherRegistered = true;
  // Simulated milliseconds each Refresh takes.
  uint32_t refreshCostMs = 0;
  // PDH: a status that the sizing (or filling) call answers instead of its own, and a
  // machine whose "PhysicalDisk" object has no instances at all.
  std::optional<os::PdhStatus> pdhSizingStatus;
  std::optional<os::PdhStatus> pdhFillingStatus;
  bool pdhReportsNoInstances = false;
  // Object names in PDH: English ("PhysicalDisk") or German ("Physikalischer Datentr\xE4ger"
  // in the system's code page). PdhLookupPerfNameByIndexA gives them by index, or answers
  // this status when set.
  SystemLanguage systemLanguage = SystemLanguage::English;
  std::optional<os::PdhStatus> pdhLookupStatus;
  // Answers PdhEnumObjectItemsA in the machine's place, once its arguments passed the checks
  // (`sizing`: both buffers null): may fill the buffers (at most the lengths passed in),
  // stores any lengths it likes and gives the status. Unset: the machine answers.
  std::function<os::PdhStatus(bool sizing, char* counterList, uint32_t* counterListLength,
                              char* instanceList, uint32_t* instanceListLength)>
      pdhAnswer;
  // Answers a property read (ReadDWORD, or ReadQWORD when `wide`) in the counters' place,
  // once its handle and pointer passed the checks, whatever width the class declares: may
  // store any value (a ReadDWORD keeps its low 32 bits), failing or not, and gives the
  // result. Unset: the counters answer.
  std::function<os::HResult(CounterClass counterClass, const std::string& property, bool wide,
                            uint64_t* value)>
      readAnswer;

  // --- What the program did, for tests to check.
  // Every COM and WMI call in order, such as "CoInitializeEx(MTA)" or
  // "AddObjectByPath(Win32_PerfRawData_PerfDisk_PhysicalDisk.Name=\"0 C:\")", while
  // recordComCalls holds (a long soak turns it off: a week of monitors makes millions).
  std::vector<std::string> comCalls;
  bool recordComCalls = true;
  // COM, WMI and PDH calls whose arguments differ from the ones the monitor is meant to pass.
  std::vector<std::string> comMisuses;
  int liveComObjects = 0;
  int liveBstrs = 0;
  // CoInitializeEx successes not yet matched by CoUninitialize, over all threads.
  int comInitializations = 0;
  int pdhObjectRefreshes = 0;
  // BSTRs handed out and not yet freed.
  std::set<const char16_t*> bstrs;

  // --- Used by the simulated COM and PDH entry points.
  struct Measurement {
    uint64_t idleMs = 0;  // idle time from boot to now
    uint64_t nowMs = 0;
    bool busy = false;  // busy at this moment
  };
  // The state of an instance now; false when there is no such instance.
  bool Measure(const std::string& instance, Measurement* measurement) const;
  // Whether this read is to fail (and counts it).
  bool ReadFails(CounterClass counterClass, const std::string& property);
  // CoSetProxyBlanket calls since the last CoInitializeEx.
  int proxyBlanketCalls = 0;
  // The calling simulated thread's COM state.
  void JoinApartment();
  bool LeaveApartment();
  bool InApartment() const;
  // Where every simulated COM and PDH call begins: another thread may run first.
  void Enter();
  // Appends the call, written as these pieces, to comCalls when recording.
  void Log(std::initializer_list<std::string_view> call);
  void Misuse(std::string what);
  uint64_t NowMs() const;
  void Spend(uint32_t milliseconds);

 private:
  struct Disk {
    std::string letters;
    std::string instanceName;  // made once: the monitors look disks up by it all day
    bool solidState = false;
    // All busy spans except the latest, as milliseconds of busy time.
    uint64_t foldedBusyMs = 0;
    // The latest busy span: [start, end), or open-ended while ioDepth > 0.
    bool hasSpan = false;
    uint64_t spanStart = 0;
    uint64_t spanEnd = 0;
    int ioDepth = 0;
  };
  void AddSpan(Disk& disk, uint64_t start, uint64_t end);
  Disk& At(int disk);
  const Disk& At(int disk) const;

  Machine& machine_;
  std::vector<Disk> disks_;
  std::map<std::pair<CounterClass, std::string>, int> readFaults_;
  // Joins not yet left, by simulated thread id.
  std::map<uint32_t, int> apartments_;
};

}  // namespace kestrel::sim
