// Directory-change reads of the simulated machine.
//
// As on Windows, the first read issued on a directory handle sets up the handle's watch:
// its filter, whether it covers the whole tree, and the size of the buffer in which
// changes that arrive while no read is outstanding are kept for the next read. Changes
// that do not fit are dropped and the next read completes with zero bytes (status
// STATUS_NOTIFY_ENUM_DIR, which the completion routine receives as error 0 with 0 bytes).
// A read completes on the writer's side; its completion routine is queued to the issuing
// thread and runs there in its next alertable wait.
#include "platform/dirchanges.h"

#include <strings.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/kernel/scheduler.h"
#include "platform/sim/kernel/sync_objects.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/file_handles.h"
#include "platform/sim/storage/filesystem.h"

namespace kestrel::sim {
namespace {

using os::kStatusNotifyCleanup;
using os::kStatusNotifyEnumDir;
constexpr uint32_t kValidFilterBits = 0x17F;  // FILE_NOTIFY_CHANGE_FILE_NAME .. SECURITY
constexpr uint32_t kGenericAll = 0x10000000u;
constexpr size_t kRecordHeader = offsetof(os::FileNotifyInformation, FileName);

struct PendingRead {
  std::shared_ptr<SimThread> issuer;
  uint8_t* buffer;
  uint32_t length;
  os::Overlapped* overlapped;
  os::CompletionRoutine routine;
};

// Names are UTF-8 where they are valid UTF-8; any other byte stands for the character of
// the same value, so Latin-1 names come through too.
std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  out.reserve(n);  // never more units than bytes
  for (size_t i = 0; i < n;) {
    const unsigned c = s[i];
    const size_t extra = c >= 0xF0 && c < 0xF5   ? 3
                         : c >= 0xE0 && c < 0xF0 ? 2
                         : c >= 0xC2 && c < 0xE0 ? 1
                                                 : 0;
    uint32_t code = c & (0x3Fu >> extra);
    bool valid = extra > 0 && i + extra < n;
    for (size_t k = 1; valid && k <= extra; ++k) {
      valid = (s[i + k] & 0xC0) == 0x80;
      code = (code << 6) | (s[i + k] & 0x3Fu);
    }
    if (valid && ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) ||
                  code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)))
      valid = false;
    if (!valid) {
      out.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return out;
}

// One FILE_NOTIFY_INFORMATION record, padded to a DWORD boundary; NextEntryOffset is set
// when the batch is laid out.
std::vector<uint8_t> EncodeRecord(uint32_t action, const std::string& name) {
  std::u16string wide = ToUtf16(name);
  uint32_t nameBytes = static_cast<uint32_t>(wide.size() * 2);
  std::vector<uint8_t> record((kRecordHeader + nameBytes + 3) & ~size_t{3}, 0);
  uint32_t header[3] = {0, action, nameBytes};
  std::memcpy(record.data(), header, sizeof header);
  std::memcpy(record.data() + kRecordHeader, wide.data(), nameBytes);
  return record;
}

bool StartsWithDirectory(const std::string& path, const std::string& directory) {
  return path.size() > directory.size() + 1 && path[directory.size()] == '\\' &&
         strncasecmp(path.c_str(), directory.c_str(), directory.size()) == 0;
}

}  // namespace

struct DirectoryWatch {
  Kernel* kernel = nullptr;
  std::string directory;  // relative to the volume's root; empty for the root
  bool watchSubtree = false;
  uint32_t filter = 0;
  uint32_t capacity = 0;  // of the buffer that keeps changes between reads
  std::vector<std::vector<uint8_t>> kept;
  size_t keptBytes = 0;
  bool overflowed = false;
  bool closed = false;
  std::deque<PendingRead> reads;

  void OnChange(const FileChange& change);
  void CompleteWithKept();
  void Complete(PendingRead read, os::NtStatus status, uint32_t bytes);
};

void DirectoryWatch::OnChange(const FileChange& change) {
  if (closed || (change.kinds & filter) == 0) return;
  std::string name;
  if (directory.empty()) {
    name = change.relativePath;
  } else if (StartsWithDirectory(change.relativePath, directory)) {
    name = change.relativePath.substr(directory.size() + 1);
  } else {
    return;
  }
  if (name.empty() || (!watchSubtree && name.find('\\') != std::string::npos)) return;
  if (!overflowed) {
    std::vector<uint8_t> record = EncodeRecord(change.action, name);
    if (keptBytes + record.size() > capacity) {
      overflowed = true;
      kept.clear();
      keptBytes = 0;
    } else {
      keptBytes += record.size();
      kept.push_back(std::move(record));
    }
  }
  CompleteWithKept();
}

// Hands what the watch has kept to the oldest outstanding read of a live thread.
void DirectoryWatch::CompleteWithKept() {
  while (!reads.empty() && reads.front().issuer->state == SimThread::State::Exited)
    reads.pop_front();  // a thread's reads end with it
  if (reads.empty() || (kept.empty() && !overflowed)) return;
  PendingRead read = reads.front();
  reads.pop_front();
  if (overflowed || keptBytes > read.length) {
    Complete(read, kStatusNotifyEnumDir, 0);
  } else {
    size_t offset = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
      uint32_t next = i + 1 < kept.size() ? static_cast<uint32_t>(kept[i].size()) : 0;
      std::memcpy(kept[i].data(), &next, sizeof next);
      std::memcpy(read.buffer + offset, kept[i].data(), kept[i].size());
      offset += kept[i].size();
    }
    Complete(read, os::kStatusSuccess, static_cast<uint32_t>(offset));
  }
  kept.clear();
  keptBytes = 0;
  overflowed = false;
}

void DirectoryWatch::Complete(PendingRead read, os::NtStatus status, uint32_t bytes) {
  read.overlapped->Internal = static_cast<uintptr_t>(static_cast<uint32_t>(status));
  read.overlapped->InternalHigh = bytes;
  if (read.routine != nullptr) {
    // Informational statuses (the clean-up at close, the lost batch) reach the routine as
    // success with what was transferred, as the system's I/O completion does.
    kernel->QueueApc(*read.issuer, [routine = read.routine, overlapped = read.overlapped, bytes] {
      routine(0, bytes, overlapped);
    });
  } else if (auto event = kernel->LookupAs<EventObject>(read.overlapped->hEvent)) {
    event->signaled = true;
    kernel->ObjectsChanged();
  }
}

void EndDirectoryWatch(Kernel& /*kernel*/, DirectoryWatch& watch) {
  watch.closed = true;
  watch.kept.clear();
  while (!watch.reads.empty()) {
    PendingRead read = watch.reads.front();
    watch.reads.pop_front();
    if (read.issuer->state != SimThread::State::Exited)
      watch.Complete(read, kStatusNotifyCleanup, 0);
  }
}

}  // namespace kestrel::sim

namespace kestrel::os {

bool ReadDirectoryChangesW(Handle directory, void* buffer, uint32_t bufferLength, bool watchSubtree,
                           uint32_t notifyFilter, uint32_t* bytesReturned, Overlapped* overlapped,
                           CompletionRoutine routine) {
  sim::Kernel& kernel = sim::Machine::Current().kernel();
  kernel.PreemptionPoint();
  auto object = kernel.Lookup(directory);
  if (!object) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  auto dir = std::dynamic_pointer_cast<sim::DirectoryObject>(object);
  if (!dir && !std::dynamic_pointer_cast<sim::VolumeObject>(object)) {
    SetLastError(kErrorInvalidHandle);  // not a file object at all
    return false;
  }
  if (!dir || notifyFilter == 0 || (notifyFilter & ~sim::kValidFilterBits) != 0 ||
      (buffer == nullptr && bufferLength != 0)) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if ((dir->desiredAccess() & (kFileListDirectory | kGenericRead | sim::kGenericAll)) == 0) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  // Only asynchronous reads are simulated: the handle must be opened for overlapped use.
  if (overlapped == nullptr || (dir->flags() & kFileFlagOverlapped) == 0) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  std::shared_ptr<sim::SimVolume> volume = dir->volume();
  if (!volume) {
    SetLastError(kErrorNotReady);
    return false;
  }

  std::shared_ptr<sim::DirectoryWatch>& watch = kernel.WatchOf(*dir);
  if (!watch) {
    watch = std::make_shared<sim::DirectoryWatch>();
    watch->kernel = &kernel;
    watch->directory = dir->relativePath();
    watch->watchSubtree = watchSubtree;
    watch->filter = notifyFilter;
    watch->capacity = bufferLength;
    volume->AddChangeListener(
        [weak = std::weak_ptr<sim::DirectoryWatch>(watch)](const sim::FileChange& change) {
          if (auto w = weak.lock()) w->OnChange(change);
        });
  }
  overlapped->Internal = static_cast<uintptr_t>(kStatusPending);
  overlapped->InternalHigh = 0;
  watch->reads.push_back({kernel.scheduler().CurrentShared(), static_cast<uint8_t*>(buffer),
                          bufferLength, overlapped, routine});
  watch->CompleteWithKept();
  if (bytesReturned != nullptr) *bytesReturned = 0;
  return true;
}

}  // namespace kestrel::os
