// How one file lies on its volume, as the console program reports it.
#pragma once

#include <cstdint>
#include <string>

#include "cli/targets.h"
#include "defrag/extents.h"

namespace kestrel {
class Volume;
}

namespace kestrel::cli {

enum class FileState { Measured, InUse, NoAccess, Gone };

struct FileLayout {
  std::string path;
  uint64_t bytes = 0;
  bool compressed = false;
  bool sparse = false;
  FileState state = FileState::Measured;
  int32_t fragments = 0;
  int64_t clusters = 0;   // VCNs, compressed and sparse parts included
  int64_t allocated = 0;  // clusters on disk
  int64_t firstLcn = 0;
  RunList runs;  // with `withRuns` only

  bool Fragmented() const { return state == FileState::Measured && fragments > 1; }
};

// Reads the file's layout through `volume`, which serves the file's drive.
FileLayout MeasureFile(Volume& volume, const FoundFile& file, bool withRuns);

// The words for a state other than Measured.
const char* StateText(FileState state);

}  // namespace kestrel::cli
