// The changes the demonstrations' programs make to files, each keeping the drive's record
// of what every file must hold afterwards. A drive is anything with a `volume` pointer and
// an `expected` map from relative path to content.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/sim/storage/filesystem.h"

namespace kestrel::demo {

// One change a program makes, with what the file must hold afterwards. A full volume
// refuses what does not fit; the program goes on.
template <typename Drive, typename Change>
void Do(Drive& drive, const std::string& path, Change change) {
  try {
    change(*drive.volume);
  } catch (const std::runtime_error&) {
  }
  if (drive.volume->Exists(path))
    drive.expected[path] = drive.volume->Content(path);
  else
    drive.expected.erase(path);
}

template <typename Drive>
void Write(Drive& drive, const std::string& path, int64_t clusters) {
  Do(drive, path, [&](sim::SimVolume& volume) { volume.WriteFile(path, clusters); });
}

// A file that a full volume refused to create is created now.
template <typename Drive>
void Extend(Drive& drive, const std::string& path, int64_t clusters) {
  Do(drive, path, [&](sim::SimVolume& volume) {
    if (volume.Exists(path))
      volume.ExtendFile(path, clusters);
    else
      volume.WriteFile(path, clusters);
  });
}

template <typename Drive>
void Delete(Drive& drive, const std::string& path) {
  Do(drive, path, [&](sim::SimVolume& volume) { volume.DeleteFile(path); });
}

}  // namespace kestrel::demo
