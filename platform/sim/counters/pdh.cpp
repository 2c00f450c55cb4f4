// Performance Data Helper of the simulated machine: the "PhysicalDisk" object and its
// instances, one per simulated physical disk plus "_Total".
#include "platform/pdh.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/counters/physical_disks.h"

namespace kestrel::os {
namespace {

// The objects with their index in the English counter list and their names.
struct PerfObjectName {
  // The index is the same in both languages, so a program can look up 234 and get the name that
  // PdhEnumObjectItemsA accepts on this machine.
  uint32_t index;
  const char* english;
  const char* german;  // in the system's code page
};
const PerfObjectName kObjects[] = {
    {238, "Processor", "Prozessor"},
    {4, "Memory", "Speicher"},
    {234, "PhysicalDisk", "Physikalischer Datentr\xE4ger"},
    {236, "LogicalDisk", "Logischer Datentr\xE4ger"},
    {2, "System", "System"},
};
constexpr uint32_t kPhysicalDiskIndex = 234;

const char* NameIn(sim::SystemLanguage language, const PerfObjectName& object) {
  return language == sim::SystemLanguage::German ? object.german : object.english;
}

// Reads the language on each call, so a change of systemLanguage takes effect at once. An index
// outside kObjects gives an empty string, which the lookup call turns into an error.
std::string LocalName(uint32_t index) {
  const sim::SystemLanguage language = sim::PhysicalDisks::Current().systemLanguage;
  for (const PerfObjectName& object : kObjects)
    if (object.index == index) return NameIn(language, object);
  return {};
}
const std::vector<std::string> kDiskCounters = {"% Disk Time", "% Idle Time",
                                                "Avg. Disk Queue Length", "Disk Bytes/sec"};

// A list of zero-terminated strings ended by an empty string.
std::string MultiString(const std::vector<std::string>& items) {
  // {"ab", "c"} becomes a b 0 c 0 0, six bytes. An item must not be empty, since a reader would
  // take it for the end of the list.
  std::string list;
  for (const std::string& item : items) list += item + '\0';
  return list + '\0';
}

// Folds ASCII letters only; other bytes, such as the \xE4 in the German names, have to match
// exactly.
bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  // The loop stops when either string ends, so "Disk" against "DiskX" compares 0 with 'X' here and
  // fails.
  return *a == *b;
}

// Copies a list into a caller's buffer when it fits; stores the length either way.
bool Deliver(const std::string& list, char* buffer, uint32_t* length) {
  // The size counts every terminator, the final one included. A null buffer never fits, which is
  // how a sizing call gets its length. The length pointer itself must not be null.
  bool fits = buffer != nullptr && *length >= list.size();
  if (fits) std::memcpy(buffer, list.data(), list.size());
  *length = static_cast<uint32_t>(list.size());
  return fits;
}

}  // namespace

PdhStatus PdhEnumObjectsA(const char* dataSource, const char* machineName, char* objectList,
                          uint32_t* bufferLength, uint32_t detailLevel, bool refresh) {
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  disks.Enter();
  if (refresh) ++disks.pdhObjectRefreshes;
  if (objectList != nullptr || (bufferLength && *bufferLength != 0) ||
      detailLevel != kPerfDetailWizard || !refresh)
    disks.Misuse("PdhEnumObjectsA: not a refresh with no buffer at the wizard's detail level");
  if (dataSource != nullptr || machineName != nullptr) return kPdhCstatusNoObject;
  if (bufferLength == nullptr) return kPdhInvalidArgument;
  std::vector<std::string> names;
  for (const PerfObjectName& object : kObjects)
    names.push_back(NameIn(disks.systemLanguage, object));
  // With the null buffer of a plain refresh this gives kPdhMoreData, so that status is the normal
  // outcome there.
  return Deliver(MultiString(names), objectList, bufferLength) ? kPdhSuccess : kPdhMoreData;
}

PdhStatus PdhEnumObjectItemsA(const char* dataSource, const char* machineName,
                              const char* objectName, char* counterList,
                              uint32_t* counterListLength, char* instanceList,
                              uint32_t* instanceListLength, uint32_t detailLevel, uint32_t flags) {
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  disks.Enter();
  if (detailLevel != kPerfDetailWizard || flags != 0)
    disks.Misuse("PdhEnumObjectItemsA: a detail level other than the wizard's, or flags");
  // The name must be the one in the machine's language: on a German machine "PhysicalDisk" is
  // refused.
  if (dataSource != nullptr || machineName != nullptr || objectName == nullptr ||
      !EqualsIgnoringCase(objectName, LocalName(kPhysicalDiskIndex).c_str()))
    return kPdhCstatusNoObject;
  if (counterListLength == nullptr || instanceListLength == nullptr) return kPdhInvalidArgument;
  bool sizing = counterList == nullptr && instanceList == nullptr;
  if (sizing && (*counterListLength != 0 || *instanceListLength != 0))
    disks.Misuse("PdhEnumObjectItemsA: sizing with lengths other than 0");
  // Comes ahead of the fixed statuses, so those have no effect while pdhAnswer is set.
  if (disks.pdhAnswer)
    return disks.pdhAnswer(sizing, counterList, counterListLength, instanceList,
                           instanceListLength);
  if (sizing && disks.pdhSizingStatus) return *disks.pdhSizingStatus;
  if (!sizing && disks.pdhFillingStatus) return *disks.pdhFillingStatus;

  std::vector<std::string> instances;
  if (!disks.pdhReportsNoInstances) instances = disks.InstanceNames();
  // Both lists are delivered before the results are combined; inside one && expression, a counter
  // list that does not fit would leave the instance length unset. The four counters need 12 + 12 +
  // 23 + 15 + 1 = 63 bytes.
  bool countersFit = Deliver(MultiString(kDiskCounters), counterList, counterListLength);
  bool instancesFit = Deliver(MultiString(instances), instanceList, instanceListLength);
  return countersFit && instancesFit ? kPdhSuccess : kPdhMoreData;
}

PdhStatus PdhLookupPerfNameByIndexA(const char* machineName, uint32_t nameIndex, char* nameBuffer,
                                    uint32_t* nameBufferSize) {
  sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
  disks.Enter();
  if (machineName != nullptr) disks.Misuse("PdhLookupPerfNameByIndexA: a machine name");
  // Unlike the enumerating calls, this one refuses a null buffer, so a caller learns the size by
  // passing a buffer that is too small.
  if (nameBuffer == nullptr || nameBufferSize == nullptr) return kPdhInvalidArgument;
  if (disks.pdhLookupStatus) return *disks.pdhLookupStatus;
  const std::string name = LocalName(nameIndex);
  if (name.empty()) return kPdhInvalidArgument;
  // One more for the terminator: "PhysicalDisk" needs 13. The size is stored on success as well as
  // on failure.
  const uint32_t needed = static_cast<uint32_t>(name.size() + 1);
  const bool fits = *nameBufferSize >= needed;
  if (fits) std::memcpy(nameBuffer, name.c_str(), needed);
  *nameBufferSize = needed;
  return fits ? kPdhSuccess : kPdhInsufficientBuffer;
}

}  // namespace kestrel::os
