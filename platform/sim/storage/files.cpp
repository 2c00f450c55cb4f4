// Files, directories and volume devices opened by path on the simulated machine.
#include "platform/files.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/dirchanges.h"
#include "platform/errors.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/recycling_allocator.h"
#include "platform/sim/machine.h"
#include "platform/sim/process/process_table.h"
#include "platform/sim/storage/file_handles.h"
#include "platform/sim/storage/filesystem.h"
#include "platform/sim/storage/volume_impl.h"

namespace kestrel::sim {
namespace {

constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeSystem = 0x4;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeSparse = 0x200;
constexpr uint32_t kAttributeCompressed = 0x800;

struct ParsedPath {
  enum Kind { Device, OnDrive, BadDevice, Bad } kind = Bad;
  char letter = 0;
  std::string relative;  // normalized, for OnDrive
};

// Drive letters are ASCII letters, whatever the host's locale.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

ParsedPath Parse(const char* path) {
  ParsedPath p;
  if (path == nullptr) return p;
  const std::string_view s = path;
  if (s.substr(0, 4) == "\\\\.\\") {
    const std::string_view device = s.substr(4);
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
  if (!last.file || path == nullptr || last.path != path) return nullptr;
  volume = fs.VolumeRef(last.path[0]);
  if (!volume || volume.get() != last.volume ||
      volume->impl().namesGeneration != last.namesGeneration)
    return nullptr;
  return last.file;
}

void RememberOpened(FileSystem& fs, const char* path, const std::shared_ptr<SimVolume>& volume,
                    const std::shared_ptr<SimFile>& file) {
  FileSystem::LastOpened& last = fs.lastOpened;
  last.path = path;
  last.pinned = volume;
  last.volume = volume.get();
  last.namesGeneration = volume->impl().namesGeneration;
  last.file = file;
}

os::Handle Fail(uint32_t error) {
  os::SetLastError(error);
  return os::InvalidHandle();
}

os::Handle Open(std::shared_ptr<KernelObject> object, uint32_t error = os::kErrorSuccess) {
  os::Handle handle = Machine::Current().kernel().Insert(std::move(object));
  os::SetLastError(error);
  return handle;
}

// Opens a file found by its name.
os::Handle OpenFound(const std::shared_ptr<SimVolume>& volume, const std::shared_ptr<SimFile>& file,
                     uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  if (file->accessDenied) return Fail(os::kErrorAccessDenied);
  if (file->openWithoutSharing) return Fail(os::kErrorSharingViolation);
  if (creationDisposition == os::kCreateAlways) {
    // Replacing a file drops its data.
    SimVolume::Impl& v = volume->impl();
    const bool hadData = !file->extents.empty();
    v.ReleaseExtents(file->extents);
    file->extents.clear();
    if (hadData)
      v.Report(file->path, os::kFileActionModified,
               os::kFileNotifyChangeSize | os::kFileNotifyChangeLastWrite);
    return Open(NewFileObject(volume, flagsAndAttributes, file), os::kErrorAlreadyExists);
  }
  return Open(NewFileObject(volume, flagsAndAttributes, file));
}

}  // namespace
}  // namespace kestrel::sim

namespace kestrel::os {

Handle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t /*shareMode*/,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  using sim::ParsedPath;
  sim::Machine& machine = sim::Machine::Current();
  machine.kernel().PreemptionPoint();
  sim::FileSystem& fs = machine.fileSystem();
  if (creationDisposition != kCreateAlways && creationDisposition != kOpenExisting)
    return sim::Fail(kErrorInvalidParameter);
  std::shared_ptr<sim::SimVolume> volume;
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
      if (!device && !withoutMedium) return sim::Fail(kErrorFileNotFound);
      // Opening without data access is allowed to everyone, as on Windows.
      if (desiredAccess != 0 && !sim::HasAdministrativeRights(machine.processes().Current()))
        return sim::Fail(kErrorAccessDenied);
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
    sim::RememberOpened(fs, path, volume, file);
    return sim::OpenFound(volume, file, creationDisposition, flagsAndAttributes);
  }
  if (v.IsDirectory(p.relative)) {
    if (!(flagsAndAttributes & kFileFlagBackupSemantics) || creationDisposition == kCreateAlways)
      return sim::Fail(kErrorAccessDenied);
    std::string spelt = p.relative.empty() ? std::string() : *v.directories.find(p.relative);
    return sim::Open(
        std::make_shared<sim::DirectoryObject>(volume, flagsAndAttributes, spelt, desiredAccess));
  }
  if (!v.IsDirectory(sim::SimVolume::Impl::Parent(p.relative)))
    return sim::Fail(kErrorPathNotFound);
  if (creationDisposition != kCreateAlways) return sim::Fail(kErrorFileNotFound);
  auto file = std::make_shared<sim::SimFile>();
  file->path = v.MakeParents(p.relative, false);
  v.files[file->path] = file;
  ++v.namesGeneration;
  v.Report(file->path, kFileActionAdded, kFileNotifyChangeFileName);  // empty: its name only
  return sim::Open(sim::NewFileObject(volume, flagsAndAttributes, file));
}

bool CloseHandle(Handle handle) {
  sim::Machine::Current().kernel().PreemptionPoint();
  if (sim::Machine::Current().kernel().Close(handle)) return true;
  SetLastError(kErrorInvalidHandle);
  return false;
}

Handle FindFirstFileA(const char* path, FindData* data) {
  sim::Machine::Current().kernel().PreemptionPoint();
  sim::FileSystem& fs = sim::Machine::Current().fileSystem();
  sim::ParsedPath p = sim::Parse(path);
  if (p.kind != sim::ParsedPath::OnDrive) return sim::Fail(kErrorPathNotFound);
  if (fs.IsWithoutMedium(p.letter)) return sim::Fail(kErrorNotReady);
  auto volume = fs.VolumeRef(p.letter);
  if (!volume) return sim::Fail(kErrorPathNotFound);
  sim::SimVolume::Impl& v = volume->impl();
  FindData found;
  uint64_t size = 0;
  if (strcasecmp(p.relative.c_str(), "$bitmap") == 0) {
    const sim::VolumeConfig& c = v.config;
    size = c.bitmapFileSize ? *c.bitmapFileSize : static_cast<uint64_t>((c.totalClusters + 7) / 8);
    found.fileAttributes = sim::kAttributeHidden | sim::kAttributeSystem;
  } else if (auto file = v.FindFile(p.relative)) {
    size = static_cast<uint64_t>(file->Length()) * v.config.bytesPerCluster;
    found.fileAttributes = sim::kAttributeArchive;
    if (file->kind == sim::FileKind::Compressed) found.fileAttributes |= sim::kAttributeCompressed;
    if (file->kind == sim::FileKind::Sparse) found.fileAttributes |= sim::kAttributeSparse;
  } else if (!p.relative.empty() && v.IsDirectory(p.relative)) {
    found.fileAttributes = sim::kAttributeDirectory;
  } else {
    bool parentExists =
        !p.relative.empty() && v.IsDirectory(sim::SimVolume::Impl::Parent(p.relative));
    return sim::Fail(p.relative.empty() || parentExists ? kErrorFileNotFound : kErrorPathNotFound);
  }
  found.fileSizeHigh = static_cast<uint32_t>(size >> 32);
  found.fileSizeLow = static_cast<uint32_t>(size);
  if (data) *data = found;
  return sim::Open(std::make_shared<sim::FindObject>(p.letter));
}

bool FindClose(Handle find) {
  if (!sim::Machine::Current().kernel().LookupAs<sim::FindObject>(find)) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return CloseHandle(find);
}

bool GetVolumeInformationA(const char* rootPath, char* fileSystemName,
                           uint32_t fileSystemNameSize) {
  sim::Machine::Current().kernel().PreemptionPoint();
  sim::FileSystem& fs = sim::Machine::Current().fileSystem();
  sim::ParsedPath p = sim::Parse(rootPath);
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
  if (fileSystemName == nullptr || fileSystemNameSize <= name.size()) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  std::memcpy(fileSystemName, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace kestrel::os
