// What the simulated system says about a drive's disk and volume: the seek-penalty
// property and the volume's "\\?\Volume{GUID}\" name.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/file_handles.h"
#include "platform/storage.h"

namespace kestrel::sim {

// Answers two system calls about a simulated drive, using the current Machine: the volume name,
// computed from the drive letter alone, and whether the disk has a seek penalty. Both calls pass
// the kernel's preemption point first, then check the arguments and the drive's state, and report
// a refusal by setting the last error and returning false. The name does not change between runs:
// 'c' and 'C' both give index 2, so the GUID begins with 5e1f0002.
std::string VolumeGuidName(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  char name[64];
  std::snprintf(name, sizeof name, "\\\\?\\Volume{5e1f0%03d-0000-4000-8000-00000000004b}\\",
                letter - 'A');
  return name;
}

}  // namespace kestrel::sim

namespace kestrel::os {
namespace {

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// The disk's answer to the seek-penalty question, or the error the question fails with.
bool AnswerSeekPenalty(sim::Machine& machine, char letter, void* output, uint32_t outputSize,
                       uint32_t* bytesReturned) {
  sim::PhysicalDisks& disks = machine.physicalDisks();
  // A configured error wins over the version and buffer checks below, so it shows on any Windows
  // version and with any output buffer.
  if (disks.seekPenaltyQueryError) return Fail(*disks.seekPenaltyQueryError);
  if (!machine.WindowsAtLeast(sim::kWindows7)) return Fail(kErrorInvalidFunction);
  if (output == nullptr || outputSize < sizeof(DeviceSeekPenaltyDescriptor))
    return Fail(kErrorInvalidParameter);
  const int disk = disks.DiskOfLetter(letter);
  DeviceSeekPenaltyDescriptor answer{};
  answer.Version = sizeof(answer);
  answer.Size = sizeof(answer);
  // A letter that belongs to no disk (a negative number) is answered like a disk that is not solid
  // state: it incurs the penalty.
  answer.IncursSeekPenalty = disk >= 0 && disks.IsSolidState(disk) ? 0 : 1;
  std::memcpy(output, &answer, sizeof(answer));
  if (bytesReturned) *bytesReturned = sizeof(answer);
  return true;
}

}  // namespace

bool DeviceIoControl(Handle device, uint32_t ioControlCode, void* input, uint32_t inputSize,
                     void* output, uint32_t outputSize, uint32_t* bytesReturned) {
  sim::Machine& machine = sim::Machine::Current();
  machine.kernel().PreemptionPoint();
  // Zeroed before any check, so a failing call leaves no old count behind.
  if (bytesReturned) *bytesReturned = 0;
  auto object = machine.kernel().LookupAs<sim::VolumeDeviceObject>(device);
  // A live handle of another kind gets "invalid function"; only a handle the kernel does not know
  // is an invalid handle.
  if (!object)
    return Fail(machine.kernel().Lookup(device) ? kErrorInvalidFunction : kErrorInvalidHandle);
  if (!object->VolumeIfPresent()) return Fail(kErrorNotReady);
  if (ioControlCode != kIoctlStorageQueryProperty) return Fail(kErrorInvalidFunction);
  StoragePropertyQuery query{};
  // Eight bytes of input are enough; whatever else the query structure holds stays zero.
  if (input == nullptr || inputSize < 8) return Fail(kErrorInvalidParameter);
  std::memcpy(&query, input, 8);
  if (query.QueryType != kPropertyStandardQuery ||
      query.PropertyId != kStorageDeviceSeekPenaltyProperty)
    return Fail(kErrorNotSupported);
  return AnswerSeekPenalty(machine, object->VolumeLetter(), output, outputSize, bytesReturned);
}

bool GetVolumeNameForVolumeMountPointA(const char* mountPoint, char* volumeName, uint32_t size) {
  sim::Machine& machine = sim::Machine::Current();
  machine.kernel().PreemptionPoint();
  // Only a drive's root, with its backslash, is a mount point.
  if (mountPoint == nullptr || std::strlen(mountPoint) != 3 || mountPoint[1] != ':' ||
      mountPoint[2] != '\\')
    return Fail(kErrorInvalidParameter);
  const char letter = mountPoint[0];
  if (machine.fileSystem().IsWithoutMedium(letter)) return Fail(kErrorNotReady);
  if (!machine.fileSystem().Volume(letter)) return Fail(kErrorFileNotFound);
  const std::string name = sim::VolumeGuidName(letter);
  // The name has 49 characters and needs its terminating null, so 50 bytes is the smallest buffer
  // accepted.
  if (volumeName == nullptr || size <= name.size()) return Fail(kErrorFilenameExcedRange);
  std::memcpy(volumeName, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace kestrel::os
