// Watches a drive that points at a scratch folder (E:\ unless a root is given) through the
// real Win32 calls: files written at its root reach incomingFiles through the
// directory-change read, GetFileListAndExit hands them back, and every thread ends.
//
// Three rounds. In the first only the listener runs, so that nothing takes the records out
// of incomingFiles before they are looked at. In the second a burst of files is written
// back to back, more than the change buffer keeps between two reads: every one must be
// queued, by the reads or by the walk after a lost batch. In the third all four threads
// run, the worker merges the records into its own queue (they are still settling, so
// nothing is moved), and GetFileListAndExit hands them back from there. Prints what it
// found; exits with 1 when an expectation fails.
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/trace.h"
#include "platform/types.h"
#include "tools/smoke/expectations.h"
#include "watcher/watcher.h"

namespace {

using kestrel::StdoutTrace;
namespace os = kestrel::os;

using kestrel::smoke::Expect;

// Names of both parities of length ("listener-1.txt", "listener-22.txt", ...): Wine does
// not pad the change records, so behind an odd-length name the next record starts off the
// DWORD boundary, as the listener must be able to read.
std::vector<std::string> WriteFiles(const std::string& root, const char* prefix, int count) {
  std::vector<std::string> paths;
  for (int i = 1; i <= count; ++i) {
    const std::string path =
        root + prefix + std::string(static_cast<size_t>(i), static_cast<char>('0' + i)) + ".txt";
    // The C library's streams: the C++ file streams would import a run-time function
    // that Windows 2000's msvcrt.dll lacks.
    const std::string content(1000 * static_cast<size_t>(i), 'k');
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool written =
        file != nullptr && std::fwrite(content.data(), 1, content.size(), file) == content.size();
    if (file != nullptr) written = std::fclose(file) == 0 && written;
    Expect(written, "wrote " + path);
    paths.push_back(path);
  }
  return paths;
}

std::set<std::string> Incoming(kestrel::Watcher& watcher) {
  std::set<std::string> paths;
  kestrel::LockGuard lock(watcher.listLock);
  for (const kestrel::FileRecord& record : watcher.incomingFiles) paths.insert(record.path);
  return paths;
}

bool ContainsAll(const std::set<std::string>& found, const std::vector<std::string>& wanted) {
  for (const std::string& path : wanted)
    if (!found.count(path)) return false;
  return true;
}

std::set<std::string> Paths(const std::list<kestrel::FileRecord>& records) {
  std::set<std::string> paths;
  for (const kestrel::FileRecord& record : records) paths.insert(record.path);
  return paths;
}

bool EndedWithOne(os::Handle thread, uint32_t waitMs) {
  if (thread == nullptr || os::WaitForSingleObject(thread, waitMs) != os::kWaitObject0)
    return false;
  uint32_t code = 0;
  return os::GetExitCodeThread(thread, &code) && code == 1;
}

void RemoveFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) std::remove(path.c_str());
}

void ListenerOnly(const std::string& root) {
  StdoutTrace("watcher-smoke: listener only, on %s\n", root);
  auto watcher = std::make_unique<kestrel::Watcher>(root, "");
  Expect(watcher->dirHandle != os::InvalidHandle(), "root directory opened for change reads");
  watcher->listenerThread = os::BeginThreadEx(kestrel::Watcher::ChangeNotifyProc, watcher.get());
  // Changes are reported from the first read on; give the listener time to issue it.
  os::Sleep(500);
  const std::vector<std::string> written = WriteFiles(watcher->drivePath, "listener-", 3);

  std::set<std::string> incoming;
  for (int waited = 0; waited < 10000 && !ContainsAll(incoming, written); waited += 100) {
    os::Sleep(100);
    incoming = Incoming(*watcher);
  }
  for (const std::string& path : incoming) StdoutTrace("  incoming: %s\n", path);
  Expect(ContainsAll(incoming, written), "every written file reached incomingFiles");

  std::list<kestrel::FileRecord> handedBack;
  watcher->GetFileListAndExit(handedBack);
  for (const std::string& path : Paths(handedBack)) StdoutTrace("  handed back: %s\n", path);
  Expect(ContainsAll(Paths(handedBack), written), "GetFileListAndExit handed every file back");
  Expect(EndedWithOne(watcher->listenerThread, 0), "the listener ended with exit code 1");
  watcher.reset();
  RemoveFiles(written);
}

void Burst(const std::string& root) {
  constexpr int kFiles = 3000;
  StdoutTrace("watcher-smoke: a burst of %d files, listener only, on %s\n", kFiles, root);
  auto watcher = std::make_unique<kestrel::Watcher>(root, "");
  watcher->listenerThread = os::BeginThreadEx(kestrel::Watcher::ChangeNotifyProc, watcher.get());
  os::Sleep(500);
  std::vector<std::string> written;
  bool allWritten = true;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "burst-%05d.dat", i);
    written.push_back(watcher->drivePath + name);
    std::FILE* file = std::fopen(written.back().c_str(), "wb");
    allWritten = file != nullptr && std::fputc('b', file) != EOF && allWritten;
    if (file != nullptr) allWritten = std::fclose(file) == 0 && allWritten;
  }
  Expect(allWritten, "wrote the burst");
  std::set<std::string> incoming;
  for (int waited = 0; waited < 20000 && !ContainsAll(incoming, written); waited += 100) {
    os::Sleep(100);
    incoming = Incoming(*watcher);
  }
  size_t found = 0;
  for (const std::string& path : written) found += incoming.count(path);
  watcher->stopEvent.Set();
  Expect(EndedWithOne(watcher->listenerThread, 10000), "the listener ended with exit code 1");
  const kestrel::Watcher::LostChangeFigures& lost = watcher->lostChanges;
  StdoutTrace("  queued %d of %d; batches lost %d, walks %d (%d entries in %d folders)\n",
              static_cast<int>(found), kFiles, lost.lostBatches, lost.walks,
              static_cast<int>(lost.entriesRead), lost.foldersListed);
  Expect(found == written.size(), "every file of the burst was queued");
  watcher.reset();
  RemoveFiles(written);
}

void AllThreads(const std::string& root) {
  StdoutTrace("watcher-smoke: all four threads, on %s\n", root);
  auto watcher = std::make_unique<kestrel::Watcher>(root, "");
  watcher->StartThreads();
  Expect(os::GetThreadPriority(watcher->workerThread) == os::kThreadPriorityIdle,
         "the worker runs at idle priority");
  os::Sleep(500);
  const std::vector<std::string> written = WriteFiles(watcher->drivePath, "worker-", 2);
  // Time for the listener to queue them and for the worker to merge them.
  os::Sleep(3000);

  StdoutTrace("  stopping (the worker finishes binding its volume first)\n");
  const uint32_t started = os::GetTickCount();
  std::list<kestrel::FileRecord> handedBack;
  watcher->GetFileListAndExit(handedBack);
  StdoutTrace("  GetFileListAndExit returned after %u ms\n", os::GetTickCount() - started);
  for (const std::string& path : Paths(handedBack)) StdoutTrace("  handed back: %s\n", path);
  Expect(ContainsAll(Paths(handedBack), written), "GetFileListAndExit handed every file back");
  Expect(EndedWithOne(watcher->workerThread, 0), "the worker ended with exit code 1");
  Expect(EndedWithOne(watcher->listenerThread, 0), "the listener ended with exit code 1");
  Expect(EndedWithOne(watcher->idleMonitorThread, 5000), "the idle monitor ended with exit code 1");
  Expect(EndedWithOne(watcher->driveValuesThread, 5000),
         "the drive-values thread ended with exit code 1");
  watcher.reset();
  RemoveFiles(written);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "E:\\";
  ListenerOnly(root);
  Burst(root);
  AllThreads(root);
  return kestrel::smoke::Verdict("watcher-smoke");
}
