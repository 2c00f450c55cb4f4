// The four file-system control calls of the simulated volumes, and NtFsControlFile, which
// finds the volume behind a handle, applies injected answers and fills the status block.
#include <algorithm>
#include <cstring>

#include "platform/fsctl.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/machine.h"
#include "platform/sim/storage/file_handles.h"
#include "platform/sim/storage/volume_impl.h"

namespace kestrel::sim {
namespace {

// Carries out control calls against a volume's bitmap, extent lists and content words.
// NtFsControlFile resolves the handle to a volume, runs the test hooks and injections, and
// otherwise passes the call to CarryOut, which checks the handle kind and input size and picks the
// volume method. The three queries leave the volume as it is; Move changes content, bitmap and
// extents together, and they must agree again before its listeners run. Results travel as a status
// plus a byte count, which Complete writes to the status block before the handle is signalled.
constexpr os::NtStatus kStatusInvalidHandle = static_cast<os::NtStatus>(0xC0000008u);
constexpr os::NtStatus kStatusNoSuchDevice = static_cast<os::NtStatus>(0xC000000Eu);
constexpr os::NtStatus kStatusObjectTypeMismatch = static_cast<os::NtStatus>(0xC0000024u);
// Only the extent query answers this; a move whose file is gone answers invalid parameter instead.
constexpr os::NtStatus kStatusFileDeleted = static_cast<os::NtStatus>(0xC0000123u);

// Copies bytewise, so the caller's buffer needs no particular alignment.
template <typename T>
void Store(void* output, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(output) + offset, &value, sizeof value);
}

// For n >= 0 and units of 16 clusters: 40 becomes 48, and 48 stays 48.
int64_t RoundUpToUnit(int64_t n) {
  return (n + kCompressionUnit - 1) / kCompressionUnit * kCompressionUnit;
}

}  // namespace

os::NtStatus SimVolume::Impl::GetVolumeData(void* output, uint32_t outputLength,
                                            uintptr_t& information) const {
  if (!config.ntfs) return os::kStatusInvalidDeviceRequest;
  if (output == nullptr || outputLength < sizeof(os::NtfsVolumeData))
    return os::kStatusBufferTooSmall;
  os::NtfsVolumeData data{};
  data.VolumeSerialNumber =
      static_cast<int64_t>((machine.seed() * 0x9E3779B97F4A7C15ull) ^ (uint64_t{0x5A17} << 16) ^
                           static_cast<uint64_t>(config.letter));
  data.BytesPerSector = 512;
  // With 4096-byte clusters there are 8 sectors to a cluster, so 65536 clusters give 524288
  // sectors.
  data.NumberSectors = config.totalClusters * (config.bytesPerCluster / 512);
  data.TotalClusters = config.totalClusters;
  data.FreeClusters = config.totalClusters - bitmap.usedCount();
  data.TotalReserved = 0;
  data.BytesPerCluster = config.bytesPerCluster;
  data.BytesPerFileRecordSegment = 1024;
  // Zero when a cluster is larger than a 1024-byte record, since the count would be a fraction;
  // 512-byte clusters give 2.
  data.ClustersPerFileRecordSegment =
      config.bytesPerCluster <= 1024 ? 1024 / config.bytesPerCluster : 0;
  // Grows by 1024 bytes with each file or directory in the volume's tables.
  data.MftValidDataLength = static_cast<int64_t>(files.size() + directories.size() + 16) * 1024;
  bool zone = config.mftZoneEnd >= config.mftZoneStart;
  // Without a zone, the configured zone start means nothing, so the MFT is placed right after the
  // reserved clusters.
  data.MftStartLcn = zone ? config.mftZoneStart : config.reservedAtStart;
  data.Mft2StartLcn = config.totalClusters / 2;
  data.MftZoneStart = config.mftZoneStart;
  data.MftZoneEnd = config.mftZoneEnd;
  std::memcpy(output, &data, sizeof data);
  information = sizeof data;
  return os::kStatusSuccess;
}

os::NtStatus SimVolume::Impl::GetBitmap(int64_t startLcn, void* output, uint32_t outputLength,
                                        uintptr_t& information) const {
  if (startLcn < 0 || startLcn >= config.totalClusters) return os::kStatusInvalidParameter;
  if (output == nullptr || outputLength < os::kBitmapHeaderSize) return os::kStatusBufferTooSmall;
  // The answer starts on a whole bitmap byte, so the start is rounded down to a multiple of 8 and
  // reported that way. On a volume of 100 clusters, a request from 13 starts at 8 and covers 92
  // clusters, which need 12 bytes.
  int64_t start = startLcn & ~int64_t{7};
  int64_t clusters = config.totalClusters - start;
  size_t needed = static_cast<size_t>((clusters + 7) / 8);
  size_t room = outputLength - os::kBitmapHeaderSize;
  size_t copied = std::min(needed, room);
  Store(output, offsetof(os::VolumeBitmapBuffer, StartingLcn), start);
  // The size counts from the rounded start, not from cluster 0, so the override is reduced by the
  // same amount. It changes the header only; the bytes copied still follow the volume's real size.
  Store(output, offsetof(os::VolumeBitmapBuffer, BitmapSize),
        reportedBitmapClusters ? *reportedBitmapClusters - start : clusters);
  bitmap.CopyBytes(static_cast<size_t>(start / 8), copied,
                   static_cast<uint8_t*>(output) + os::kBitmapHeaderSize);
  information = os::kBitmapHeaderSize + copied;
  // A short buffer still receives the header and as many bytes as fit; the overflow status tells
  // the caller to ask again from a later cluster.
  return copied < needed ? os::kStatusBufferOverflow : os::kStatusSuccess;
}

os::NtStatus SimVolume::Impl::GetExtents(const SimFile& file, int64_t startVcn, void* output,
                                         uint32_t outputLength, uintptr_t& information) const {
  if (output == nullptr || outputLength < sizeof(os::RetrievalPointersBuffer))
    return os::kStatusBufferTooSmall;
  if (startVcn < 0) return os::kStatusInvalidParameter;
  // Resident and empty files have no extents and end here. The search below relies on this check
  // and on the list starting at VCN 0: there is always an extent at or before startVcn.
  if (file.extents.empty() || startVcn >= file.Length()) return os::kStatusEndOfFile;
  // The answer begins with the extent that holds startVcn.
  auto holder = std::upper_bound(file.extents.begin(), file.extents.end(), startVcn,
                                 [](int64_t vcn, const Extent& e) { return vcn < e.vcn; }) -
                1;
  size_t first = static_cast<size_t>(holder - file.extents.begin());
  size_t room = (outputLength - os::kRetrievalHeaderSize) / sizeof(os::RetrievalExtent);
  size_t count = std::min(room, file.extents.size() - first);
  std::memset(output, 0, os::kRetrievalHeaderSize);
  Store(output, offsetof(os::RetrievalPointersBuffer, ExtentCount), static_cast<uint32_t>(count));
  // This is the start of the holding extent, which can lie before the VCN asked for. With extents
  // at VCN 0, 16 and 40, a query from 20 answers 16.
  Store(output, offsetof(os::RetrievalPointersBuffer, StartingVcn), holder->vcn);
  for (size_t i = 0; i < count; ++i) {
    const Extent& e = file.extents[first + i];
    // Each entry gives the VCN just past its extent, so its length is the difference from the
    // entry before, or from StartingVcn for the first. A caller continues after an overflow by
    // asking from the last such VCN.
    os::RetrievalExtent out{e.vcn + e.length, e.lcn < 0 ? -1 : e.lcn};
    Store(output, os::kRetrievalHeaderSize + i * sizeof out, out);
  }
  information = os::kRetrievalHeaderSize + count * sizeof(os::RetrievalExtent);
  return first + count < file.extents.size() ? os::kStatusBufferOverflow : os::kStatusSuccess;
}

// Moves the allocated clusters of a VCN range to one contiguous run at startLcn. Every refusal
// comes before the first change, so a failed move leaves the file and the bitmap untouched.
os::NtStatus SimVolume::Impl::Move(SimFile& file, int64_t startVcn, int64_t startLcn,
                                   int64_t count) {
  int64_t length = file.Length();
  if (count <= 0 || startVcn < 0 || startVcn >= length) return os::kStatusInvalidParameter;
  int64_t end = startVcn + count;
  // A single hole anywhere in the file is enough to impose the unit rules, even when the moved
  // range has none.
  bool inUnits = file.MovesInUnits() || std::any_of(file.extents.begin(), file.extents.end(),
                                                    [](const Extent& e) { return e.lcn < 0; });
  if (inUnits) {
    // Whole compression units only; the last unit of the file may be partly beyond its end.
    if (startVcn % kCompressionUnit != 0 || end > RoundUpToUnit(length))
      return os::kStatusInvalidParameter;
    // A range that stops inside the file must be whole units; one that reaches the end may be
    // shorter. For a file of 40 clusters moved from VCN 32, counts 8 and 16 are accepted and 4 is
    // refused.
    if (end < length && count % kCompressionUnit != 0) return os::kStatusInvalidParameter;
    // Cuts off the part of the last unit beyond the file, so 32 + 16 = 48 becomes 40.
    end = std::min(end, length);
  } else if (end > length) {
    return os::kStatusInvalidParameter;
  }

  // The allocated clusters of the range, in VCN order.
  struct Piece {
    int64_t lcn, length;
  };
  // Holes are left out of the pieces and of needed, but still count for firstIndex and lastIndex,
  // because the rebuilt list must keep them.
  std::vector<Piece> pieces;
  int64_t needed = 0;
  size_t firstIndex = 0, lastIndex = 0;
  bool found = false;
  for (size_t i = 0; i < file.extents.size(); ++i) {
    const Extent& e = file.extents[i];
    int64_t from = std::max(e.vcn, startVcn), to = std::min(e.vcn + e.length, end);
    if (from >= to) continue;
    if (!found) firstIndex = i;
    found = true;
    lastIndex = i;
    if (e.lcn < 0) continue;
    pieces.push_back({e.lcn + (from - e.vcn), to - from});
    needed += to - from;
  }
  // Only the clusters really carried need room at the target: 16 VCNs with 6 allocated take 6
  // clusters.
  if (startLcn < 0 || startLcn >= config.totalClusters || !InVolume(startLcn, needed))
    return os::kStatusInvalidParameter;
  // A range made up of holes succeeds without touching anything or telling the move listeners.
  if (needed == 0) return os::kStatusSuccess;
  // The file's own clusters count as taken too, so a file cannot be shifted onto a run that
  // overlaps its present place.
  if (!bitmap.AllClear(startLcn, needed)) return os::kStatusAlreadyCommitted;

  // Copy the data, then give the old clusters back (the two cannot overlap: the target
  // was wholly free).
  Written(startLcn, needed, true);
  int64_t target = startLcn;
  for (const Piece& p : pieces) {
    if (config.storeContent)
      for (int64_t i = 0; i < p.length; ++i)
        content.At(static_cast<size_t>(target + i)) = content.Get(static_cast<size_t>(p.lcn + i));
    bitmap.Set(target, p.length);
    target += p.length;
  }
  for (const Piece& p : pieces) bitmap.Clear(p.lcn, p.length);

  // Rebuild the extent list: untouched head, the moved range, untouched tail.
  std::vector<Extent> rebuilt(file.extents.begin(),
                              file.extents.begin() + static_cast<ptrdiff_t>(firstIndex));
  const Extent& head = file.extents[firstIndex];
  // The part before the range keeps its LCN. Moving VCN 20..29 of a 100-cluster extent at LCN 1000
  // to LCN 5000 gives {0, 20, 1000}, {20, 10, 5000} and {30, 70, 1030}.
  if (head.vcn < startVcn) rebuilt.push_back({head.vcn, startVcn - head.vcn, head.lcn});
  size_t middleFirst = rebuilt.size();
  target = startLcn;
  for (size_t i = firstIndex; i <= lastIndex; ++i) {
    const Extent& e = file.extents[i];
    int64_t from = std::max(e.vcn, startVcn), to = std::min(e.vcn + e.length, end);
    if (e.lcn < 0) {
      rebuilt.push_back({from, to - from, -1});
    } else {
      // Only allocated parts advance the target, in the same order as the copy above, so each
      // extent points at the clusters its own data went to.
      rebuilt.push_back({from, to - from, target});
      target += to - from;
    }
  }
  // The loop has added at least one entry, since needed > 0 means an extent was found.
  size_t middleLast = rebuilt.size() - 1;
  const Extent& tail = file.extents[lastIndex];
  if (tail.vcn + tail.length > end)
    rebuilt.push_back(
        {end, tail.vcn + tail.length - end, tail.lcn < 0 ? -1 : tail.lcn + (end - tail.vcn)});
  rebuilt.insert(rebuilt.end(), file.extents.begin() + static_cast<ptrdiff_t>(lastIndex + 1),
                 file.extents.end());
  // Pieces that lay apart are now back to back on disk, so neighbouring entries may describe one
  // run. The two indexes mark the moved part of the list.
  MergeExtents(rebuilt, middleFirst, middleLast);
  // Replaced only now, because head, tail and the copied ranges above all refer to the old list.
  file.extents = std::move(rebuilt);
  for (const auto& listener : moveListeners) listener(startLcn, needed);
  return os::kStatusSuccess;
}

namespace {

// The call itself, once the volume behind the handle is known.
os::NtStatus CarryOut(SimVolume::Impl& volume, const std::shared_ptr<VolumeObject>& object,
                      std::shared_ptr<FileObject>& movedFile, uint32_t code, const void* input,
                      uint32_t inputLength, void* output, uint32_t outputLength,
                      uintptr_t& information) {
  const bool onDevice = object->kind() == VolumeObject::Kind::Device;
  switch (code) {
    case os::kFsctlGetNtfsVolumeData:
      if (!onDevice) return os::kStatusInvalidParameter;
      return volume.GetVolumeData(output, outputLength, information);
    case os::kFsctlGetVolumeBitmap: {
      if (!onDevice || input == nullptr || inputLength < sizeof(os::StartingLcnInput))
        return os::kStatusInvalidParameter;
      os::StartingLcnInput in;
      std::memcpy(&in, input, sizeof in);
      return volume.GetBitmap(in.StartingLcn, output, outputLength, information);
    }
    case os::kFsctlGetRetrievalPointers: {
      if (object->kind() != VolumeObject::Kind::File || input == nullptr ||
          inputLength < sizeof(os::StartingVcnInput))
        return os::kStatusInvalidParameter;
      // Nothing in the query can delete the file.
      const SimFile* file = static_cast<const FileObject&>(*object).FileIfPresent();
      if (!file) return kStatusFileDeleted;
      os::StartingVcnInput in;
      std::memcpy(&in, input, sizeof in);
      return volume.GetExtents(*file, in.StartingVcn, output, outputLength, information);
    }
    case os::kFsctlMoveFile: {
      if (!onDevice || input == nullptr || inputLength < sizeof(os::MoveFileData))
        return os::kStatusInvalidParameter;
      os::MoveFileData in;
      std::memcpy(&in, input, sizeof in);
      // Handed back through the reference parameter, so that NtFsControlFile can signal the file's
      // handle once the status block is filled.
      movedFile = volume.machine.kernel().LookupAs<FileObject>(in.FileHandle);
      // The device handle and the file must belong to the same volume. Otherwise the reference is
      // dropped, and the caller leaves that file's handle signal alone.
      if (!movedFile || movedFile->VolumeIfPresent() == nullptr ||
          &movedFile->VolumeIfPresent()->impl() != &volume) {
        movedFile.reset();
        return os::kStatusInvalidParameter;
      }
      movedFile->SetSignaled(false);
      auto file = movedFile->file();
      if (!file) return os::kStatusInvalidParameter;
      return volume.Move(*file, in.StartingVcn, in.StartingLcn, in.ClusterCount);
    }
    default:
      return os::kStatusInvalidDeviceRequest;
  }
}

// Takes one use from the oldest injection for this code and removes it when its uses run out. One
// set for 2 calls has 1 left after the first and is gone after the second, when the next in line
// takes over.
template <typename Injection>
bool TakeInjection(std::map<uint32_t, std::vector<Injection>>& table, uint32_t code,
                   Injection& taken) {
  if (table.empty()) return false;
  auto it = table.find(code);
  if (it == table.end() || it->second.empty()) return false;
  taken = it->second.front();
  if (--it->second.front().remaining == 0) it->second.erase(it->second.begin());
  return true;
}

void Complete(os::IoStatusBlock* ioStatus, os::NtStatus status, uintptr_t information) {
  if (ioStatus == nullptr) return;
  // In the Windows structure Pointer and Status share storage, so Pointer is cleared first;
  // clearing it afterwards would wipe the status.
  ioStatus->Pointer = nullptr;
  ioStatus->Status = status;
  ioStatus->Information = information;
}

}  // namespace

// The event and the APC arguments are ignored: completion shows only in the status block and in
// the signalled state of the handles.
os::NtStatus KESTREL_WINAPI NtFsControlFile(os::Handle handle, os::Handle /*event*/,
                                            void* /*apcRoutine*/, void* /*apcContext*/,
                                            os::IoStatusBlock* ioStatus, uint32_t code, void* input,
                                            uint32_t inputLength, void* output,
                                            uint32_t outputLength) {
  Machine& machine = Machine::Current();
  Kernel& kernel = machine.kernel();
  kernel.PreemptionPoint();
  std::shared_ptr<KernelObject> any = kernel.Lookup(handle);
  if (!any) {
    Complete(ioStatus, kStatusInvalidHandle, 0);
    return kStatusInvalidHandle;
  }
  VolumeObject* const volumeObject = AsVolumeObject(any.get());
  if (volumeObject == nullptr) {
    Complete(ioStatus, kStatusObjectTypeMismatch, 0);
    return kStatusObjectTypeMismatch;
  }
  // Shares ownership with the looked-up object while pointing at its VolumeObject part, so the
  // object stays alive through the hooks below even if they close the handle.
  const std::shared_ptr<VolumeObject> object(std::move(any), volumeObject);
  // The drive's own reference, while the handle's volume is still the drive's: a drive
  // taken away, or another medium in it, fails the call.
  std::shared_ptr<SimVolume> volume = machine.fileSystem().VolumeRef(object->VolumeLetter());
  if (!volume || volume.get() != object->VolumeIfPresent()) {
    Complete(ioStatus, kStatusNoSuchDevice, 0);
    return kStatusNoSuchDevice;
  }
  SimVolume::Impl& v = volume->impl();
  // Counted before hooks and injections, so calls answered by a test are included; calls refused
  // above for a bad handle or a missing drive are not.
  volume->controlCallCounts[code]++;
  // Runs before the bitmap is looked at, so clusters taken here make a following move fail as
  // already committed.
  if (volume->beforeControlCall) volume->beforeControlCall(code, input);
  object->SetSignaled(false);

  SimVolume::Impl::PendingInjection pending{};
  bool goesPending = TakeInjection(v.injectedPending, code, pending);
  // Leaves the status block unwritten and the handle unsignalled, and does not use up an injected
  // status.
  if (goesPending && !pending.completes) return os::kStatusPending;  // never finishes

  SimVolume::Impl::StatusInjection injected{};
  uintptr_t information = 0;
  std::shared_ptr<FileObject> movedFile;
  std::optional<SimVolume::MadeUpAnswer> madeUp;
  if (volume->answerControlCall)
    madeUp = volume->answerControlCall(code, input, inputLength, output, outputLength, information);
  if (madeUp && madeUp->pending) goesPending = true;
  // A made-up answer comes first, then an injected status, then the real call. An injected status
  // is therefore kept for a later call when a made-up answer is given.
  os::NtStatus status = madeUp ? madeUp->status
                        : TakeInjection(v.injectedStatus, code, injected)
                            ? injected.status
                            : CarryOut(v, object, movedFile, code, input, inputLength, output,
                                       outputLength, information);
  Complete(ioStatus, status, information);
  object->SetSignaled(true);
  if (movedFile) movedFile->SetSignaled(true);
  // The work is already done even when pending is returned; the caller finds the real status in
  // the status block.
  return goesPending ? os::kStatusPending : status;
}

}  // namespace kestrel::sim
