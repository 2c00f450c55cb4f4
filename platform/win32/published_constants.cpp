// The platform's constants are the system's published values. Nothing here runs; a
// mismatch stops the build.
#include "platform/dirchanges.h"
#include "platform/files.h"
#include "platform/fsctl.h"
#include "platform/threads.h"
#include "platform/types.h"

// The NTSTATUS values come from ntstatus.h, which clashes with the few that winnt.h
// defines unless those are held back while windows.h is read.
#define WIN32_NO_STATUS
#include "platform/win32/windows_api.h"
#undef WIN32_NO_STATUS
#include <winioctl.h>
#include <winternl.h>
// After winternl.h, which declares NTSTATUS.
#include <ntstatus.h>

namespace kestrel::os {
namespace {

// Control codes.
static_assert(kFsctlGetNtfsVolumeData == FSCTL_GET_NTFS_VOLUME_DATA);
// A control code packs device type, access, function and transfer method into one number, so a
// wrong digit could name another request.
static_assert(kFsctlGetVolumeBitmap == FSCTL_GET_VOLUME_BITMAP);
static_assert(kFsctlGetRetrievalPointers == FSCTL_GET_RETRIEVAL_POINTERS);
static_assert(kFsctlMoveFile == FSCTL_MOVE_FILE);

// Status values.
static_assert(kStatusSuccess == STATUS_SUCCESS);
// Positive (259), so a test for status >= 0 counts a pending request as success.
static_assert(kStatusPending == STATUS_PENDING);
// The cast in types.h makes this -2147483643, a negative number, matching the signed NTSTATUS. It
// is a warning: part of the data was delivered.
static_assert(kStatusBufferOverflow == STATUS_BUFFER_OVERFLOW);
static_assert(kStatusInvalidParameter == STATUS_INVALID_PARAMETER);
static_assert(kStatusInvalidDeviceRequest == STATUS_INVALID_DEVICE_REQUEST);
static_assert(kStatusEndOfFile == STATUS_END_OF_FILE);
static_assert(kStatusAlreadyCommitted == STATUS_ALREADY_COMMITTED);
// Unlike the overflow warning above, this is an error.
static_assert(kStatusBufferTooSmall == STATUS_BUFFER_TOO_SMALL);
static_assert(kStatusNotSupported == STATUS_NOT_SUPPORTED);

// Win32 errors.
static_assert(kErrorSuccess == ERROR_SUCCESS);
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(kErrorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kErrorInvalidHandle == ERROR_INVALID_HANDLE);
// Ends a FindNextFileA loop normally, so a wrong value would turn each finished search into a
// failure.
static_assert(kErrorNoMoreFiles == ERROR_NO_MORE_FILES);
static_assert(kErrorNotReady == ERROR_NOT_READY);
static_assert(kErrorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(kErrorInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(kErrorAlreadyExists == ERROR_ALREADY_EXISTS);
static_assert(kErrorTooManyPosts == ERROR_TOO_MANY_POSTS);
// Reports that too many directory changes occurred to be recorded; the directory has to be listed
// again.
static_assert(kErrorNotifyEnumDir == ERROR_NOTIFY_ENUM_DIR);

// Waits.
static_assert(kInfinite == INFINITE);
// The base for an index: a result of kWaitObject0 + 2 names the third object waited for.
static_assert(kWaitObject0 == WAIT_OBJECT_0);
// Also a base: 0x81 means that the second object is a mutex whose owner ended without releasing
// it.
static_assert(kWaitAbandoned == WAIT_ABANDONED);
// Returned only by alertable waits, after a completion routine or other queued call has run.
static_assert(kWaitIoCompletion == WAIT_IO_COMPLETION);
static_assert(kWaitTimeout == WAIT_TIMEOUT);
// The same bits as kInfinite, but this one is a result and the other a time-out argument.
static_assert(kWaitFailed == WAIT_FAILED);

// Opening files and directories.
static_assert(kGenericRead == GENERIC_READ);
static_assert(kGenericWrite == GENERIC_WRITE);
// The access right ReadDirectoryChangesW requires on its directory handle.
static_assert(kFileListDirectory == FILE_LIST_DIRECTORY);
static_assert(kFileShareRead == FILE_SHARE_READ);
static_assert(kFileShareWrite == FILE_SHARE_WRITE);
static_assert(kFileShareDelete == FILE_SHARE_DELETE);
static_assert(kCreateAlways == CREATE_ALWAYS);
static_assert(kOpenExisting == OPEN_EXISTING);
// Without this flag CreateFileA does not open a directory.
static_assert(kFileFlagBackupSemantics == FILE_FLAG_BACKUP_SEMANTICS);
// Must be given when the handle is opened for ReadDirectoryChangesW to work asynchronously.
static_assert(kFileFlagOverlapped == FILE_FLAG_OVERLAPPED);
static_assert(kFileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(kFileAttributeSparseFile == FILE_ATTRIBUTE_SPARSE_FILE);
static_assert(kFileAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(kFileAttributeCompressed == FILE_ATTRIBUTE_COMPRESSED);

// Directory changes.
static_assert(kFileNotifyChangeFileName == FILE_NOTIFY_CHANGE_FILE_NAME);
static_assert(kFileNotifyChangeDirName == FILE_NOTIFY_CHANGE_DIR_NAME);
static_assert(kFileNotifyChangeAttributes == FILE_NOTIFY_CHANGE_ATTRIBUTES);
static_assert(kFileNotifyChangeSize == FILE_NOTIFY_CHANGE_SIZE);
static_assert(kFileNotifyChangeLastWrite == FILE_NOTIFY_CHANGE_LAST_WRITE);
static_assert(kFileActionAdded == FILE_ACTION_ADDED);
static_assert(kFileActionRemoved == FILE_ACTION_REMOVED);
static_assert(kFileActionModified == FILE_ACTION_MODIFIED);
// A rename within the directory arrives as two records, the old name and then the new one.
static_assert(kFileActionRenamedOldName == FILE_ACTION_RENAMED_OLD_NAME);
static_assert(kFileActionRenamedNewName == FILE_ACTION_RENAMED_NEW_NAME);

// Thread priorities.
static_assert(kThreadPriorityIdle == THREAD_PRIORITY_IDLE);
static_assert(kThreadPriorityNormal == THREAD_PRIORITY_NORMAL);

}  // namespace
}  // namespace kestrel::os
