// GetDriveTypeA on the simulated machine: what the file system holds, unless a test gave
// the letter a type of its own (a CD-ROM, a network drive, a RAM disk, a removable one).
#include <cctype>

#include "platform/drives.h"
#include "platform/sim/desktop/desktop.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::os {

uint32_t GetDriveTypeA(const char* rootPathName) {
  sim::Machine& m = sim::Machine::Current();
  m.kernel().PreemptionPoint();
  char letter;
  if (rootPathName == nullptr) {
    letter = static_cast<char>('A' + m.processes().Current().currentDrive - 1);
  } else {
    // "X:\" (and "X:"); anything else has no root this layer knows.
    std::string root = rootPathName;
    if (root.size() < 2 || root.size() > 3 || root[1] != ':' ||
        (root.size() == 3 && root[2] != '\\') || !std::isalpha(static_cast<unsigned char>(root[0])))
      return kDriveNoRootDir;
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  }
  auto& types = m.desktop().driveTypes;
  auto it = types.find(letter);
  if (it != types.end()) return it->second;
  if (m.fileSystem().IsWithoutMedium(letter)) return kDriveRemovable;
  if (m.fileSystem().Volume(letter) != nullptr) return kDriveFixed;
  return kDriveNoRootDir;
}

}  // namespace kestrel::os
