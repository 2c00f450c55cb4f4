// Binding a Volume to a drive, opening files for queries, and the one entry point through
// which every file-system control call goes.
#include "defrag/volume.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/trace.h"

namespace kestrel {
namespace {

constexpr int kNtfsDataAttempts = 11;
constexpr uint32_t kNtfsDataRetryMs = 1000;

// Shared by every Volume of the process; each resolution stores the same value.
std::atomic<os::NtFsControlFileFn> ntFsControlFile{nullptr};

os::NtFsControlFileFn ResolveNtFsControlFile() {
  os::Handle ntdll = os::GetModuleHandleA("ntdll.dll");
  auto entry = reinterpret_cast<os::NtFsControlFileFn>(
      ntdll ? os::GetProcAddress(ntdll, "NtFsControlFile") : nullptr);
  ntFsControlFile.store(entry, std::memory_order_relaxed);
  return entry;
}

}  // namespace

Volume::Volume(const std::string& driveRoot) {
  std::memcpy(devicePath, "\\\\.\\A:", 7);
  const int32_t index = BindDrive(driveRoot);
  if (index == 0) return;  // empty root or drive A:, which is never usable
  driveIndex = index;
  bitmapStale = true;
  if (ResolveNtFsControlFile() == nullptr) {
    StdoutTrace("Could not find NtFsControlFile entry point in NTDLL.DLL\n");
    os::ExitProcess(1);
  }
}

Volume::~Volume() { CloseVolume(); }

int32_t Volume::BindDrive(const std::string& path) {
  if (path.empty()) return 0;
  const char drive = path[0];
  if (driveLetter.size() == 1 && driveLetter[0] == drive && os::IsValid(volumeHandle)) {
    // A binding that could not learn the MFT zone of an NTFS volume tries once more, so
    // that a long-lived Volume recovers from a passing failure.
    if (mftZoneUnknown && QueryNtfsData(driveIndex)) {
      mftZoneUnknown = false;
      notNtfs = false;
      SizeBitmapForNtfs();
      bitmapStale = true;
      ReadBitmap();
    }
    return driveIndex;
  }

  CloseVolume();
  driveLetter.assign(1, drive);
  int32_t index;
  if (drive >= 'a' && drive <= 'z') {
    index = drive - 'a';
  } else if (drive >= 'A' && drive <= 'Z') {
    index = drive - 'A';
  } else {
    if (drive == '/')
      StdoutTrace("Usage: %s <drive letter>\n", "Kestrel");
    else
      StdoutTrace("illegal drive: %c\n", drive);
    throw IllegalDriveError(drive);
  }

  OpenVolume(index);  // a failed open leaves the handle closed, which later steps notice
  bool gotNtfsData = QueryNtfsData(index);
  for (int attempt = 1; !gotNtfsData && attempt < kNtfsDataAttempts; ++attempt) {
    os::Sleep(kNtfsDataRetryMs);
    gotNtfsData = QueryNtfsData(index);
  }

  if (gotNtfsData) {
    // A volume rebound onto NTFS keeps its MFT zone reserved again.
    notNtfs = false;
    mftZoneUnknown = false;
    SizeBitmapForNtfs();
  } else {
    notNtfs = true;
    // Only a volume that says it is not NTFS has no MFT zone to keep clear; on any other
    // the failure may pass, and until it does nothing may be moved.
    mftZoneUnknown = !KnownNotNtfs();
    bitmapBufferSize = kBitmapGrowth;
    AllocateBitmap(static_cast<size_t>(kBitmapGrowth + kBlockSlack));
    ntfsData = os::NtfsVolumeData{};
    ntfsData.TotalClusters = int64_t{kBitmapGrowth} * 8;
    ntfsData.MftZoneStart = 0;
    ntfsData.MftZoneEnd = 0;
  }

  bitmapStale = true;
  driveIndex = index;
  ReadBitmap();
  return index;
}

void Volume::SizeBitmapForNtfs() {
  const std::string bitmapFile = driveLetter + ":\\$bitmap";
  os::FindData found;
  os::Handle search = os::FindFirstFileA(bitmapFile.c_str(), &found);
  int64_t size;
  if (os::IsValid(search)) {
    size = int64_t{found.fileSizeLow} + kBitmapSlack;
    os::FindClose(search);
  } else {
    size = ntfsData.TotalClusters / 8 + kBitmapSlack;
  }
  // A bitmap larger than a window is held one window at a time.
  bitmapBufferSize = static_cast<int32_t>(std::min<int64_t>(size, WindowBufferSize()));
  AllocateBitmap(static_cast<size_t>(bitmapBufferSize));
}

bool Volume::KnownNotNtfs() const {
  const std::string root = driveLetter + ":\\";
  char fileSystem[32] = {};
  if (!os::GetVolumeInformationA(root.c_str(), fileSystem, sizeof fileSystem)) return false;
  return std::strcmp(fileSystem, "NTFS") != 0;
}

uint32_t Volume::OpenVolume(int32_t index) {
  const char letter = static_cast<char>('A' + index);
  if (letter != devicePath[4] || !os::IsValid(volumeHandle)) {
    CloseVolume();
    devicePath[4] = letter;
    volumeHandle =
        os::CreateFileA(devicePath, os::kGenericRead, os::kFileShareAll, os::kOpenExisting, 0);
  }
  return os::IsValid(volumeHandle) ? 0 : os::GetLastError();
}

void Volume::CloseVolume() {
  if (os::IsValid(volumeHandle)) os::CloseHandle(volumeHandle);
  volumeHandle = os::InvalidHandle();
}

bool Volume::QueryNtfsData(int32_t index) {
  if (OpenVolume(index) != 0) return false;
  if (ResolveNtFsControlFile() == nullptr) return false;
  // Through a copy: a failed call must not spoil the geometry the Volume runs on.
  os::NtfsVolumeData data{};
  os::IoStatusBlock io{};
  if (Control(volumeHandle, os::kFsctlGetNtfsVolumeData, nullptr, 0, &data, sizeof data, io) !=
      os::kStatusSuccess)
    return false;
  ntfsData = data;
  return true;
}

os::Handle Volume::OpenFileForQuery(const std::string& path) {
  os::Handle file = os::CreateFileA(path.c_str(), 0, os::kFileShareAll, os::kOpenExisting, 0);
  if (!os::IsValid(file)) {
    MapWin32Error(os::GetLastError());
    return os::InvalidHandle();
  }
  return file;
}

int32_t Volume::MapWin32Error(uint32_t code) {
  switch (code) {
    case os::kErrorFileNotFound:
    case os::kErrorPathNotFound:
    case os::kErrorAccessDenied:
      return kFileUnusable;
    case os::kErrorSharingViolation:
      return kFileBusy;
    default:
      break;
  }
  std::string line = Format("%s - error code=%d\n", os::SystemMessage(code), code);
  if (line.size() > 1023) line.resize(1023);
  os::OutputDebugStringA(line.c_str());
  os::WriteStdout(line.c_str());
  // Callers map the same failure again from GetLastError().
  os::SetLastError(code);
  return kFileUnusable;
}

void Volume::LogStatus(os::NtStatus status) {
  switch (status) {
    case os::kStatusSuccess:
      DebugTrace("STATUS_SUCCESS\n");
      break;
    case os::kStatusInvalidParameter:
      DebugTrace("STATUS_INVALID_PARAMETER\n");
      break;
    case os::kStatusInvalidDeviceRequest:
      DebugTrace("STATUS_INVALID_DEVICE_REQUEST\n");
      break;
    case os::kStatusAlreadyCommitted:
      DebugTrace("STATUS_ALREADY_COMMITTED\n");
      break;
    case os::kStatusBufferTooSmall:
      DebugTrace("STATUS_BUFFER_TOO_SMALL\n");
      break;
    default:
      DebugTrace("Error = 0x%08x\n", static_cast<uint32_t>(status));
      break;
  }
}

os::NtStatus Volume::Control(os::Handle handle, uint32_t code, void* input, uint32_t inputLength,
                             void* output, uint32_t outputLength, os::IoStatusBlock& ioStatus) {
  os::NtFsControlFileFn entry = ntFsControlFile.load(std::memory_order_relaxed);
  // A Volume that never completed a binding has not looked the entry point up yet.
  if (entry == nullptr) entry = ResolveNtFsControlFile();
  if (entry == nullptr) return os::kStatusInvalidDeviceRequest;
  return entry(handle, nullptr, nullptr, nullptr, &ioStatus, code, input, inputLength, output,
               outputLength);
}

}  // namespace kestrel
