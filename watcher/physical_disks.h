// Which physical disk holds a drive: the performance-counter instance names of the
// machine's physical disks, and the rule that picks a drive letter's name among them.
#pragma once

#include <string>
#include <vector>

namespace kestrel {

// The instance names of the "PhysicalDisk" performance object, in the order the system
// reports them (such as "0 C: D:", "1 E:", "_Total"); empty when there are none or the
// system cannot say.
std::vector<std::string> EnumPhysicalDisks();

// The first name in which the drive key (an upper-case letter and a colon, such as "C:")
// first occurs after the name's first character; empty when there is none.
std::string FindDiskInstance(const std::vector<std::string>& diskInstanceNames,
                             const std::string& driveKey);

}  // namespace kestrel
