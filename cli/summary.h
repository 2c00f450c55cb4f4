// The figures a command reports over all the files it looked at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/file_layout.h"

namespace kestrel::cli {

struct Summary {
  uint64_t files = 0;            // measured
  uint64_t filesOnDisk = 0;      // measured and holding clusters
  uint64_t fragmentedFiles = 0;  // in more than one piece
  uint64_t fragments = 0;        // of the files on disk
  uint64_t unreadable = 0;       // in use, denied or gone
  struct Entry {
    std::string path;
    int32_t fragments;
  };
  std::vector<Entry> mostFragmented;  // fragmented files, most fragments first
  uint32_t top = 10;                  // how many of them are kept

  void Add(const FileLayout& layout);
  // Fragments per file holding clusters (1.0 is every file in one piece; 0 when none).
  double AverageFragments() const;
  // Puts the most fragmented files in order, most first (equal counts by path).
  void SortMostFragmented();
};

}  // namespace kestrel::cli
