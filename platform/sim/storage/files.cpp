// Files, directories and volume devices opened by path on the simulated machine.
#include "platform/files.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dirchanges.h"
#include "platform/errors.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/recycling_allocator.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"
#include "platform/sim/storage/file_handles.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sim/storage/volume_impl.h"

namespace kestrel::sim {
namespace {

using os::FindData;

constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeSystem = 0x4;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeSparse = 0x200;
constexpr uint32_t kAttributeCompressed = 0x800;

// What a path names, judged from its text alone; no volume is consulted. `letter` is upper-cased
// and can be relied on only for Device and OnDrive: for BadDevice it is whatever character
// followed the prefix, or 0.
struct ParsedPath {
  enum Kind { Device, OnDrive, BadDevice, Bad } kind = Bad;
  char letter = 0;
  std::string relative;  // normalized, for OnDrive
};

// Drive letters are ASCII letters, whatever the host's locale.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Tests for the device prefix first, then for a drive letter. What fits neither form stays Bad:
// null, "dir\file" without a drive, and "C:file", whose third character is no separator.
ParsedPath Parse(const char* path) {
  ParsedPath p;
  if (path == nullptr) return p;
  const std::string_view s = path;
  if (s.substr(0, 4) == "\\\\.\\") {
    const std::string_view device = s.substr(4);
    // Exactly a letter and a colon may follow the prefix: "\\.\C:" is a Device, while "\\.\C:\"
    // has one character too many and is a BadDevice.
    p.kind = device.size() == 2 && IsLetter(device[0]) && device[1] == ':' ? ParsedPath::Device
                                                                           : ParsedPath::BadDevice;
    p.letter = Upper(device.empty() ? 0 : device[0]);
    return p;
  }
  // "X:" alone means the drive's current directory, which is always its root here.
  if (s.size() >= 2 && IsLetter(s[0]) && s[1] == ':' &&
      (s.size() == 2 || s[2] == '\\' || s[2] == '/')) {
    p.kind = ParsedPath::OnDrive;
    p.letter = Upper(s[0]);
    p.relative = SimVolume::Impl::Normalize(s.substr(2));
  }
  return p;
}

// Describes a file under the name `leaf`. Length() counts clusters, so the size is a whole number
// of them: 3 clusters of 4096 bytes give 12288. The cast comes before the multiplication, which is
// therefore done in 64 bits.
FoundEntry FileEntry(const SimVolume::Impl& v, const SimFile& file, std::string_view leaf) {
  uint32_t attributes = kAttributeArchive;
  if (file.kind == FileKind::Compressed) attributes |= kAttributeCompressed;
  if (file.kind == FileKind::Sparse) attributes |= kAttributeSparse;
  return {std::string(leaf), attributes,
          static_cast<uint64_t>(file.Length()) * v.config.bytesPerCluster, file.creationTime,
          file.lastWriteTime};
}

bool HasWildcards(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// Whether `name` fits `pattern`, without regard to case: * stands for any run of
// characters, ? for any one. "*.*" fits every name, dot or none, as on Windows.
bool Fits(std::string_view name, std::string_view pattern) {
  // Taken literally, the pattern would demand a dot and miss a name such as "README".
  if (pattern == "*.*") pattern = "*";
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and where its run begins; the run is empty at first and grows by one
      // character at each later mismatch. Only the latest star need be remembered. With "*ab" and
      // "aab", the first try fails at the second "a", the star takes in one character, and "ab"
      // then fits.
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end were skipped, as they may stand for nothing; any other pattern character
  // left over means the name was too short.
  return p == pattern.size();
}

// The entries of `folder` that fit `pattern`, in the case-insensitive order of their
// names, as NTFS lists them; a folder other than the root begins with "." and "..".
// Deeper paths sort among a folder's own names, but leave those in their order.
std::vector<FoundEntry> ListFolder(const SimVolume::Impl& v, const std::string& folder,
                                   const std::string& pattern) {
  const std::string prefix = folder.empty() ? "" : folder + "\\";
  const auto& names = v.SortedNames();
  // The search relies on SortedNames being in CaseInsensitiveLess order, in which the names that
  // share a prefix stand together. The scan can then start at the first and stop at the first name
  // without it.
  auto it = std::lower_bound(names.begin(), names.end(), prefix,
                             [](const SimVolume::Impl::Name& name, const std::string& key) {
                               return CaseInsensitiveLess()(name.path, key);
                             });
  std::vector<FoundEntry> entries;
  if (!folder.empty())
    for (const char* name : {".", ".."})
      if (Fits(name, pattern)) entries.push_back({name, kAttributeDirectory, 0});
  // For the root the prefix is empty, so strncasecmp compares nothing and returns 0, and the scan
  // runs through all the volume's names.
  for (; it != names.end() && strncasecmp(it->path.c_str(), prefix.c_str(), prefix.size()) == 0;
       ++it) {
    const std::string_view leaf = std::string_view(it->path).substr(prefix.size());
    // A backslash left in the leaf marks something deeper: for folder "a", the path "a\b" is
    // listed and "a\b\c" is passed over.
    if (leaf.empty() || leaf.find('\\') != std::string_view::npos || !Fits(leaf, pattern)) continue;
    entries.push_back(it->file ? FileEntry(v, *it->file, leaf)
                               : FoundEntry{std::string(leaf), kAttributeDirectory, 0});
  }
  return entries;
}

// File handles are opened and closed by the thousand, one query each.
std::shared_ptr<FileObject> NewFileObject(const std::shared_ptr<SimVolume>& volume, uint32_t flags,
                                          const std::shared_ptr<SimFile>& file) {
  return std::allocate_shared<FileObject>(RecyclingAllocator<FileObject>(), volume, flags, file);
}

// The file the last open by path found, with its volume, when `path` is spelt the same and
// the volume is still the drive's and its names have not changed since.
std::shared_ptr<SimFile> LastOpenedFile(FileSystem& fs, const char* path,
                                        std::shared_ptr<SimVolume>& volume) {
  const FileSystem::LastOpened& last = fs.lastOpened;
  // The spelling is compared exactly, case included. Another spelling of the same file merely
  // misses here and takes the full lookup in CreateFileA.
  if (!last.file || path == nullptr || last.path != path) return nullptr;
  volume = fs.VolumeRef(last.path[0]);
  if (!volume || volume.get() != last.volume ||
      volume->impl().namesGeneration != last.namesGeneration)
    return nullptr;
  return last.file;
}

// Keeps a single entry, replacing the one before. The generation stored with it is what lets
// LastOpenedFile notice that names on the volume have changed since.
void RememberOpened(FileSystem& fs, const char* path, const std::shared_ptr<SimVolume>& volume,
                    const std::shared_ptr<SimFile>& file) {
  FileSystem::LastOpened& last = fs.lastOpened;
  last.path = path;
  last.pinned = volume;
  last.volume = volume.get();
  last.namesGeneration = volume->impl().namesGeneration;
  last.file = file;
}

// Sets the last error and yields the invalid handle, so that a failing call can return in one
// statement.
os::Handle Fail(uint32_t error) {
  os::SetLastError(error);
  return os::InvalidHandle();
}

// Sets the last error on success too, and after the insertion, so that the caller reads this
// value. A valid handle can thus come with kErrorAlreadyExists, as when kCreateAlways replaces a
// file.
os::Handle Open(std::shared_ptr<KernelObject> object, uint32_t error = os::kErrorSuccess) {
  os::Handle handle = Machine::Current().kernel().Insert(std::move(object));
  os::SetLastError(error);
  return handle;
}

// Opens a file found by its name.
os::Handle OpenFound(const std::shared_ptr<SimVolume>& volume, const std::shared_ptr<SimFile>& file,
                     uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  // Both refusals come before the truncation below, so an open that fails leaves the file's data
  // as it was.
  if (file->accessDenied) return Fail(os::kErrorAccessDenied);
  if (file->openWithoutSharing) return Fail(os::kErrorSharingViolation);
  if (creationDisposition == os::kCreateAlways) {
    // Replacing a file drops its data.
    SimVolume::Impl& v = volume->impl();
    // Noted before the extents are cleared. A file that was already empty does not change, so no
    // modification is reported for it.
    const bool hadData = !file->extents.empty();
    // The extents must be released while the list still names them; clearing it first would leave
    // nothing to release.
    v.ReleaseExtents(file->extents);
    file->extents.clear();
    if (hadData)
      v.Report(file->path, os::kFileActionModified,
               os::kFileNotifyChangeSize | os::kFileNotifyChangeLastWrite);
    return Open(NewFileObject(volume, flagsAndAttributes, file), os::kErrorAlreadyExists);
  }
  return Open(NewFileObject(volume, flagsAndAttributes, file));
}

// Where a 32-bit program's open of `path` goes under WOW64: %SystemRoot%\System32 and
// what lies below it reach SysWOW64. Empty when the path is not redirected.
std::string Wow64Redirected(Machine& machine, const char* path) {
  auto root = machine.environment.find("SystemRoot");
  if (root == machine.environment.end() || root->second.empty()) return {};
  const std::string system32 = root->second + "\\System32";
  const size_t length = system32.size();
  if (std::strlen(path) < length || strncasecmp(path, system32.c_str(), length) != 0) return {};
  // The match must end at a component boundary, or a sibling such as "System32x" would be
  // redirected as well.
  if (path[length] != '\0' && path[length] != '\\') return {};
  // The tail keeps the caller's spelling: with SystemRoot "C:\Windows",
  // "c:\windows\system32\drivers\x" becomes "C:\Windows\SysWOW64\drivers\x".
  return root->second + "\\SysWOW64" + (path + length);
}

}  // namespace
}  // namespace kestrel::sim

namespace kestrel::os {

// Works from the cheapest answer to the dearest: the last opened file, then the parsed path as a
// device, a file, a directory, and at last a new file. Redirection comes before all of these, so
// the remembered path is the redirected one.
Handle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t /*shareMode*/,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  using sim::ParsedPath;
  sim::Machine& machine = sim::Machine::Current();
  machine.kernel().PreemptionPoint();
  sim::FileSystem& fs = machine.fileSystem();
  if (creationDisposition != kCreateAlways && creationDisposition != kOpenExisting)
    return sim::Fail(kErrorInvalidParameter);
  // Declared out here because `path` may point into it for the rest of the call.
  std::string redirected;
  if (machine.wow64 && !machine.kernel().CurrentThread().fileSystemRedirectionOff) {
    redirected = sim::Wow64Redirected(machine, path);
    if (!redirected.empty()) path = redirected.c_str();
  }
  std::shared_ptr<sim::SimVolume> volume;
  // A hit skips parsing and name lookup but still goes through OpenFound, so access, sharing and
  // truncation are treated as in a full lookup.
  if (auto file = sim::LastOpenedFile(fs, path, volume))
    return sim::OpenFound(volume, file, creationDisposition, flagsAndAttributes);
  ParsedPath p = sim::Parse(path);
  switch (p.kind) {
    case ParsedPath::Bad:
      return sim::Fail(kErrorPathNotFound);
    case ParsedPath::BadDevice:
      return sim::Fail(kErrorFileNotFound);
    case ParsedPath::Device: {
      if (creationDisposition != kOpenExisting) return sim::Fail(kErrorAccessDenied);
      bool withoutMedium = fs.IsWithoutMedium(p.letter);
      auto device = fs.VolumeRef(p.letter);
      // A letter with neither a volume nor an empty drive behind it does not exist. Past this
      // check, `device` is null only for a drive without a medium.
      if (!device && !withoutMedium) return sim::Fail(kErrorFileNotFound);
      // Opening without data access is allowed to everyone, as on Windows.
      if (desiredAccess != 0 && !sim::HasAdministrativeRights(machine.processes().Current()))
        return sim::Fail(kErrorAccessDenied);
      // Comes after the rights check, so a caller without rights who asks for data access is told
      // of denied access even when the drive is empty. From here on `device` is not null.
      if (withoutMedium) return sim::Fail(kErrorNotReady);
      return sim::Open(std::make_shared<sim::VolumeDeviceObject>(device, flagsAndAttributes));
    }
    case ParsedPath::OnDrive:
      break;
  }
  if (fs.IsWithoutMedium(p.letter)) return sim::Fail(kErrorNotReady);
  volume = fs.VolumeRef(p.letter);
  if (!volume) return sim::Fail(kErrorPathNotFound);
  sim::SimVolume::Impl& v = volume->impl();

  // A name is a file or a directory, never both: the files, far more often opened, first.
  if (auto file = v.FindFile(p.relative)) {
    // Remembered even if OpenFound then refuses the open: the entry records where the name leads,
    // not whether it may be opened.
    sim::RememberOpened(fs, path, volume, file);
    return sim::OpenFound(volume, file, creationDisposition, flagsAndAttributes);
  }
  // A directory opens only with backup semantics, and kCreateAlways cannot replace one.
  if (v.IsDirectory(p.relative)) {
    if (!(flagsAndAttributes & kFileFlagBackupSemantics) || creationDisposition == kCreateAlways)
      return sim::Fail(kErrorAccessDenied);
    // Takes the name as the volume holds it, since a directory watch later compares changed paths
    // with it. The dereference counts on every directory but the root being in v.directories.
    std::string spelt = p.relative.empty() ? std::string() : *v.directories.find(p.relative);
    return sim::Open(
        std::make_shared<sim::DirectoryObject>(volume, flagsAndAttributes, spelt, desiredAccess));
  }
  // Only the last component may be missing. A missing parent gives "path not found", even for
  // kCreateAlways; a missing leaf gives "file not found" unless it is to be created.
  if (!v.IsDirectory(sim::SimVolume::Impl::Parent(p.relative)))
    return sim::Fail(kErrorPathNotFound);
  if (creationDisposition != kCreateAlways) return sim::Fail(kErrorFileNotFound);
  auto file = std::make_shared<sim::SimFile>();
  // The path returned here serves as both the file's own path and its key in v.files, so the two
  // agree.
  file->path = v.MakeParents(p.relative, false);
  // The map holds the owning reference; the handle's FileObject refers to the file only weakly.
  v.files[file->path] = file;
  // Makes the remembered last open stale, as it holds the earlier generation.
  ++v.namesGeneration;
  v.Report(file->path, kFileActionAdded, kFileNotifyChangeFileName);  // empty: its name only
  return sim::Open(sim::NewFileObject(volume, flagsAndAttributes, file));
}

// Closes handles of any kind, searches included, through the kernel; the last error is touched
// only on failure.
bool CloseHandle(Handle handle) {
  sim::Machine::Current().kernel().PreemptionPoint();
  if (sim::Machine::Current().kernel().Close(handle)) return true;
  SetLastError(kErrorInvalidHandle);
  return false;
}

// Gathers all matching entries at once and hands out the first; FindNextFileA then walks the
// stored list, so later changes to the folder do not show in a running search.
Handle FindFirstFileA(const char* path, FindData* data) {
  sim::Machine::Current().kernel().PreemptionPoint();
  sim::FileSystem& fs = sim::Machine::Current().fileSystem();
  sim::ParsedPath p = sim::Parse(path);
  if (p.kind != sim::ParsedPath::OnDrive) return sim::Fail(kErrorPathNotFound);
  if (fs.IsWithoutMedium(p.letter)) return sim::Fail(kErrorNotReady);
  auto volume = fs.VolumeRef(p.letter);
  if (!volume) return sim::Fail(kErrorPathNotFound);
  sim::SimVolume::Impl& v = volume->impl();
  // Wildcards count in the last component only: "C:\dir\*.txt" lists folder "dir" with pattern
  // "*.txt".
  const std::string pattern = sim::SimVolume::Impl::Leaf(p.relative);
  std::vector<sim::FoundEntry> entries;
  if (sim::HasWildcards(pattern)) {
    const std::string folder = sim::SimVolume::Impl::Parent(p.relative);
    if (!v.IsDirectory(folder)) return sim::Fail(kErrorPathNotFound);
    entries = sim::ListFolder(v, folder, pattern);
  } else if (strcasecmp(p.relative.c_str(), "$bitmap") == 0) {
    // Answered from the volume's configuration without a file lookup. Unless a size is configured,
    // it is one bit per cluster rounded up to bytes: 1000001 clusters give 125001.
    const sim::VolumeConfig& c = v.config;
    entries.push_back(
        {"$Bitmap", sim::kAttributeHidden | sim::kAttributeSystem,
         c.bitmapFileSize ? *c.bitmapFileSize : static_cast<uint64_t>((c.totalClusters + 7) / 8)});
  } else if (auto file = v.FindFile(p.relative)) {
    entries.push_back(sim::FileEntry(v, *file, sim::SimVolume::Impl::Leaf(file->path)));
  } else if (!p.relative.empty() && v.IsDirectory(p.relative)) {
    entries.push_back({sim::SimVolume::Impl::Leaf(p.relative), sim::kAttributeDirectory, 0});
  } else {
    // The root has no entry of its own, so asking for it gives "file not found", as does a missing
    // name in an existing folder. A missing folder gives "path not found".
    bool parentExists =
        !p.relative.empty() && v.IsDirectory(sim::SimVolume::Impl::Parent(p.relative));
    return sim::Fail(p.relative.empty() || parentExists ? kErrorFileNotFound : kErrorPathNotFound);
  }
  if (entries.empty()) return sim::Fail(kErrorFileNotFound);
  auto search = std::make_shared<sim::FindObject>(p.letter, std::move(entries));
  FindData first;
  // Cannot fail, as an empty list was turned away above. The first entry is used up even when
  // `data` is null.
  search->Next(first);
  if (data) *data = first;
  return sim::Open(std::move(search));
}

bool FindNextFileA(Handle find, FindData* data) {
  sim::Machine::Current().kernel().PreemptionPoint();
  auto search = sim::Machine::Current().kernel().LookupAs<sim::FindObject>(find);
  if (!search) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // Filled locally, so the caller's data stays untouched when the search is over.
  FindData next;
  if (!search->Next(next)) {
    SetLastError(kErrorNoMoreFiles);
    return false;
  }
  if (data) *data = next;
  return true;
}

bool FindClose(Handle find) {
  // The type check keeps other handles, such as a file's, from being closed through this call.
  // CloseHandle passes the preemption point itself.
  if (!sim::Machine::Current().kernel().LookupAs<sim::FindObject>(find)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return CloseHandle(find);
}

// The current directory of every drive is its root here.
uint32_t GetFullPathNameA(const char* path, uint32_t bufferSize, char* buffer) {
  // Works on the text alone; whether the path exists is not checked.
  sim::Machine::Current().kernel().PreemptionPoint();
  if (path == nullptr || *path == 0) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  std::string s = path;
  std::replace(s.begin(), s.end(), '/', '\\');
  std::string full;
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
    full = s;  // a UNC or device path stays as given
  } else {
    std::string drive;
    std::string rest;
    if (s.size() >= 2 && sim::IsLetter(s[0]) && s[1] == ':') {
      // "C:file" is taken from the drive's root and becomes "C:\file".
      drive = s.substr(0, 2);
      rest = s.substr(2);
    } else {
      // Drives are numbered from 1 for A, so 3 gives 'A' + 3 - 1 = 'C'.
      drive = std::string(
                  1, static_cast<char>(
                         'A' + sim::Machine::Current().processes().Current().currentDrive - 1)) +
              ":";
      rest = s;
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= rest.size()) {
      size_t end = rest.find('\\', pos);
      if (end == std::string::npos) end = rest.size();
      const std::string part = rest.substr(pos, end - pos);
      if (part == "..") {
        // At the root, ".." has nothing to remove and is dropped: "\..\a" becomes "\a" on the
        // drive.
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      pos = end + 1;
    }
    full = drive + "\\";
    for (size_t i = 0; i < parts.size(); ++i) full += (i ? "\\" : "") + parts[i];
    // A trailing separator is kept, except when no components remain, since the root already ends
    // in one.
    if (!parts.empty() && s.back() == '\\') full += '\\';
  }
  // When the buffer is too small it is left alone and the result counts the terminator; on success
  // it does not. "C:\a" with room for 4 returns 5, and with room for 5 is copied and returns 4.
  if (buffer == nullptr || bufferSize <= full.size()) return static_cast<uint32_t>(full.size() + 1);
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return static_cast<uint32_t>(full.size());
}

bool GetVolumeInformationA(const char* rootPath, char* fileSystemName,
                           uint32_t fileSystemNameSize) {
  sim::Machine::Current().kernel().PreemptionPoint();
  sim::FileSystem& fs = sim::Machine::Current().fileSystem();
  sim::ParsedPath p = sim::Parse(rootPath);
  // Only a drive's root is accepted, not a path below it or a device path.
  if (p.kind != sim::ParsedPath::OnDrive || !p.relative.empty()) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (fs.IsWithoutMedium(p.letter)) {
    SetLastError(kErrorNotReady);
    return false;
  }
  auto volume = fs.VolumeRef(p.letter);
  if (!volume) {
    SetLastError(kErrorPathNotFound);
    return false;
  }
  const std::string name = volume->config().ntfs ? "NTFS" : "FAT32";
  // The equal case fails too, as the terminator needs room: "NTFS" takes 5 bytes.
  if (fileSystemName == nullptr || fileSystemNameSize <= name.size()) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  std::memcpy(fileSystemName, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace kestrel::os
