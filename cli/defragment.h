// Defragmenting one file now, with the engine's two strategies: the whole file moved into
// a free run below it, else its fragments compacted run by run.
#pragma once

#include "cli/file_layout.h"

namespace kestrel {
class Volume;
}

namespace kestrel::cli {

enum class DefragOutcome {
  Improved,      // fewer fragments than before
  AlreadyWhole,  // in one piece, or holding no cluster: nothing to gain
  NoRoom,        // no free space where it would lie in fewer pieces
  Refused,       // the file system refused the target (taken meanwhile): try again
  SystemFile,    // a file the system keeps open and never lets move
  Unreadable,    // in use, access denied or gone: see the layout's state
};

struct DefragResult {
  FileLayout before;
  FileLayout after;
  DefragOutcome outcome = DefragOutcome::AlreadyWhole;
};

DefragResult DefragmentFile(Volume& volume, const FoundFile& file);

// Whether the outcome means the file was left as it was for a reason a person may want to
// act on (exit code 1).
bool NotProcessed(DefragOutcome outcome);

const char* OutcomeText(DefragOutcome outcome);

}  // namespace kestrel::cli
