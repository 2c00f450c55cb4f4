// Files, directories and volume devices opened by path.
#pragma once

#include "platform/types.h"

namespace kestrel::os {

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileListDirectory = 0x1;
constexpr uint32_t kFileShareRead = 0x1;
constexpr uint32_t kFileShareWrite = 0x2;
constexpr uint32_t kFileShareDelete = 0x4;
constexpr uint32_t kFileShareAll = kFileShareRead | kFileShareWrite | kFileShareDelete;
constexpr uint32_t kCreateAlways = 2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kFileFlagBackupSemantics = 0x02000000u;
constexpr uint32_t kFileFlagOverlapped = 0x40000000u;

// CreateFileA with no security attributes and no template. InvalidHandle() on
// failure, with the reason in GetLastError().
Handle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes);

// CloseHandle for any handle of this layer (files, devices, kernel objects, threads).
bool CloseHandle(Handle handle);

// File attributes as searches report them.
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeSparseFile = 0x200;
constexpr uint32_t kFileAttributeReparsePoint = 0x400;
constexpr uint32_t kFileAttributeCompressed = 0x800;

// The part of WIN32_FIND_DATAA the program reads.
struct FindData {
  uint32_t fileAttributes = 0;
  uint32_t fileSizeHigh = 0;
  uint32_t fileSizeLow = 0;
  char fileName[260] = {};  // the entry's own name, without its folder
  // When the entry was made and last written, in 100-nanosecond units since 1601.
  uint64_t creationTime = 0;
  uint64_t lastWriteTime = 0;
};

// FindFirstFileA / FindNextFileA / FindClose. The last component of the path may hold the
// wildcards * and ?, which match every entry of the folder whose name fits (a folder other
// than a root also lists "." and ".."). FindFirstFileA gives InvalidHandle() when nothing
// matches; FindNextFileA false with kErrorNoMoreFiles after the last entry.
Handle FindFirstFileA(const char* path, FindData* data);
bool FindNextFileA(Handle find, FindData* data);
bool FindClose(Handle find);

// GetFullPathNameA without the file-part pointer: `path` made full from the current
// directory, with "." and ".." resolved. The length copied (without the terminator), the
// size needed (with it) when the buffer is too small, 0 on failure.
uint32_t GetFullPathNameA(const char* path, uint32_t bufferSize, char* buffer);

// GetVolumeInformationA for a root directory such as "C:\", asking only for the name of
// the volume's file system ("NTFS", "FAT32", ...), zero-terminated in `fileSystemName`.
// False, with the reason in GetLastError(), when the volume cannot be asked.
bool GetVolumeInformationA(const char* rootPath, char* fileSystemName, uint32_t fileSystemNameSize);

}  // namespace kestrel::os
