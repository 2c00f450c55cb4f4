// The kernel objects behind handles to volume devices, files, directories and searches.
// Each keeps its volume by a weak reference: once the drive is removed, calls on the
// handle fail, while closing it still works.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::sim {

struct SimFile;

// An opened object of a volume. Signalled, like a Windows file object, when the last
// control call issued on it has completed.
class VolumeObject : public KernelObject {
 public:
  enum class Kind : uint8_t { Device, File, Directory };

  char VolumeLetter() const final { return letter_; }
  bool OnRemovedVolume() const final { return volume_.expired(); }
  bool IsSignaled() const final { return signaled_; }
  Kind kind() const { return kind_; }

  // Null once the drive has been removed.
  std::shared_ptr<SimVolume> volume() const { return volume_.lock(); }
  // The same without a reference of the caller's own, for the length of a platform call.
  SimVolume* VolumeIfPresent() const { return volume_.expired() ? nullptr : rawVolume_; }
  uint32_t flags() const { return flags_; }  // the flags and attributes it was opened with
  void SetSignaled(bool signaled) { signaled_ = signaled; }

 protected:
  VolumeObject(Kind kind, const std::shared_ptr<SimVolume>& volume, uint32_t flags)
      : volume_(volume),
        rawVolume_(volume.get()),
        letter_(volume->letter()),
        flags_(flags),
        kind_(kind) {
    onVolume = true;
  }

 private:
  std::weak_ptr<SimVolume> volume_;
  SimVolume* rawVolume_;  // valid while volume_ has not expired
  char letter_;
  uint32_t flags_;
  Kind kind_;
  bool signaled_ = false;
};

// "\\.\X:".
class VolumeDeviceObject : public VolumeObject {
 public:
  VolumeDeviceObject(const std::shared_ptr<SimVolume>& volume, uint32_t flags)
      : VolumeObject(Kind::Device, volume, flags) {}
  const char* TypeName() const override { return "VolumeDevice"; }
};

class FileObject : public VolumeObject {
 public:
  FileObject(const std::shared_ptr<SimVolume>& volume, uint32_t flags,
             const std::shared_ptr<SimFile>& file)
      : VolumeObject(Kind::File, volume, flags), file_(file), rawFile_(file.get()) {}
  const char* TypeName() const override { return "File"; }
  // Null once the file has been deleted.
  std::shared_ptr<SimFile> file() const { return file_.lock(); }
  // The same without a reference of the caller's own, for the length of a platform call.
  SimFile* FileIfPresent() const { return file_.expired() ? nullptr : rawFile_; }

 private:
  std::weak_ptr<SimFile> file_;
  SimFile* rawFile_;  // valid while file_ has not expired
};

// A directory opened with backup semantics; what directory-change reads are issued on.
class DirectoryObject : public VolumeObject {
 public:
  DirectoryObject(const std::shared_ptr<SimVolume>& volume, uint32_t flags,
                  std::string relativePath, uint32_t desiredAccess)
      : VolumeObject(Kind::Directory, volume, flags),
        relativePath_(std::move(relativePath)),
        desiredAccess_(desiredAccess) {}
  const char* TypeName() const override { return "Directory"; }
  char letter() const { return VolumeLetter(); }
  // Relative to the volume's root, '\' separated; empty for the root itself.
  const std::string& relativePath() const { return relativePath_; }
  uint32_t desiredAccess() const { return desiredAccess_; }

 private:
  std::string relativePath_;
  uint32_t desiredAccess_;
};

// The volume object behind a kernel object, or null.
inline VolumeObject* AsVolumeObject(KernelObject* object) {
  return object != nullptr && object->onVolume ? static_cast<VolumeObject*>(object) : nullptr;
}

// One entry a search hands out.
struct FoundEntry {
  std::string name;
  uint32_t attributes = 0;
  uint64_t size = 0;
  uint64_t creationTime = 0;
  uint64_t lastWriteTime = 0;

  void CopyTo(os::FindData& data) const {
    data.fileAttributes = attributes;
    data.creationTime = creationTime;
    data.lastWriteTime = lastWriteTime;
    data.fileSizeHigh = static_cast<uint32_t>(size >> 32);
    data.fileSizeLow = static_cast<uint32_t>(size);
    const size_t length = std::min(name.size(), sizeof data.fileName - 1);
    std::memcpy(data.fileName, name.data(), length);
    data.fileName[length] = 0;
  }
};

// A FindFirstFileA search, which keeps its directory open until FindClose. It holds the
// entries found when the search began, in the order they are handed out.
class FindObject : public KernelObject {
 public:
  FindObject(char letter, std::vector<FoundEntry> entries)
      : letter_(letter), entries_(std::move(entries)) {}
  const char* TypeName() const override { return "Find"; }
  char VolumeLetter() const override { return letter_; }
  // The next entry, or false when none is left.
  bool Next(os::FindData& data) {
    if (next_ >= entries_.size()) return false;
    entries_[next_++].CopyTo(data);
    return true;
  }

 private:
  char letter_;
  std::vector<FoundEntry> entries_;
  size_t next_ = 0;
};

}  // namespace kestrel::sim
