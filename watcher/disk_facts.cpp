// The seek-penalty question, the Windows version and the WOW64 switches, each looked up or
// asked so that the program still loads and behaves as before on Windows 2000 and XP.
#include "watcher/disk_facts.h"

#include <cstring>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/storage.h"
#include "platform/version.h"

namespace kestrel {

bool IsOnSolidStateDisk(const std::string& driveRoot) {
  if (driveRoot.empty()) return false;
  // The property needs no data access: a handle anyone may open serves.
  const std::string device = std::string("\\\\.\\") + driveRoot[0] + ":";
  const os::Handle volume =
      os::CreateFileA(device.c_str(), 0, os::kFileShareAll, os::kOpenExisting, 0);
  if (!os::IsValid(volume)) return false;
  os::StoragePropertyQuery query{};
  query.PropertyId = os::kStorageDeviceSeekPenaltyProperty;
  query.QueryType = os::kPropertyStandardQuery;
  os::DeviceSeekPenaltyDescriptor answer{};
  uint32_t returned = 0;
  const bool answered = os::DeviceIoControl(volume, os::kIoctlStorageQueryProperty, &query,
                                            sizeof(query), &answer, sizeof(answer), &returned);
  os::CloseHandle(volume);
  return answered && returned >= sizeof(answer) && answer.IncursSeekPenalty == 0;
}

bool SystemHasShadowCopies() { return os::IsVistaOrLater(); }

std::string VolumeGuidName(const std::string& driveRoot) {
  char name[64] = {};
  if (!os::GetVolumeNameForVolumeMountPointA(driveRoot.c_str(), name, sizeof(name))) return {};
  return name;
}

FileSystemRedirectionOff::FileSystemRedirectionOff() {
  const os::Handle kernel32 = os::GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return;
  const auto isWow64 =
      reinterpret_cast<os::IsWow64ProcessFn>(os::GetProcAddress(kernel32, "IsWow64Process"));
  const auto disable = reinterpret_cast<os::Wow64DisableWow64FsRedirectionFn>(
      os::GetProcAddress(kernel32, "Wow64DisableWow64FsRedirection"));
  int wow64 = 0;
  if (isWow64 == nullptr || disable == nullptr) return;             // 2000, XP: no such redirection
  if (!isWow64(os::GetCurrentProcess(), &wow64) || !wow64) return;  // a 64-bit program
  active_ = disable(&oldValue_) != 0;
}

FileSystemRedirectionOff::~FileSystemRedirectionOff() {
  if (!active_) return;
  const auto revert = reinterpret_cast<os::Wow64RevertWow64FsRedirectionFn>(
      os::GetProcAddress(os::GetModuleHandleA("kernel32.dll"), "Wow64RevertWow64FsRedirection"));
  if (revert) revert(oldValue_);
}

}  // namespace kestrel
