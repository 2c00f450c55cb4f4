/*
 * Measures how one file lies on disk: the file is opened through the volume, its runs are read,
 * and the figures are added up from them. A file that cannot be opened still gives a layout,
 * holding what the folder listing told about it and a state with the reason.
 */
#include "cli/file_layout.h"

#include "defrag/volume.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace kestrel::cli {

FileLayout MeasureFile(Volume& volume, const FoundFile& file, bool withRuns) {
  FileLayout layout;
  layout.path = file.path;
  layout.bytes = file.bytes;
  layout.compressed = (file.attributes & os::kFileAttributeCompressed) != 0;
  layout.sparse = (file.attributes & os::kFileAttributeSparseFile) != 0;
  os::Handle handle = volume.OpenFileForQuery(file.path);
  if (!os::IsValid(handle)) {
    const uint32_t error = os::GetLastError();
    layout.state = error == os::kErrorSharingViolation ? FileState::InUse
                   : error == os::kErrorAccessDenied   ? FileState::NoAccess
                                                       : FileState::Gone;
    return layout;
  }
  // One pass of extent queries gives every figure: the fragments are the runs, their
  // spans tile the file, and the runs hold the clusters on disk.
  layout.runs = volume.GetRuns(handle);
  os::CloseHandle(handle);
  layout.fragments = static_cast<int32_t>(layout.runs.size());
  // With 8 clusters on disk, a hole of 16 and 4 more clusters, allocated becomes 12, while
  // clusters is the last run's start 24 plus its span 4, so 28.
  for (const ClusterRun& run : layout.runs) {
    layout.allocated += run.allocatedLength;
    // A hole has no place on disk, so the first run that holds clusters gives the position;
    // without one it stays 0.
    if (layout.firstLcn == 0 && run.allocatedLength > 0) layout.firstLcn = run.startLcn;
  }
  if (!layout.runs.empty())
    layout.clusters = layout.runs.back().startVcn + layout.runs.back().vcnSpan;
  if (!withRuns) layout.runs.clear();
  return layout;
}

const char* StateText(FileState state) {
  switch (state) {
    case FileState::Measured:
      return "measured";
    case FileState::InUse:
      return "in use by another program";
    case FileState::NoAccess:
      return "access denied";
    case FileState::Gone:
      return "could not be read (deleted meanwhile?)";
  }
  return "";
}

}  // namespace kestrel::cli
