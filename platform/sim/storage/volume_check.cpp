// The consistency check: every cluster in use has exactly one owner (a file, the reserved
// start or another program), every owned cluster is marked in use, and file extent lists
// are well formed. Works on runs, so it stays cheap on very large volumes.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/storage/volume_impl.h"

namespace kestrel::sim {
namespace {

struct OwnedRun {
  int64_t start;
  int64_t length;
  std::string_view owner;  // a file's path, or what else holds the clusters
};

class Problems {
 public:
  void Add(const std::string& text) {
    if (count_++ < 10) text_ += text + "\n";
  }
  std::string Text() const {
    return count_ > 10 ? text_ + "... and " + std::to_string(count_ - 10) + " more\n" : text_;
  }

 private:
  std::string text_;
  int count_ = 0;
};

}  // namespace

std::string SimVolume::CheckConsistency() const {
  const Impl& v = *impl_;
  int64_t total = v.config.totalClusters;
  Problems problems;
  std::vector<OwnedRun> runs;
  if (v.config.reservedAtStart > 0)
    runs.push_back({0, v.config.reservedAtStart, "the reserved start"});
  for (const auto& [start, length] : v.foreign) runs.push_back({start, length, "another program"});
  // In the table's own order: the runs are sorted below, with their owners' names breaking
  // ties, so what is reported does not depend on it.
  for (const auto& entry : v.files) {
    const SimFile* file = entry.second.get();
    int64_t vcn = 0;
    for (const Extent& e : file->extents) {
      if (e.vcn != vcn || e.length <= 0)
        problems.Add(file->path + ": extent at VCN " + std::to_string(e.vcn) +
                     " does not follow VCN " + std::to_string(vcn));
      vcn = e.vcn + e.length;
      if (e.lcn < 0) continue;
      if (!v.InVolume(e.lcn, e.length)) {
        problems.Add(file->path + ": extent at LCN " + std::to_string(e.lcn) +
                     " lies outside the volume");
        continue;
      }
      runs.push_back({e.lcn, e.length, file->path});
    }
  }
  std::sort(runs.begin(), runs.end(), [](const OwnedRun& a, const OwnedRun& b) {
    return a.start != b.start ? a.start < b.start : a.owner < b.owner;
  });

  int64_t pos = 0;
  const OwnedRun* previous = nullptr;
  for (const OwnedRun& run : runs) {
    if (previous && run.start < previous->start + previous->length)
      problems.Add("cluster " + std::to_string(run.start) + " belongs to both " +
                   std::string(previous->owner) + " and " + std::string(run.owner));
    if (run.start > pos) {
      int64_t stray = v.bitmap.NextSet(pos, run.start);
      if (stray < run.start)
        problems.Add("cluster " + std::to_string(stray) + " is in use but has no owner");
    }
    int64_t from = std::max(pos, run.start), end = run.start + run.length;
    if (from < end) {
      int64_t hole = v.bitmap.NextClear(from, end);
      if (hole < end)
        problems.Add("cluster " + std::to_string(hole) + " of " + std::string(run.owner) +
                     " is marked free");
    }
    pos = std::max(pos, end);
    if (!previous || end > previous->start + previous->length) previous = &run;
  }
  if (pos < total) {
    int64_t stray = v.bitmap.NextSet(pos, total);
    if (stray < total)
      problems.Add("cluster " + std::to_string(stray) + " is in use but has no owner");
  }
  return problems.Text();
}

}  // namespace kestrel::sim
