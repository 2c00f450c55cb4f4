// The Watcher object: its drive path, its built-in exclusions, its kernel objects and
// threads, and what it leaves behind when it is deleted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/threads.h"
#include "tests/watcher/watcher_support.h"

namespace kestrel::testing {
namespace {

using Names = std::vector<std::string>;

// Drives C and D are the ones added before each test, so a Watcher for another letter finds no
// root to open. The tests build their own Watchers, which lets them check the state right after
// construction and after deletion.
class WatcherObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Machine::Reset(11);
    AddDrive('C');
    AddDrive('D');
  }
};

TEST_F(WatcherObjectTest, DriveStringBecomesTheUpperCaseRootAndIsOpened) {
  struct Case {
    const char* given;
    const char* root;
  } const cases[] = {{"c", "C:\\"}, {"C", "C:\\"}, {"d:\\", "D:\\"}, {"C:\\", "C:\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // The cases share one machine, so both outputs are emptied for the comparisons below.
    sim::Machine::Current().standardOutput.clear();
    sim::Machine::Current().debugOutput.clear();
    Watcher watcher(c.given, "");
    EXPECT_EQ(watcher.drivePath, c.root);
    EXPECT_NE(watcher.dirHandle, os::InvalidHandle());
    EXPECT_EQ(Machine().standardOutput, std::string("Watching drive path = ") + c.root + "\n");
    // Searching backwards from position 0 tests for a prefix; the handle value after it is not
    // compared.
    EXPECT_EQ(Machine().debugOutput.rfind(std::string("Got Volume ") + c.root + " handle=", 0), 0u)
        << Machine().debugOutput;
    EXPECT_EQ(watcher.pendingFiles.GetHashTableSize(), 101u);
    // A count of one in the second case for C also shows that the Watcher of the first gave its
    // handle back.
    EXPECT_EQ(Machine().kernel().OpenHandlesOnVolume(c.root[0]), 1u);
  }
  // The loop clears the trace before it builds each Watcher, so this text comes from the
  // destructor of the last one.
  EXPECT_NE(Machine().debugOutput.find("Rleased vol handle="), std::string::npos);
}

// Where they apply, the system names come first in the list, then the temp directory, then the
// three fixed names. The long paths probe a 1024-byte buffer: 3 + 1020 characters and the
// terminator fill it exactly, while 3 + 1021 need 1025 bytes, and the directory is then left out.
TEST_F(WatcherObjectTest, BuiltInExclusions) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> environment;
    const char* drive;
    Names expected;
    // Text printed ahead of the drive path line. It is non-empty just for the case on the system
    // drive, and the isSystemDrive check below relies on that.
    const char* output;
  } const cases[] = {
      {"no temp variable", {}, "C", {"RECYCLE", "FFASTUN", "PAGEFILE.SYS"}, ""},
      {"temp on this drive",
       {{"TEMP", "c:\\Documents and Settings\\me\\Local Settings\\Temp"}},
       "C",
       {"C:\\DOCUMENTS AND SETTINGS\\ME\\LOCAL SETTINGS\\TEMP", "RECYCLE", "FFASTUN",
        "PAGEFILE.SYS"},
       ""},
      {"temp on another drive",
       {{"temp", "C:\\TEMP"}},
       "D",
       {"RECYCLE", "FFASTUN", "PAGEFILE.SYS"},
       ""},
      {"temp that just fits the buffer",
       {{"temp", "c:\\" + std::string(1020, 'x')}},
       "C",
       {"C:\\" + std::string(1020, 'X'), "RECYCLE", "FFASTUN", "PAGEFILE.SYS"},
       ""},
      {"temp too long for the buffer",
       {{"temp", "C:\\" + std::string(1021, 'x')}},
       "C",
       {"RECYCLE", "FFASTUN", "PAGEFILE.SYS"},
       ""},
      {"the system drive",
       {{"temp", "C:\\TEMP"}, {"SystemDrive", "c:"}, {"SystemRoot", "C:\\WinNT"}},
       "C",
       {"NTUSER.DAT", "C:\\WINNT\\SYSTEM32\\CONFIG", "C:\\TEMP", "RECYCLE", "FFASTUN",
        "PAGEFILE.SYS"},
       "SystemDrive = C:\nSystemRoot = C:\\WinNT\n"},
      {"not the system drive",
       {{"SystemDrive", "C:"}, {"SystemRoot", "C:\\WINDOWS"}},
       "D",
       {"RECYCLE", "FFASTUN", "PAGEFILE.SYS"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Variables left over from an earlier case would change the exclusions of the next.
    Machine().environment.clear();
    for (const auto& [name, value] : c.environment) Machine().environment[name] = value;
    Machine().standardOutput.clear();
    Watcher watcher(c.drive, "");
    EXPECT_EQ(ExcludeNames(watcher), c.expected);
    EXPECT_EQ(watcher.isSystemDrive, std::string(c.output) != "");
    EXPECT_EQ(Machine().standardOutput,
              std::string(c.output) + "Watching drive path = " + watcher.drivePath + "\n");
  }
}

TEST_F(WatcherObjectTest, OverlappedComesFirstAndCarriesTheChangeEvent) {
  Watcher watcher("C", "");
  // With equal addresses, a pointer to the overlapped structure can be cast back to the Watcher. A
  // virtual function or a member placed ahead of it would break that.
  EXPECT_EQ(static_cast<void*>(&watcher.overlapped), static_cast<void*>(&watcher));
  EXPECT_EQ(watcher.overlapped.hEvent, watcher.changeEvent.handle());
  EXPECT_EQ(watcher.overlapped.Internal, 0u);
  EXPECT_EQ(watcher.overlapped.Offset, 0u);
}

TEST_F(WatcherObjectTest, InitialStateOfTheMembers) {
  // The constructor starts no threads, so these values hold still while they are checked. The
  // volume and its cluster count stay unset until the worker has run.
  Watcher watcher("C", "");
  EXPECT_EQ(watcher.filesLeft, 0);
  EXPECT_EQ(watcher.fragmentsSaved, 0);
  EXPECT_EQ(watcher.largestFragmentSaved, 0);
  EXPECT_EQ(watcher.freeClusters, 0);
  EXPECT_EQ(watcher.moveEnabled, 1);
  EXPECT_EQ(watcher.workDone, 0);
  EXPECT_EQ(watcher.volume, nullptr);
  EXPECT_EQ(watcher.GetTotalClusters(), 0);
  EXPECT_EQ(watcher.listenerThread, nullptr);
  // The semaphore starts with one count (the worker's first wake-up), the stop event
  // unsignalled, the idle event signalled.
  EXPECT_EQ(TakeSemaphoreCounts(watcher), 1);
  EXPECT_EQ(os::WaitForSingleObject(watcher.stopEvent.handle(), 0), os::kWaitTimeout);
  EXPECT_EQ(os::WaitForSingleObject(watcher.changeEvent.handle(), 0), os::kWaitTimeout);
  EXPECT_EQ(os::WaitForSingleObject(watcher.idleEvent.handle(), 0), os::kWaitObject0);
  // Manual reset: a satisfied wait leaves it signalled.
  EXPECT_EQ(os::WaitForSingleObject(watcher.idleEvent.handle(), 0), os::kWaitObject0);
}

TEST_F(WatcherObjectTest, WatchersOfOneDiskShareTheIdleEventAndASecondKeepsItsState) {
  // The disk name selects the event, not the drive letter: c and d pass the same string and share
  // one, while the last Watcher is also on C but names another disk and gets its own.
  auto c = std::make_unique<Watcher>("C", "4 C: D:");
  EXPECT_EQ(os::WaitForSingleObject(c->idleEvent.handle(), 0), os::kWaitObject0);
  c->idleEvent.Reset();  // the disk was measured busy
  // The second Watcher of the disk opens the same event and leaves it as measured.
  auto d = std::make_unique<Watcher>("D", "4 C: D:");
  EXPECT_EQ(os::WaitForSingleObject(d->idleEvent.handle(), 0), os::kWaitTimeout);
  d->idleEvent.Set();
  EXPECT_EQ(os::WaitForSingleObject(c->idleEvent.handle(), 0), os::kWaitObject0);
  d->idleEvent.Reset();
  EXPECT_EQ(os::WaitForSingleObject(c->idleEvent.handle(), 0), os::kWaitTimeout);
  // Another disk has an event of its own.
  Watcher other("C", "5 E:");
  EXPECT_EQ(os::WaitForSingleObject(other.idleEvent.handle(), 0), os::kWaitObject0);
  EXPECT_EQ(os::WaitForSingleObject(d->idleEvent.handle(), 0), os::kWaitTimeout);
}

TEST_F(WatcherObjectTest, ThreadsStartWithTheWorkerAtIdlePriorityAndEndAtDeletion) {
  auto watcher = std::make_unique<Watcher>("C", "");
  watcher->StartThreads();
  ASSERT_NE(watcher->listenerThread, nullptr);
  ASSERT_NE(watcher->workerThread, nullptr);
  ASSERT_NE(watcher->idleMonitorThread, nullptr);
  ASSERT_NE(watcher->driveValuesThread, nullptr);
  EXPECT_EQ(os::GetThreadPriority(watcher->workerThread), os::kThreadPriorityIdle);
  EXPECT_EQ(os::GetThreadPriority(watcher->listenerThread), os::kThreadPriorityNormal);
  EXPECT_EQ(os::GetThreadPriority(watcher->idleMonitorThread), os::kThreadPriorityNormal);
  EXPECT_EQ(os::GetThreadPriority(watcher->driveValuesThread), os::kThreadPriorityNormal);
  // This is simulated time, enough for the worker to bind its volume and for the idle monitor to
  // return, which leaves three of the four threads.
  os::Sleep(60000);
  EXPECT_EQ(sim::LiveThreadCount(), 3u) << "the idle monitor ends at once without a disk name";
  // The worker binds its volume when it starts.
  EXPECT_EQ(watcher->GetTotalClusters(), 8192);
  // The constructor's root handle accounts for one. The rest were opened once the threads ran, and
  // deletion must close them too.
  EXPECT_GT(Machine().kernel().OpenHandlesOnVolume('C'), 1u);

  // Everything held on the drive goes with the Watcher, so the drive can be unplugged.
  watcher.reset();
  EXPECT_EQ(sim::LiveThreadCount(), 0u);
  EXPECT_EQ(Machine().kernel().OpenHandlesOnVolume('C'), 0u);
}

TEST_F(WatcherObjectTest, RootThatCannotBeOpened) {
  // This directory would be excluded on drive Q if the constructor got that far. The empty list
  // below shows that the failed open ends the set-up first.
  Machine().environment["temp"] = "Q:\\TEMP";
  auto watcher = std::make_unique<Watcher>("Q", "");
  EXPECT_EQ(watcher->dirHandle, os::InvalidHandle());
  EXPECT_EQ(watcher->drivePath, "Q:\\");
  EXPECT_EQ(Machine().debugOutput, "Caught exception in Watcher::Watcher");
  EXPECT_EQ(Machine().standardOutput, "");
  EXPECT_TRUE(ExcludeNames(*watcher).empty());
  // The size is 17 and not 101 because the failed open also skips the sizing of the table.
  EXPECT_EQ(watcher->pendingFiles.GetHashTableSize(), 17u);

  // The threads run all the same; the listener retries every millisecond and notices the
  // stop within one.
  watcher->StartThreads();
  os::Sleep(5000);
  EXPECT_TRUE(IncomingPaths(*watcher).empty());
  const uint64_t stopped = NowMs();
  watcher->stopEvent.Set();
  // The wait returns when the thread ends, so the clock read next tells how long the listener took
  // to notice the stop.
  ASSERT_EQ(os::WaitForSingleObject(watcher->listenerThread, os::kInfinite), os::kWaitObject0);
  EXPECT_LE(NowMs() - stopped, 1u);
  uint32_t exitCode = 0;
  ASSERT_TRUE(os::GetExitCodeThread(watcher->listenerThread, &exitCode));
  EXPECT_EQ(exitCode, 1u);
  watcher.reset();
  // No root was opened, so the destructor has no handle to release and traces nothing about one.
  EXPECT_EQ(Machine().debugOutput.find("Rleased"), std::string::npos);
  EXPECT_EQ(sim::LiveThreadCount(), 0u);
}

}  // namespace
}  // namespace kestrel::testing
