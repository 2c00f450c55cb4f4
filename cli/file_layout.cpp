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
  bool hasVirtualRuns = false;
  layout.fragments = volume.CountFragments(handle);
  layout.clusters = volume.GetClusterLength(handle, hasVirtualRuns, layout.firstLcn);
  layout.allocated = volume.GetAllocatedClusters(handle, hasVirtualRuns, layout.firstLcn);
  if (withRuns) layout.runs = volume.GetRuns(handle);
  os::CloseHandle(handle);
  if (layout.fragments < 0 || layout.clusters < 0 || layout.allocated < 0)
    layout.state = FileState::Gone;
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
