// File extent queries: where a file's clusters lie, condensed into fragment counts, lengths
// and run lists. The answers land in the Volume's own buffer, so a query allocates nothing.
#include <algorithm>

#include "defrag/cluster_math.h"
#include "defrag/file_handle.h"
#include "defrag/volume.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "platform/trace.h"

namespace kestrel {
namespace {

constexpr int64_t kVirtualLcn = -1;

}  // namespace

// Issues extent queries from VCN 0 until the file is described, handing each answer to
// `onAnswer(startingVcn, extents, count)`.
template <typename OnAnswer>
Volume::QueryEnd Volume::QueryExtents(os::Handle file, OnAnswer&& onAnswer) {
  int64_t startingVcn = 0;
  for (;;) {
    os::StartingVcnInput input{startingVcn};
    os::IoStatusBlock io{};
    os::NtStatus status = Control(file, os::kFsctlGetRetrievalPointers, &input, sizeof input,
                                  retrievalBuffer, sizeof retrievalBuffer, io);
    if (status == os::kStatusPending) {
      os::WaitForSingleObject(file, os::kInfinite);
      status = io.Status;
      if (status != os::kStatusSuccess && status != os::kStatusBufferOverflow) {
        StdoutTrace("Enumerate file clusters: ");
        LogStatus(status);
        return QueryEnd::Failed;
      }
    } else if (status != os::kStatusSuccess && status != os::kStatusBufferOverflow) {
      // Includes the end-of-file answer for a file without clusters.
      return QueryEnd::Stopped;
    }
    const auto* answer = reinterpret_cast<const os::RetrievalPointersBuffer*>(retrievalBuffer);
    const auto* extents =
        reinterpret_cast<const os::RetrievalExtent*>(retrievalBuffer + os::kRetrievalHeaderSize);
    const uint32_t count = std::min(answer->ExtentCount, kMaxExtentsPerAnswer);
    if (count == 0) return QueryEnd::Stopped;  // nothing to continue from
    onAnswer(answer->StartingVcn, extents, count);
    // Only a partial answer has more to come; a complete one, even after a wait, ends it.
    if (status == os::kStatusSuccess) return QueryEnd::Complete;
    startingVcn = extents[count - 1].NextVcn;
  }
}

// A hole before the file's first data (a sparse file that begins with one) is no fragment
// of its own: the first data extent opens the first fragment wherever it lies, so a file
// whose data is contiguous counts as one fragment and is left alone.

int32_t Volume::CountFragments(os::Handle file) {
  int32_t fragments = 1;
  int64_t previousVcn = 0;
  int64_t expectedLcn = 0;
  bool seenData = false;
  const QueryEnd end = QueryExtents(
      file, [&](int64_t startingVcn, const os::RetrievalExtent* extents, uint32_t count) {
        if (startingVcn == 0) {
          previousVcn = 0;
          seenData = false;
        }
        for (uint32_t i = 0; i < count; ++i) {
          const os::RetrievalExtent& extent = extents[i];
          if (extent.Lcn == kVirtualLcn) {
            previousVcn = extent.NextVcn;
            continue;
          }
          if (seenData && extent.Lcn != expectedLcn) ++fragments;
          seenData = true;
          expectedLcn = Plus(extent.Lcn, Minus(extent.NextVcn, previousVcn));
          previousVcn = extent.NextVcn;
        }
      });
  return end == QueryEnd::Failed ? kFileUnusable : fragments;
}

int32_t Volume::GetFragmentCount(const std::string& path) {
  const int32_t index = BindDrive(path);
  if (index == 0) return kFileUnusable;
  driveIndex = index;
  bitmapStale = true;
  os::Handle file = OpenFileForQuery(path);
  if (!os::IsValid(file)) return MapWin32Error(os::GetLastError());
  FileHandleCloser closer(file);
  return CountFragments(file);
}

int32_t Volume::GetClusterLength(os::Handle file, bool& hasVirtualRuns, int64_t& firstLcn) {
  hasVirtualRuns = false;
  firstLcn = 0;
  int32_t length = 0;
  const QueryEnd end =
      QueryExtents(file, [&](int64_t, const os::RetrievalExtent* extents, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
          if (extents[i].Lcn == kVirtualLcn)
            hasVirtualRuns = true;
          else if (firstLcn == 0)
            firstLcn = extents[i].Lcn;
          length = static_cast<int32_t>(extents[i].NextVcn);
        }
      });
  return end == QueryEnd::Failed ? kFileUnusable : length;
}

int32_t Volume::GetClusterLength(const std::string& path, bool& hasVirtualRuns, int64_t& firstLcn) {
  hasVirtualRuns = false;
  firstLcn = 0;
  os::Handle file = OpenFileForQuery(path);
  if (!os::IsValid(file)) return 0;
  FileHandleCloser closer(file);
  return GetClusterLength(file, hasVirtualRuns, firstLcn);
}

int32_t Volume::GetAllocatedClusters(os::Handle file, bool& hasVirtualRuns, int64_t& firstLcn) {
  hasVirtualRuns = false;
  firstLcn = 0;
  int64_t allocated = 0;
  const QueryEnd end = QueryExtents(
      file, [&](int64_t startingVcn, const os::RetrievalExtent* extents, uint32_t count) {
        int64_t previousVcn = startingVcn;
        for (uint32_t i = 0; i < count; ++i) {
          const os::RetrievalExtent& extent = extents[i];
          if (extent.Lcn == kVirtualLcn) {
            hasVirtualRuns = true;
          } else {
            if (firstLcn == 0) firstLcn = extent.Lcn;
            allocated = Plus(allocated, Minus(extent.NextVcn, previousVcn));
          }
          previousVcn = extent.NextVcn;
        }
      });
  return end == QueryEnd::Failed ? kFileUnusable : static_cast<int32_t>(allocated);
}

int32_t Volume::GetAllocatedClusters(const std::string& path, bool& hasVirtualRuns,
                                     int64_t& firstLcn) {
  hasVirtualRuns = false;
  firstLcn = 0;
  os::Handle file = OpenFileForQuery(path);
  if (!os::IsValid(file)) return MapWin32Error(os::GetLastError());
  FileHandleCloser closer(file);
  return GetAllocatedClusters(file, hasVirtualRuns, firstLcn);
}

RunList Volume::GetRuns(os::Handle file) {
  RunList runs;
  runs.reserve(4);  // most files have a few fragments: one allocation for them
  ClusterRun current;
  int64_t previousVcn = 0;
  int64_t expectedLcn = 0;
  int64_t fragmentLcn = 0;
  bool seenData = false;
  const QueryEnd end = QueryExtents(
      file, [&](int64_t startingVcn, const os::RetrievalExtent* extents, uint32_t count) {
        if (startingVcn == 0) {
          previousVcn = 0;
          current.startVcn = 0;
          fragmentLcn = kVirtualLcn;  // a file of holes only: one run without clusters
          seenData = false;
        }
        for (uint32_t i = 0; i < count; ++i) {
          const os::RetrievalExtent& extent = extents[i];
          const int64_t length = Minus(extent.NextVcn, previousVcn);
          if (extent.Lcn == kVirtualLcn) {
            previousVcn = extent.NextVcn;
          } else if (!seenData) {
            // The first data: its fragment spans the hole before it, if any.
            seenData = true;
            current.allocatedLength = length;
            expectedLcn = Plus(extent.Lcn, length);
            fragmentLcn = extent.Lcn;
            previousVcn = extent.NextVcn;
          } else if (extent.Lcn == expectedLcn) {
            current.allocatedLength = Plus(current.allocatedLength, length);
            expectedLcn = Plus(extent.Lcn, length);
            previousVcn = extent.NextVcn;
          } else {
            current.vcnSpan = Minus(previousVcn, current.startVcn);
            current.startLcn = fragmentLcn;
            runs.push_back(current);
            current.startVcn = previousVcn;
            current.allocatedLength = length;
            expectedLcn = Plus(extent.Lcn, length);
            fragmentLcn = extent.Lcn;
            previousVcn = extent.NextVcn;
          }
        }
      });
  if (end == QueryEnd::Complete) {
    current.vcnSpan = Minus(previousVcn, current.startVcn);
    current.startLcn = fragmentLcn;
    runs.push_back(current);
  }
  return runs;
}

RunList Volume::GetRuns(const std::string& path) {
  os::Handle file = OpenFileForQuery(path);
  if (!os::IsValid(file)) return {};
  FileHandleCloser closer(file);
  return GetRuns(file);
}

bool RefreshFileInfo(Volume* volume, const std::string& path, FileInfo& info) {
  info.path = path;
  info.fragmentCount = volume->GetFragmentCount(info.path);
  info.clusterLength = volume->GetClusterLength(info.path, info.hasVirtualRuns, info.firstLcn);
  info.allocatedClusters =
      volume->GetAllocatedClusters(info.path, info.hasVirtualRuns, info.firstLcn);
  return info.clusterLength != 0 && info.clusterLength != kFileUnusable;
}

}  // namespace kestrel
