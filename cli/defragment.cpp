/*
 * Defragments one file and judges the result by measuring its layout before and after.
 * DefragmentFile first sorts out files that are unreadable, need no work or belong to the system,
 * then makes up to two attempts at moving the file. The outcome is then turned into a yes or no
 * for the exit code and into words.
 */
#include "cli/defragment.h"

#include <strings.h>

#include "defrag/relocation.h"
#include "defrag/volume.h"

namespace kestrel::cli {
namespace {

// The paging, hibernation and swap files, and the file system's own files: held open by
// the system, they cannot be moved whatever the rights.
bool IsSystemFile(const std::string& path) {
  // Only names directly in the root count: "C:\pagefile.sys" has no backslash from index 3 on,
  // while "C:\old\pagefile.sys" has one and is treated as ordinary.
  if (path.size() < 4 || path.find('\\', 3) != std::string::npos) return false;
  const char* name = path.c_str() + 3;
  return name[0] == '$' || strcasecmp(name, "pagefile.sys") == 0 ||
         strcasecmp(name, "hiberfil.sys") == 0 || strcasecmp(name, "swapfile.sys") == 0;
}

}  // namespace

DefragResult DefragmentFile(Volume& volume, const FoundFile& file) {
  DefragResult result;
  result.before = MeasureFile(volume, file, false);
  // CliMain adds both layouts to its totals for every file, so an early return must leave them
  // equal.
  result.after = result.before;
  if (result.before.state != FileState::Measured) {
    result.outcome = DefragOutcome::Unreadable;
    return result;
  }
  if (!result.before.Fragmented() || result.before.allocated == 0) return result;
  if (IsSystemFile(file.path)) {
    result.outcome = DefragOutcome::SystemFile;
    return result;
  }
  FileInfo info;
  int32_t moved = 0;
  if (RefreshFileInfo(&volume, file.path, info)) {
    moved = MoveFileLower(&volume, info).Process();
    // The second way is tried only after a result of 0; any other value stands.
    if (moved == 0) moved = CompactNonCompressedFragmentedFile(&volume, info).Process();
  }
  result.after = MeasureFile(volume, file, false);
  if (result.after.state != FileState::Measured) {
    result.outcome = DefragOutcome::Unreadable;
  } else if (result.after.fragments < result.before.fragments) {
    // Fewer pieces are enough: going from 5 to 3 counts, though the file is still fragmented.
    result.outcome = DefragOutcome::Improved;
  } else {
    result.outcome = moved == kTargetRefused ? DefragOutcome::Refused : DefragOutcome::NoRoom;
  }
  return result;
}

// SystemFile is left out, so skipping the paging file does not change the exit code.
bool NotProcessed(DefragOutcome outcome) {
  return outcome == DefragOutcome::NoRoom || outcome == DefragOutcome::Refused ||
         outcome == DefragOutcome::Unreadable;
}

const char* OutcomeText(DefragOutcome outcome) {
  switch (outcome) {
    case DefragOutcome::Improved:
      return "defragmented";
    case DefragOutcome::AlreadyWhole:
      return "already in one piece";
    case DefragOutcome::NoRoom:
      return "not improved: no free space where it would fit in fewer pieces";
    case DefragOutcome::Refused:
      return "not improved: the free space was taken meanwhile; try again";
    case DefragOutcome::SystemFile:
      return "left alone: the system keeps it open and never lets it move";
    case DefragOutcome::Unreadable:
      return "could not be read";
  }
  return "";
}

}  // namespace kestrel::cli
