// What the console program's exit code tells a script.
#pragma once

namespace kestrel::cli {

constexpr int kExitDone = 0;           // everything asked was done
constexpr int kExitSomeFilesLeft = 1;  // defragment: some files could not be improved
constexpr int kExitUsage = 2;          // the command line was not understood
constexpr int kExitNotFound = 3;       // a file, folder or drive named does not exist
constexpr int kExitNoRights = 4;       // administrator rights are needed
constexpr int kExitNotServed = 5;      // not NTFS, not local, or no answer to the layout calls
constexpr int kExitNotReady = 6;       // a drive without its medium
constexpr int kExitSolidState = 7;     // defragment on a solid-state disk without /ssd

}  // namespace kestrel::cli
