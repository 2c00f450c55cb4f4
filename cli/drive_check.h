// Whether a drive can be analysed and defragmented, told before anything is done on it,
// quickly and with the reason a person needs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fsctl.h"

namespace kestrel::cli {

enum class DriveProblem {
  None,
  NoSuchDrive,
  NotLocal,   // a network, optical or RAM drive
  NotReady,   // a removable drive without its medium
  NotNtfs,    // FAT and the like: the layout calls serve only NTFS
  NoRights,   // the volume cannot be opened for the layout calls
  NotServed,  // NTFS by name, but the volume does not answer the layout calls
};

struct DriveCheck {
  DriveProblem problem = DriveProblem::None;
  std::string fileSystem;   // as the volume names it, when it could be asked
  os::NtStatus status = 0;  // what the volume answered, for NotServed
  os::NtfsVolumeData ntfsData{};
};

DriveCheck CheckDrive(char letter);

// One sentence on what stands in the way, for "D:"-style `drive`.
std::string DescribeProblem(const DriveCheck& check, char letter);

}  // namespace kestrel::cli
