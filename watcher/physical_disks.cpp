#include "watcher/physical_disks.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/pdh.h"
#include "platform/trace.h"

namespace kestrel {
namespace {

// The index of the "PhysicalDisk" object in the English counter list.
constexpr uint32_t kPhysicalDiskIndex = 234;

// PDH names objects in the system's language: "PhysicalDisk" finds nothing on a German
// Windows. The name is looked up by the object's index; "PhysicalDisk" serves when that
// fails.
std::string PhysicalDiskObjectName() {
  char name[os::kPdhMaxCounterName + 1] = {};
  uint32_t size = os::kPdhMaxCounterName;
  if (os::PdhLookupPerfNameByIndexA(nullptr, kPhysicalDiskIndex, name, &size) == os::kPdhSuccess &&
      name[0] != '\0')
    return name;
  return "PhysicalDisk";
}

}  // namespace

std::vector<std::string> EnumPhysicalDisks() {
  std::vector<std::string> names;
  // Makes PDH read the machine's list of objects afresh, so that disks added since the
  // last call are seen.
  uint32_t objectListLength = 0;
  os::PdhEnumObjectsA(nullptr, nullptr, nullptr, &objectListLength, os::kPerfDetailWizard, true);

  const std::string objectName = PhysicalDiskObjectName();
  uint32_t counterLength = 0;
  uint32_t instanceLength = 0;
  if (os::PdhEnumObjectItemsA(nullptr, nullptr, objectName.c_str(), nullptr, &counterLength,
                              nullptr, &instanceLength, os::kPerfDetailWizard,
                              0) != os::kPdhMoreData)
    return names;

  std::unique_ptr<char[]> counters(new (std::nothrow) char[counterLength]);
  const uint32_t instanceCapacity = instanceLength;
  // Zeroed: should PDH report more than it filled in, the walk meets the end of the list
  // rather than whatever the block held before.
  std::unique_ptr<char[]> instances(new (std::nothrow) char[instanceCapacity]());
  if (!counters || !instances) {
    StdoutTrace("\nPROCLIST: unable to allocate buffers");
    return names;
  }
  if (os::PdhEnumObjectItemsA(nullptr, nullptr, objectName.c_str(), counters.get(), &counterLength,
                              instances.get(), &instanceLength, os::kPerfDetailWizard,
                              0) != os::kPdhSuccess)
    return names;

  StdoutTrace("\nDisks:");
  // The list ends with an empty string; the walk also stops at the end of what was filled,
  // should the terminator be missing, and never goes past the buffer, whatever length the
  // filling call reported.
  const char* list = instances.get();
  const size_t filled = std::min(instanceLength, instanceCapacity);
  size_t pos = 0;
  while (pos < filled && list[pos] != '\0') {
    size_t end = pos;
    while (end < filled && list[end] != '\0') ++end;
    const std::string name(list + pos, end - pos);
    StdoutTrace("\n  %s", name);
    DebugTrace("found perf monitor data for drive(s)  %s\n", name);
    names.push_back(name);
    pos = end + 1;
  }
  return names;
}

std::string FindDiskInstance(const std::vector<std::string>& diskInstanceNames,
                             const std::string& driveKey) {
  for (const std::string& name : diskInstanceNames) {
    // Only the first occurrence counts, and not at the very start: that is the disk
    // number's place, never a drive letter's.
    const size_t at = name.find(driveKey);
    if (at != std::string::npos && at > 0) return name;
  }
  return {};
}

}  // namespace kestrel
