#include "cli/summary.h"

#include <algorithm>

namespace kestrel::cli {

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
    mostFragmented.push_back({layout.path, layout.fragments});
  }
}

double Summary::AverageFragments() const {
  return filesOnDisk == 0 ? 0.0 : static_cast<double>(fragments) / static_cast<double>(filesOnDisk);
}

void Summary::KeepMostFragmented(uint32_t top) {
  std::sort(mostFragmented.begin(), mostFragmented.end(), [](const Entry& a, const Entry& b) {
    return a.fragments != b.fragments ? a.fragments > b.fragments : a.path < b.path;
  });
  if (mostFragmented.size() > top) mostFragmented.resize(top);
}

}  // namespace kestrel::cli
