// The platform records mirror the system's own: same sizes, same field offsets, on both
// Windows targets. Nothing here runs; a mismatch stops the build.
#include <cstddef>

#include "platform/dirchanges.h"
#include "platform/fsctl.h"
#include "platform/sync.h"
#include "platform/win32/windows_api.h"
// After windows.h, which they build on.
#include <winioctl.h>
#include <winternl.h>

namespace kestrel::os {
namespace {

// Compares the platform's records with the system's at compile time, so that pointers to one can
// be passed as pointers to the other. Sizes are checked as well as offsets, because a field
// missing at the end would leave the offsets of the others equal. The macro takes one field name
// for both records, so the names must agree too, and its message names the system's field, as in
// "MOVE_FILE_DATA.ClusterCount". It is undefined again once the checks are done.
#define KESTREL_SAME_FIELD(ours, theirs, field) \
  static_assert(offsetof(ours, field) == offsetof(theirs, field), #theirs "." #field)

// NTFS_VOLUME_DATA_BUFFER
static_assert(sizeof(NtfsVolumeData) == sizeof(NTFS_VOLUME_DATA_BUFFER));
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, VolumeSerialNumber);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, NumberSectors);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, TotalClusters);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, FreeClusters);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, TotalReserved);
// Five 8-byte fields end at offset 40. The four 4-byte fields from here fill 40 to 55, so
// MftValidDataLength falls on 56 with no padding.
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, BytesPerSector);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, BytesPerCluster);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, BytesPerFileRecordSegment);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, ClustersPerFileRecordSegment);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, MftValidDataLength);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, MftStartLcn);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, Mft2StartLcn);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, MftZoneStart);
KESTREL_SAME_FIELD(NtfsVolumeData, NTFS_VOLUME_DATA_BUFFER, MftZoneEnd);

// STARTING_VCN_INPUT_BUFFER and STARTING_LCN_INPUT_BUFFER
static_assert(sizeof(StartingVcnInput) == sizeof(STARTING_VCN_INPUT_BUFFER));
KESTREL_SAME_FIELD(StartingVcnInput, STARTING_VCN_INPUT_BUFFER, StartingVcn);
// Both inputs are a single 8-byte number, so their sizes could not reveal a mix-up: a VCN counts
// clusters within a file, an LCN within the volume.
static_assert(sizeof(StartingLcnInput) == sizeof(STARTING_LCN_INPUT_BUFFER));
KESTREL_SAME_FIELD(StartingLcnInput, STARTING_LCN_INPUT_BUFFER, StartingLcn);

// RETRIEVAL_POINTERS_BUFFER, including the extent pairs that follow the header.
static_assert(sizeof(RetrievalPointersBuffer) == sizeof(RETRIEVAL_POINTERS_BUFFER));
// A 4-byte count followed by 4 bytes of padding, which puts StartingVcn at 8 and Extents at 16.
KESTREL_SAME_FIELD(RetrievalPointersBuffer, RETRIEVAL_POINTERS_BUFFER, ExtentCount);
KESTREL_SAME_FIELD(RetrievalPointersBuffer, RETRIEVAL_POINTERS_BUFFER, StartingVcn);
KESTREL_SAME_FIELD(RetrievalPointersBuffer, RETRIEVAL_POINTERS_BUFFER, Extents);
// The array is declared with one element but the system writes ExtentCount of them, so the element
// size sets the stride: the second pair starts at 16 + 16 = 32.
static_assert(sizeof(RetrievalExtent) == sizeof(RETRIEVAL_POINTERS_BUFFER::Extents[0]));
// Written out because the macro's message takes a plain field name, not a path into an array
// element.
static_assert(offsetof(RETRIEVAL_POINTERS_BUFFER, Extents[0].NextVcn) ==
              offsetof(RetrievalPointersBuffer, Extents[0].NextVcn));
static_assert(offsetof(RETRIEVAL_POINTERS_BUFFER, Extents[0].Lcn) ==
              offsetof(RetrievalPointersBuffer, Extents[0].Lcn));
static_assert(kRetrievalHeaderSize == offsetof(RETRIEVAL_POINTERS_BUFFER, Extents));

// VOLUME_BITMAP_BUFFER
static_assert(sizeof(VolumeBitmapBuffer) == sizeof(VOLUME_BITMAP_BUFFER));
KESTREL_SAME_FIELD(VolumeBitmapBuffer, VOLUME_BITMAP_BUFFER, StartingLcn);
KESTREL_SAME_FIELD(VolumeBitmapBuffer, VOLUME_BITMAP_BUFFER, BitmapSize);
KESTREL_SAME_FIELD(VolumeBitmapBuffer, VOLUME_BITMAP_BUFFER, Buffer);
// The bits start at offset 16, while alignment rounds the whole record up to 24. Sizes must
// therefore be computed from the header constant, not from sizeof.
static_assert(kBitmapHeaderSize == offsetof(VOLUME_BITMAP_BUFFER, Buffer));

// MOVE_FILE_DATA
static_assert(sizeof(MoveFileData) == sizeof(MOVE_FILE_DATA));
// The handle is 4 bytes on 32-bit Windows and 8 on 64-bit; padding keeps StartingVcn at offset 8
// on both.
KESTREL_SAME_FIELD(MoveFileData, MOVE_FILE_DATA, FileHandle);
KESTREL_SAME_FIELD(MoveFileData, MOVE_FILE_DATA, StartingVcn);
KESTREL_SAME_FIELD(MoveFileData, MOVE_FILE_DATA, StartingLcn);
KESTREL_SAME_FIELD(MoveFileData, MOVE_FILE_DATA, ClusterCount);

// IO_STATUS_BLOCK
static_assert(sizeof(IoStatusBlock) == sizeof(IO_STATUS_BLOCK));
KESTREL_SAME_FIELD(IoStatusBlock, IO_STATUS_BLOCK, Status);
// Shares offset 0 with Status in a union. The pointer's width puts Information at 4 on 32-bit and
// 8 on 64-bit Windows.
KESTREL_SAME_FIELD(IoStatusBlock, IO_STATUS_BLOCK, Pointer);
KESTREL_SAME_FIELD(IoStatusBlock, IO_STATUS_BLOCK, Information);
static_assert(sizeof(NtStatus) == sizeof(NTSTATUS));

// OVERLAPPED
static_assert(sizeof(Overlapped) == sizeof(OVERLAPPED));
// Pointer-sized, as is InternalHigh, so Offset lies at 8 on 32-bit and 16 on 64-bit Windows.
// ReadDirectoryChangesW in dirchanges.cpp casts the record's address and relies on this.
KESTREL_SAME_FIELD(Overlapped, OVERLAPPED, Internal);
KESTREL_SAME_FIELD(Overlapped, OVERLAPPED, InternalHigh);
KESTREL_SAME_FIELD(Overlapped, OVERLAPPED, Offset);
KESTREL_SAME_FIELD(Overlapped, OVERLAPPED, OffsetHigh);
KESTREL_SAME_FIELD(Overlapped, OVERLAPPED, hEvent);

// FILE_NOTIFY_INFORMATION, whose names are UTF-16 units on both sides.
static_assert(sizeof(FileNotifyInformation) == sizeof(FILE_NOTIFY_INFORMATION));
// Counts bytes from the start of this record to the next; 0 marks the last one.
KESTREL_SAME_FIELD(FileNotifyInformation, FILE_NOTIFY_INFORMATION, NextEntryOffset);
KESTREL_SAME_FIELD(FileNotifyInformation, FILE_NOTIFY_INFORMATION, Action);
// In bytes, not characters: a five-letter name gives 10. The name has no terminator, so this
// length is its only end.
KESTREL_SAME_FIELD(FileNotifyInformation, FILE_NOTIFY_INFORMATION, FileNameLength);
KESTREL_SAME_FIELD(FileNotifyInformation, FILE_NOTIFY_INFORMATION, FileName);
static_assert(sizeof(char16_t) == sizeof(WCHAR));

// CRITICAL_SECTION lives inside CriticalSection's storage.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(CriticalSection));
// Unequal values are allowed here, since larger or more strictly aligned storage still holds the
// system's object.
static_assert(alignof(CRITICAL_SECTION) <= alignof(CriticalSection));

// The handle and the parameters of the entry points whose pointers are cast: the
// completion routine takes (DWORD, DWORD, OVERLAPPED*); NtFsControlFile takes ULONGs.
static_assert(sizeof(Handle) == sizeof(HANDLE));
// DWORD is an unsigned long and uint32_t usually an unsigned int: distinct types even at equal
// size, hence the casts. On 32-bit Windows a stdcall function removes its own arguments from the
// stack, so a size mismatch would corrupt it.
static_assert(sizeof(uint32_t) == sizeof(DWORD) && sizeof(uint32_t) == sizeof(ULONG));

#undef KESTREL_SAME_FIELD

}  // namespace
}  // namespace kestrel::os
