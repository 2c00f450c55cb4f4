/*
 * Relocates one file's clusters by finding free space through the Volume and handing a VCN range
 * to its MoveSegment. One strategy sends the whole file in a single request; the other takes the
 * run list once, then repeats a cycle of finding a free run, joining neighbouring fragments that
 * fit it and moving them. Both mark the volume's bitmap stale before they search, and a free-run
 * start of 0 means that no place was found.
 */
#include "defrag/relocation.h"

#include "defrag/cluster_math.h"
#include "defrag/volume.h"
#include "platform/trace.h"

namespace kestrel {
namespace {

// Files with virtual runs move in whole compression units.
constexpr int32_t kCompressionUnit = 16;

// A multiple of 16 stays as it is, so rounding again on a later pass changes nothing: 35 gives (2
// + 1) * 16 = 48, and 48 stays 48.
int32_t RoundUpToCompressionUnit(int32_t clusters) {
  if (clusters % kCompressionUnit == 0) return clusters;
  return (clusters / kCompressionUnit + 1) * kCompressionUnit;
}

// Leading fragments bigger than this share of the file stay where they are.
constexpr int32_t kBigFragmentShare = 10;
// Skipping needs at least this many runs left, so a list of 12 loses at most its first three.
constexpr size_t kFragmentsBeforeSkipping = 10;

}  // namespace

MoveFileLower::MoveFileLower(Volume* volume, const FileInfo& info) : volume(volume), info(info) {
  volume->bitmapStale = true;
}

uint32_t MoveFileLower::FindMoveLocation() {
  DebugTrace("In MoveFileLower::FindMoveLocation\n");
  uint32_t size;
  // A move counts VCNs from 0, so a file with holes needs its whole VCN length, not just its
  // clusters on disk.
  if (info.hasVirtualRuns) {
    info.clusterLength = RoundUpToCompressionUnit(info.clusterLength);
    size = static_cast<uint32_t>(info.clusterLength);
  } else {
    size = static_cast<uint32_t>(info.allocatedClusters);
  }
  uint32_t runLength = 0;
  target = volume->FindFreeRun(1, size, runLength, info.firstLcn);
  return size;
}

int32_t MoveFileLower::Process() {
  DebugTrace("In MoveFileLower::Process\n");
  // Saved first because RefreshFileInfo overwrites both fields before the trace prints them.
  const int32_t oldFragments = info.fragmentCount;
  const int64_t oldLcn = info.firstLcn;
  const uint32_t size = FindMoveLocation();
  if (target == 0) return 0;
  const int32_t result = volume->MoveSegment(info.path, 0, target, size);
  if (result == 1) {
    RefreshFileInfo(volume, info.path, info);
    StdoutTrace(oldFragments == 1 ? "MovedFile %s, old LCN=%I64d, new LCN=%I64d, length=%d\n"
                                  : "Defragmented %s, old LCN=%I64d, new LCN=%I64d, length=%d\n",
                info.path, oldLcn, info.firstLcn, info.allocatedClusters);
  }
  return result;
}

int32_t CompactNonCompressedFragmentedFile::Process() {
  DebugTrace("In CompactNonCompressedFragmentedFile::Process\n");
  int32_t length = volume->GetClusterLength(info.path, info.hasVirtualRuns, info.firstLcn);
  const int32_t allocated =
      volume->GetAllocatedClusters(info.path, info.hasVirtualRuns, info.firstLcn);
  if (length <= 0) return 1;
  if (volume->GetFragmentCount(info.path) == 1) return 0;
  const RunList runs = volume->GetRuns(info.path);
  const int32_t runs0 = static_cast<int32_t>(runs.size());
  if (runs0 == 1) return 0;

  size_t head = 0;  // runs before it are done with (moved, or left in place)
  volume->bitmapStale = true;
  int64_t position = 0;
  for (;;) {
    volume->bitmapStale = true;
    if (info.hasVirtualRuns) length = RoundUpToCompressionUnit(length);

    uint32_t freeLength = 0;
    int64_t freeStart = volume->FindFreeRun(0, static_cast<uint32_t>(length), freeLength, 0);
    if (freeStart == 0) {
      freeLength = 0;
      freeStart = volume->FindBiggestFreeSpace(freeLength);
      if (freeStart == 0) return 0;
    }
    // Only an empty run list, from a query that did not complete, gets here with no run left;
    // `runs[head]` below relies on this test.
    if (head == runs.size()) break;

    // Moving big leading fragments gains little for the data it shifts.
    while (runs.size() - head >= kFragmentsBeforeSkipping &&
           runs[head].allocatedLength > allocated / kBigFragmentShare)
      ++head;

    // Join consecutive fragments as long as together they fit the free run.
    ClusterRun segment = runs[head];
    bool joined = false;
    // With 100 clusters free, runs of 40, 30 and 50 join as 70 and stop, since 120 would not fit.
    // `head` is left on the 50, where the next pass starts.
    for (;;) {
      if (segment.allocatedLength > int64_t{freeLength}) {
        if (joined) break;
        return 0;
      }
      ++head;
      if (head == runs.size()) {
        if (joined) break;
        return 0;
      }
      const ClusterRun& next = runs[head];
      if (Plus(segment.allocatedLength, next.allocatedLength) <= int64_t{freeLength}) {
        segment.allocatedLength = Plus(segment.allocatedLength, next.allocatedLength);
        // Spans tile the VCN range, so their sum keeps the joined segment contiguous in VCNs,
        // holes included.
        segment.vcnSpan = Plus(segment.vcnSpan, next.vcnSpan);
        joined = true;
      } else if (joined) {
        break;
      } else {
        segment = next;  // a lone fragment gains nothing from moving; try the next one
      }
    }

    position = segment.startVcn;
    const int64_t count = info.hasVirtualRuns ? segment.vcnSpan : segment.allocatedLength;
    if (segment.allocatedLength != 0)
      StdoutTrace("%s - start = %I64d, to %I64d, length %I64d\n", info.path, segment.startVcn,
                  freeStart, segment.allocatedLength);
    const int32_t result =
        volume->MoveSegment(info.path, position, freeStart, static_cast<uint32_t>(count));
    // Any failed move ends the passes, yet the method still reports the fragment count and returns
    // 1.
    if (result != 1) {
      StdoutTrace("couldn't move segment\n");
      StdoutTrace("couldn't compact segment in %s, start Vcn=%I64d , length %d\n", info.path,
                  segment.startVcn, static_cast<int32_t>(segment.allocatedLength));
      StdoutTrace("Fragments = %d\n", volume->GetFragmentCount(info.path));
      break;
    }
    if (info.hasVirtualRuns)
      volume->WaitWhileClusterInUse(Plus(freeStart, segment.allocatedLength));
    position = Plus(position, count);
    // `position` is now the VCN just past the moved range.
    if (head == runs.size() || position >= length) break;
  }

  const int32_t fragments = volume->GetFragmentCount(info.path);
  if (fragments == 1)
    StdoutTrace("Defragmented file %s\n", info.path);
  else if (fragments != runs0)
    StdoutTrace("Fragments now = %d  - used to have %d fragments\n", fragments, runs0);
  return 1;
}

}  // namespace kestrel
