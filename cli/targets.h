// The files a command works on, found from what the user named: a file, a folder, a
// drive, or a name with the wildcards * and ? in its last part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::cli {

struct FoundFile {
  std::string path;  // full, from the drive letter
  uint32_t attributes = 0;
  uint64_t bytes = 0;
};

enum class TargetProblem { None, NotFound, NoDrive, NotReady };

struct TargetFiles {
  std::vector<FoundFile> files;
  TargetProblem problem = TargetProblem::None;
  std::string fullPath;  // the target made full, for messages
};

// A drive ("D:" or "D:\") stands for every file on it. A folder stands for its files,
// and with `recurse` for those of its folders too; a wildcard name likewise for the files
// that fit it. Folders that are reparse points (junctions, mounted volumes) are not
// entered: they lead elsewhere, or back. Files come in the order the file system lists
// them, a folder's own before those of its folders.
TargetFiles FindTargetFiles(const std::string& target, bool recurse);

// The drive letter a full path starts with, upper case, or 0.
char DriveOf(const std::string& fullPath);

}  // namespace kestrel::cli
