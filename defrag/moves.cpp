// Moving a range of a file's clusters, and checking what the move really did.
#include "defrag/file_handle.h"
#include "defrag/volume.h"
#include "platform/files.h"
#include "platform/sync.h"

namespace kestrel {

os::NtStatus Volume::MoveClusters(int64_t startVcn, int64_t targetLcn, uint32_t count,
                                  os::Handle fileHandle) {
  BindDrive(driveLetter);  // reopens the volume if its handle was closed

  os::MoveFileData move{};
  move.FileHandle = fileHandle;
  move.StartingVcn = startVcn;
  move.StartingLcn = targetLcn;
  move.ClusterCount = count;
  os::IoStatusBlock io{};
  os::NtStatus status =
      Control(volumeHandle, os::kFsctlMoveFile, &move, sizeof move, nullptr, 0, io);
  if (status == os::kStatusPending) {
    os::WaitForSingleObject(fileHandle, os::kInfinite);
    status = io.Status;
  }

  if (status == os::kStatusSuccess) {
    bitmapStale = true;
  } else {
    // A refused target that our copy shows taken means the copy is out of date.
    const int64_t end = targetLcn + count;
    if (Bits().NextInUse(targetLcn, end) < end) bitmapStale = true;
  }
  return status;
}

int32_t Volume::MoveSegment(const std::string& path, int64_t startVcn, int64_t targetLcn,
                            uint32_t count) {
  os::Handle file = OpenFileForQuery(path);
  if (!os::IsValid(file)) return 0;
  os::NtStatus status;
  bool hasVirtualRuns = false;
  int64_t newFirstLcn = 0;
  {
    FileHandleCloser closer(file);
    status = MoveClusters(startVcn, targetLcn, count, file);
    GetClusterLength(file, hasVirtualRuns, newFirstLcn);
  }

  if (status == os::kStatusAlreadyCommitted || status == os::kStatusInvalidParameter)
    return kTargetRefused;
  if (startVcn == 0 && newFirstLcn != targetLcn) return 0;
  if (status != os::kStatusSuccess) return 0;
  return 1;
}

}  // namespace kestrel
