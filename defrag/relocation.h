// The two ways the engine defragments one file: move it whole into a free run below it,
// or compact its fragments run by run. Each strategy object serves one file, once.
#pragma once

#include <cstdint>

#include "defrag/extents.h"

namespace kestrel {

class Volume;

// Moves the whole file, in one request, into the lowest free run below its first cluster
// that can hold all of it.
class MoveFileLower {
 public:
  MoveFileLower(Volume* volume, const FileInfo& info);
  virtual ~MoveFileLower() = default;

  // Chooses `target` (0: none) and returns the number of clusters to move.
  virtual uint32_t FindMoveLocation();
  // 1 moved and verified, 0 nothing moved, -3 target refused.
  int32_t Process();

  Volume* volume;
  FileInfo info;
  int64_t target = 0;
};

class RelocationStrategy {
 public:
  RelocationStrategy(Volume* volume, const FileInfo& info) : info(info), volume(volume) {}
  virtual ~RelocationStrategy() = default;

  virtual int32_t Process() { return 0; }

  FileInfo info;
  Volume* volume;
};

// Moves as many consecutive fragments as fit into the lowest free run that could hold the
// whole file (or the largest free run), pass after pass.
class CompactNonCompressedFragmentedFile : public RelocationStrategy {
 public:
  CompactNonCompressedFragmentedFile(Volume* volume, const FileInfo& info)
      : RelocationStrategy(volume, info) {}

  // 1 ran to its end, 0 stopped early with nothing more to do.
  int32_t Process() override;
};

}  // namespace kestrel
