// Files, directories and volume devices.
#include "platform/files.h"

#include <cstring>

#include "platform/win32/windows_api.h"

namespace kestrel::os {

// Wraps the Win32 file calls and converts directory-search results into FindData. A search starts
// with FindFirstFileA, continues with FindNextFileA on the same handle and ends with FindClose,
// not CloseHandle. Failed opens and searches return the invalid handle value rather than null.
Handle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes) {
  return ::CreateFileA(path, desiredAccess, shareMode, nullptr, creationDisposition,
                       flagsAndAttributes, nullptr);
}

bool CloseHandle(Handle handle) { return ::CloseHandle(handle) != FALSE; }

namespace {

uint64_t FileTimeValue(const FILETIME& time) {
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
  // give 4294967301.
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void Copy(const WIN32_FIND_DATAA& found, FindData* data) {
  if (data == nullptr) return;
  data->fileAttributes = found.dwFileAttributes;
  data->fileSizeHigh = found.nFileSizeHigh;
  data->fileSizeLow = found.nFileSizeLow;
  static_assert(sizeof data->fileName == sizeof found.cFileName);
  std::memcpy(data->fileName, found.cFileName, sizeof data->fileName);
  // Keeps the name terminated even if all its bytes were filled.
  data->fileName[sizeof data->fileName - 1] = 0;
  data->creationTime = FileTimeValue(found.ftCreationTime);
  data->lastWriteTime = FileTimeValue(found.ftLastWriteTime);
}

}  // namespace

Handle FindFirstFileA(const char* path, FindData* data) {
  WIN32_FIND_DATAA found{};
  HANDLE find = ::FindFirstFileA(path, &found);
  // After a failed search the caller's record stays as it was.
  if (find != INVALID_HANDLE_VALUE) Copy(found, data);
  return find;
}

bool FindNextFileA(Handle find, FindData* data) {
  WIN32_FIND_DATAA found{};
  // False covers both the end and an error; kErrorNoMoreFiles as the last error marks the normal
  // end.
  if (::FindNextFileA(find, &found) == FALSE) return false;
  Copy(found, data);
  return true;
}

bool FindClose(Handle find) { return ::FindClose(find) != FALSE; }

uint32_t GetFullPathNameA(const char* path, uint32_t bufferSize, char* buffer) {
  // Success returns the length without the terminator; a buffer too small returns the size needed
  // with it.
  return ::GetFullPathNameA(path, bufferSize, buffer, nullptr);
}

bool GetVolumeInformationA(const char* rootPath, char* fileSystemName,
                           uint32_t fileSystemNameSize) {
  return ::GetVolumeInformationA(rootPath, nullptr, 0, nullptr, nullptr, nullptr, fileSystemName,
                                 fileSystemNameSize) != FALSE;
}

}  // namespace kestrel::os
