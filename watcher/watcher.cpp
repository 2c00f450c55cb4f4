// Construction, thread start and destruction of a Watcher.
#include "watcher/watcher.h"

#include <string_view>

#include "defrag/volume.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace kestrel {

namespace {

constexpr uint32_t kWatchedHashSize = 101;

// The source module named in the handle traces.
constexpr std::string_view ModuleName(std::string_view file) {
  const size_t slash = file.find_last_of("/\\");
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}
constexpr std::string_view kModule = ModuleName(__FILE__);

int32_t HandleValue(os::Handle handle) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(handle));
}

// An environment variable that exists and fits a 1024-byte buffer, or empty.
std::string Environment(const char* name) {
  char buffer[1024];
  const uint32_t length = os::GetEnvironmentVariableA(name, buffer, sizeof buffer);
  if (length < 1 || length > 1023) return {};
  return std::string(buffer, length);
}

struct NoHandle {
  const char* text = "No handle";
};

}  // namespace

Watcher::Watcher(const std::string& drivePathArgument, const std::string& diskInstanceNameArgument)
    : diskInstanceName(diskInstanceNameArgument),
      drivePath(drivePathArgument),
      idleEvent(true, true, diskInstanceName.c_str()) {
  try {
    // A new event starts signalled (idle until the monitor has measured). One that exists
    // already, made by another Watcher of the same disk, keeps the state that Watcher's
    // monitor measured: setting it here would send the other worker to a busy disk.

    os::UpperCaseInPlace(drivePath);
    if (drivePath.find(":\\", 1) == std::string::npos) drivePath += ":\\";

    overlapped = os::Overlapped{};
    overlapped.hEvent = changeEvent.handle();

    dirHandle =
        os::CreateFileA(drivePath.c_str(), os::kFileListDirectory, os::kFileShareAll,
                        os::kOpenExisting, os::kFileFlagBackupSemantics | os::kFileFlagOverlapped);
    if (dirHandle == os::InvalidHandle()) throw NoHandle{};
    DebugTrace("Got Volume %s handle=%d, at %s, %d\n", drivePath, HandleValue(dirHandle), kModule,
               __LINE__);

    // The system drive's registry hives are open all the time and change constantly;
    // moving them gains nothing.
    systemDrive = Environment("SystemDrive");
    systemRoot = Environment("SystemRoot");
    os::UpperCaseInPlace(systemDrive);
    isSystemDrive = !systemDrive.empty() && systemDrive[0] == drivePath[0];
    if (isSystemDrive) {
      StdoutTrace("SystemDrive = %s\n", systemDrive);
      StdoutTrace("SystemRoot = %s\n", systemRoot);
      excludeNames.push_back("NTUSER.DAT");
      if (!systemRoot.empty()) {
        std::string config = systemRoot;
        os::UpperCaseInPlace(config);
        excludeNames.push_back(config + "\\SYSTEM32\\CONFIG");
      }
    }

    // The temporary directory is excluded only on its own drive.
    std::string temp = Environment("temp");
    if (!temp.empty()) {
      os::UpperCaseInPlace(temp);
      if (temp[0] == drivePath[0]) excludeNames.push_back(temp);
    }
    excludeNames.push_back("RECYCLE");
    excludeNames.push_back("FFASTUN");
    excludeNames.push_back("PAGEFILE.SYS");

    pendingFiles.InitHashTable(kWatchedHashSize);
    StdoutTrace("Watching drive path = %s\n", drivePath);
  } catch (...) {
    DebugTrace("Caught exception in Watcher::Watcher");
  }
}

Watcher::~Watcher() {
  stopEvent.Set();
  for (os::Handle thread : {workerThread, idleMonitorThread, driveValuesThread, listenerThread})
    if (thread) os::WaitForSingleObject(thread, os::kInfinite);
  for (os::Handle thread : {driveValuesThread, idleMonitorThread, workerThread, listenerThread})
    if (thread) os::CloseHandle(thread);
  if (dirHandle != os::InvalidHandle()) {
    DebugTrace("Rleased vol handle=%d, at %s, %d\n", HandleValue(dirHandle), kModule, __LINE__);
    os::CloseHandle(dirHandle);
  }
  delete volume;
}

void Watcher::StartThreads() {
  listenerThread = os::BeginThreadEx(ChangeNotifyProc, this);
  workerThread = os::BeginThreadEx(DefragProc, this);
  idleMonitorThread = os::BeginThreadEx(PerfDiskProc, this);
  driveValuesThread = os::BeginThreadEx(GetDriveValuesProc, this);
  os::SetThreadPriority(workerThread, os::kThreadPriorityIdle);
}

int64_t Watcher::GetTotalClusters() { return totalClusters.load(std::memory_order_relaxed); }

}  // namespace kestrel
