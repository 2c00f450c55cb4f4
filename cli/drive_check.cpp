/*
 * Runs a series of checks on a drive letter and stops at the first that fails, so that a later
 * check can rely on the earlier ones. The drive type and the file system's name are asked of the
 * root path; after that the volume is opened by its device path and asked for its NTFS data. The
 * outcome travels in one DriveCheck, and DescribeProblem turns it into a sentence, using the file
 * system's name or the status that the failing check left there.
 */
#include "cli/drive_check.h"

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/modules.h"
#include "platform/version.h"

namespace kestrel::cli {
namespace {

// Asks the opened volume for its NTFS data, once: a volume that does not answer is not
// waited for.
os::NtStatus QueryNtfsData(os::Handle volume, os::NtfsVolumeData& data) {
  // The function is looked up while the program runs, so a system without it yields
  // kStatusNotSupported here instead of a program that cannot start.
  os::Handle ntdll = os::GetModuleHandleA("ntdll.dll");
  auto control = reinterpret_cast<os::NtFsControlFileFn>(
      ntdll ? os::GetProcAddress(ntdll, "NtFsControlFile") : nullptr);
  if (control == nullptr) return os::kStatusNotSupported;
  os::IoStatusBlock io{};
  return control(volume, nullptr, nullptr, nullptr, &io, os::kFsctlGetNtfsVolumeData, nullptr, 0,
                 &data, sizeof data);
}

}  // namespace

DriveCheck CheckDrive(char letter) {
  DriveCheck check;
  const std::string root = std::string(1, letter) + ":\\";
  const uint32_t type = os::GetDriveTypeA(root.c_str());
  if (type == os::kDriveNoRootDir) {
    check.problem = DriveProblem::NoSuchDrive;
    return check;
  }
  // The drive types left over, an unknown one included, end here before the volume is asked for
  // anything.
  if (type != os::kDriveFixed && type != os::kDriveRemovable) {
    check.problem = DriveProblem::NotLocal;
    return check;
  }
  char fileSystem[32] = {};
  if (!os::GetVolumeInformationA(root.c_str(), fileSystem, sizeof fileSystem)) {
    check.problem = os::GetLastError() == os::kErrorNotReady ? DriveProblem::NotReady
                                                             : DriveProblem::NoSuchDrive;
    return check;
  }
  check.fileSystem = fileSystem;
  if (check.fileSystem != "NTFS") {
    check.problem = DriveProblem::NotNtfs;
    return check;
  }
  // For D this is \\.\D: without a backslash at the end; with one, the path would name the root
  // folder instead of the volume.
  const std::string device = "\\\\.\\" + std::string(1, letter) + ":";
  os::Handle volume =
      os::CreateFileA(device.c_str(), os::kGenericRead, os::kFileShareAll, os::kOpenExisting, 0);
  if (!os::IsValid(volume)) {
    // The error is read before other calls, since they could overwrite it.
    const uint32_t error = os::GetLastError();
    check.problem = error == os::kErrorAccessDenied ? DriveProblem::NoRights
                    : error == os::kErrorNotReady   ? DriveProblem::NotReady
                                                    : DriveProblem::NoSuchDrive;
    return check;
  }
  check.status = QueryNtfsData(volume, check.ntfsData);
  os::CloseHandle(volume);
  if (check.status != os::kStatusSuccess) check.problem = DriveProblem::NotServed;
  return check;
}

std::string DescribeProblem(const DriveCheck& check, char letter) {
  const std::string drive = std::string(1, letter) + ":";
  switch (check.problem) {
    case DriveProblem::None:
      return {};
    case DriveProblem::NoSuchDrive:
      return "there is no drive " + drive;
    case DriveProblem::NotLocal:
      return drive + " is not a local hard disk or removable drive";
    case DriveProblem::NotReady:
      return "drive " + drive + " is not ready (no medium in it?)";
    case DriveProblem::NotNtfs:
      return drive + " holds a " + check.fileSystem +
             " file system; files can be analysed and moved only on NTFS";
    case DriveProblem::NoRights:
      // From Vista on, an administrator's console runs without full rights until it is elevated,
      // so logging on as one is not enough there and the advice differs.
      return os::IsVistaOrLater()
                 ? "administrator rights are needed to open " + drive +
                       " for the layout calls: open the console with \"Run as administrator\" "
                       "(right-click Command Prompt) and run the command again"
                 : "administrator rights are needed to open " + drive +
                       " for the layout calls: log on as an administrator";
    case DriveProblem::NotServed:
      // The cast makes the status unsigned for %08x, so that a failure, negative as a signed
      // number, shows as eight hex digits.
      return Format(
          "the file system of %s does not answer the layout calls (status 0x%08x), so "
          "nothing can be analysed or moved there",
          drive.c_str(), static_cast<uint32_t>(check.status));
  }
  return {};
}

}  // namespace kestrel::cli
