// One file waiting in a Watcher's queue.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

class Volume;

struct FileRecord {
  // A scratch record: empty path, changed now.
  FileRecord();
  // A record handed in now for `path`.
  explicit FileRecord(std::string path);

  // Fills the layout fields from the engine, once: a record whose fragment count is known
  // is not asked again. False when there is no volume or the file has no readable
  // clusters (gone, empty, or not readable).
  bool GetData(Volume* volume);

  std::string path;
  // How often the worker has tried or re-met the file.
  int32_t attempts = 0;
  // Seconds since 1970 of the change notification, the hand-in or the last failed
  // command.
  int32_t changeTime = 0;
  int64_t firstLcn = 0;
  int32_t clusterLength = 0;
  // Less than clusterLength for compressed or sparse files.
  int32_t allocatedClusters = 0;
  // 0: layout not read yet; negative: the engine's error code.
  int64_t fragmentCount = 0;
};

}  // namespace kestrel
