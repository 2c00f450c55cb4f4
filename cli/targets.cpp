/*
 * Makes the target a full path and expands it into files, with the attributes and sizes taken from
 * the folder listing. A drive's root, a wildcard name, a folder and a single file are told apart
 * in that order. FindTargetFiles probes the place itself first, so that a missing one is reported;
 * AddFolder then walks it and passes over folders it cannot list, so one closed folder does not
 * end the walk.
 */
#include "cli/targets.h"

#include <cctype>
#include <cstring>

#include "platform/errors.h"
#include "platform/files.h"

namespace kestrel::cli {
namespace {

// Following these two entries would lead the walk back into the same folder or its parent without
// end.
bool IsDots(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

std::string FullPath(const std::string& target) {
  char buffer[1024];
  const uint32_t length = os::GetFullPathNameA(target.c_str(), sizeof buffer, buffer);
  // When the buffer is too small the call returns the size it needs, so a length at or past the
  // buffer's size means that nothing usable was written.
  if (length == 0 || length >= sizeof buffer) return target;
  return std::string(buffer, length);
}

uint64_t SizeOf(const os::FindData& data) {
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 0 give 4294967296.
  return (static_cast<uint64_t>(data.fileSizeHigh) << 32) | data.fileSizeLow;
}

// Adds the files of `folder` (ending in '\') that fit `pattern`, then, with `recurse`,
// those of its folders. A folder listed whole is read once for both.
void AddFolder(const std::string& folder, const std::string& pattern, bool recurse,
               std::vector<FoundFile>& files) {
  // Folders are gathered here and entered after the search is closed, so deep trees do not pile up
  // open searches.
  std::vector<std::string> folders;
  auto list = [&](const std::string& fits, bool takeFiles, bool takeFolders) {
    os::FindData data;
    os::Handle search = os::FindFirstFileA((folder + fits).c_str(), &data);
    if (!os::IsValid(search)) return;
    do {
      if (!(data.fileAttributes & os::kFileAttributeDirectory)) {
        if (takeFiles) files.push_back({folder + data.fileName, data.fileAttributes, SizeOf(data)});
      } else if (takeFolders && !IsDots(data.fileName) &&
                 !(data.fileAttributes & os::kFileAttributeReparsePoint)) {
        folders.push_back(folder + data.fileName + "\\");
      }
    } while (os::FindNextFileA(search, &data));
    os::FindClose(search);
  };
  if (pattern == "*") {
    list("*", true, recurse);
  } else {
    // A folder named "old" does not fit "*.log" but may hold files that do, so the folders need a
    // second listing with "*".
    list(pattern, true, false);
    if (recurse) list("*", false, true);
  }
  for (const std::string& inner : folders) AddFolder(inner, pattern, recurse, files);
}

TargetProblem ProblemOf(uint32_t error) {
  return error == os::kErrorNotReady ? TargetProblem::NotReady : TargetProblem::NotFound;
}

}  // namespace

char DriveOf(const std::string& fullPath) {
  // At least "D:\" is required, so a network path such as \\server\share gives 0. The casts matter
  // because the character functions are undefined for negative values.
  if (fullPath.size() < 3 || fullPath[1] != ':' || fullPath[2] != '\\' ||
      !std::isalpha(static_cast<unsigned char>(fullPath[0])))
    return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(fullPath[0])));
}

TargetFiles FindTargetFiles(const std::string& target, bool recurse) {
  TargetFiles found;
  std::string full = FullPath(target);
  found.fullPath = full;
  if (DriveOf(full) == 0) {
    found.problem = TargetProblem::NoDrive;
    return found;
  }
  if (full.size() == 3) {  // a drive's root: all of it
    os::FindData data;
    os::Handle probe = os::FindFirstFileA((full + "*").c_str(), &data);
    if (!os::IsValid(probe)) {
      const uint32_t error = os::GetLastError();
      // A drive's root has no "." entry, so an empty drive answers "file not found"; that is a
      // drive without files, not a problem.
      if (error != os::kErrorFileNotFound) found.problem = ProblemOf(error);
      return found;
    }
    os::FindClose(probe);
    AddFolder(full, "*", true, found.files);
    return found;
  }
  if (full.back() == '\\') full.pop_back();
  // DriveOf has made sure of a backslash after the colon, so one is found: "D:\logs\*.log" splits
  // into "D:\logs\" and "*.log".
  const size_t cut = full.rfind('\\');
  const std::string folder = full.substr(0, cut + 1);
  const std::string leaf = full.substr(cut + 1);
  if (leaf.find_first_of("*?") != std::string::npos) {
    os::FindData data;
    // Probing with "*" and not with the pattern lets a wildcard that fits nothing give an empty
    // list, while a missing folder is still a problem.
    os::Handle probe = os::FindFirstFileA((folder + "*").c_str(), &data);
    if (!os::IsValid(probe)) {
      found.problem = ProblemOf(os::GetLastError());
      return found;
    }
    os::FindClose(probe);
    AddFolder(folder, leaf, recurse, found.files);
    return found;
  }
  os::FindData data;
  os::Handle search = os::FindFirstFileA(full.c_str(), &data);
  if (!os::IsValid(search)) {
    found.problem = ProblemOf(os::GetLastError());
    return found;
  }
  os::FindClose(search);
  if (data.fileAttributes & os::kFileAttributeDirectory) {
    AddFolder(full + "\\", "*", recurse, found.files);
  } else {
    found.files.push_back({full, data.fileAttributes, SizeOf(data)});
  }
  return found;
}

}  // namespace kestrel::cli
