// File-system control calls: the records they exchange and the NtFsControlFile entry point,
// which callers resolve by name from "ntdll.dll" at run time (see modules.h).
#pragma once

#include "platform/types.h"

namespace kestrel::os {

constexpr uint32_t kFsctlGetNtfsVolumeData = 0x90064;
constexpr uint32_t kFsctlGetVolumeBitmap = 0x9006F;
constexpr uint32_t kFsctlGetRetrievalPointers = 0x90073;
constexpr uint32_t kFsctlMoveFile = 0x90074;

struct IoStatusBlock {
  union {
    NtStatus Status;
    void* Pointer;
  };
  uintptr_t Information;
};

// NTFS_VOLUME_DATA_BUFFER.
struct NtfsVolumeData {
  int64_t VolumeSerialNumber;
  int64_t NumberSectors;
  int64_t TotalClusters;
  int64_t FreeClusters;
  int64_t TotalReserved;
  uint32_t BytesPerSector;
  uint32_t BytesPerCluster;
  uint32_t BytesPerFileRecordSegment;
  uint32_t ClustersPerFileRecordSegment;
  int64_t MftValidDataLength;
  int64_t MftStartLcn;
  int64_t Mft2StartLcn;
  int64_t MftZoneStart;
  int64_t MftZoneEnd;
};
static_assert(sizeof(NtfsVolumeData) == 96);
static_assert(offsetof(NtfsVolumeData, MftZoneStart) == 80);

// STARTING_VCN_INPUT_BUFFER and STARTING_LCN_INPUT_BUFFER.
struct StartingVcnInput {
  int64_t StartingVcn;
};
struct StartingLcnInput {
  int64_t StartingLcn;
};

// RETRIEVAL_POINTERS_BUFFER: a 16-byte header followed by ExtentCount extents.
struct RetrievalExtent {
  int64_t NextVcn;
  int64_t Lcn;  // -1: a run without clusters (sparse hole or compressed-away clusters)
};
struct RetrievalPointersBuffer {
  uint32_t ExtentCount;
  alignas(8) int64_t StartingVcn;
  RetrievalExtent Extents[1];
};
static_assert(offsetof(RetrievalPointersBuffer, StartingVcn) == 8);
static_assert(offsetof(RetrievalPointersBuffer, Extents) == 16);
constexpr size_t kRetrievalHeaderSize = 16;

// VOLUME_BITMAP_BUFFER: bits least significant first, 1 = in use.
struct VolumeBitmapBuffer {
  int64_t StartingLcn;
  int64_t BitmapSize;
  uint8_t Buffer[1];
};
static_assert(offsetof(VolumeBitmapBuffer, Buffer) == 16);
constexpr size_t kBitmapHeaderSize = 16;

// MOVE_FILE_DATA: 32 bytes on both Windows targets.
struct MoveFileData {
  Handle FileHandle;
  alignas(8) int64_t StartingVcn;
  int64_t StartingLcn;
  uint32_t ClusterCount;
};
static_assert(sizeof(MoveFileData) == 32);
static_assert(offsetof(MoveFileData, StartingVcn) == 8);
static_assert(offsetof(MoveFileData, ClusterCount) == 24);

using NtFsControlFileFn = NtStatus(KESTREL_WINAPI*)(Handle file, Handle event, void* apcRoutine,
                                                    void* apcContext, IoStatusBlock* ioStatus,
                                                    uint32_t fsControlCode, void* input,
                                                    uint32_t inputLength, void* output,
                                                    uint32_t outputLength);

}  // namespace kestrel::os
