#include "cli/summary.h"

#include <algorithm>

namespace kestrel::cli {
namespace {

// Whether `a` comes before `b` in the list: more fragments, or as many and an earlier path.
bool More(const Summary::Entry& a, const Summary::Entry& b) {
  return a.fragments != b.fragments ? a.fragments > b.fragments : a.path < b.path;
}

}  // namespace

void Summary::Add(const FileLayout& layout) {
  if (layout.state != FileState::Measured) {
    ++unreadable;
    return;
  }
  ++files;
  if (layout.allocated == 0) return;  // empty, resident in its file record, or all hole
  ++filesOnDisk;
  fragments += static_cast<uint64_t>(layout.fragments);
  if (layout.fragments > 1) {
    ++fragmentedFiles;
    // Kept as a heap whose top is the least of the files kept, so that a drive's worth of
    // fragmented files costs no more than `top` entries.
    if (mostFragmented.size() < top) {
      mostFragmented.push_back({layout.path, layout.fragments});
      std::push_heap(mostFragmented.begin(), mostFragmented.end(), More);
    } else if (top != 0 && More(Entry{layout.path, layout.fragments}, mostFragmented.front())) {
      std::pop_heap(mostFragmented.begin(), mostFragmented.end(), More);
      mostFragmented.back() = {layout.path, layout.fragments};
      std::push_heap(mostFragmented.begin(), mostFragmented.end(), More);
    }
  }
}

double Summary::AverageFragments() const {
  return filesOnDisk == 0 ? 0.0 : static_cast<double>(fragments) / static_cast<double>(filesOnDisk);
}

void Summary::SortMostFragmented() {
  std::sort(mostFragmented.begin(), mostFragmented.end(), More);
}

}  // namespace kestrel::cli
