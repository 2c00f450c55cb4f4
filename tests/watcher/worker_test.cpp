// The worker on simulated time: settling, passes, the rules that drop or keep a file,
// the two strategies, the counters and traces, idleness and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/fsctl.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "tests/watcher/watcher_support.h"

namespace kestrel::testing {
namespace {

using Paths = std::vector<std::string>;

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(8192); }

  // A fresh machine with drive C of `clusters` clusters; `configure` runs before the
  // Watcher's threads start (the worker's table of free runs is built then).
  // With mftZoneEnd above 0 the MFT zone runs from cluster 16 to it.
  void Start(int64_t clusters, const std::function<void(Watcher&)>& configure = {},
             int64_t mftZoneEnd = 0) {
    watcher.reset();
    sim::Machine::Reset(41);
    volume = mftZoneEnd > 0 ? &AddDrive('C', clusters, 16, mftZoneEnd) : &AddDrive('C', clusters);
    watcher = std::make_unique<Watcher>("C", "");
    if (configure) configure(*watcher);
    watcher->StartThreads();
    os::Sleep(1000);  // the worker binds its volume and makes its first, empty wake-up
  }
  void TearDown() override {
    watcher.reset();
    EXPECT_EQ(sim::LiveThreadCount(), 0u);
    EXPECT_EQ(Machine().kernel().OpenHandlesOnVolume('C'), 0u);
  }

  // A wake-up of the worker without a record, as a hand-in would give.
  void Wake() { watcher->queueSemaphore.Release(); }
  int Calls(uint32_t code) { return volume->controlCallCounts[code]; }
  int Commands() { return Occurrences(Machine().debugOutput, "In MoveFileLower::Process\n"); }
  bool Pending(const std::string& path) {
    for (const std::string& p : PendingPaths(*watcher))
      if (p == path) return true;
    return false;
  }

  sim::SimVolume* volume = nullptr;
  std::unique_ptr<Watcher> watcher;
};

TEST_F(WorkerTest, TheRoadOfOneFile) {
  WriteFragmentedFile(*volume, "report.doc", 3, 10, 1000);
  ASSERT_EQ(volume->Extents("report.doc").size(), 3u);
  const sim::FileContent content = volume->Content("report.doc");
  const int64_t oldLcn = volume->Extents("report.doc")[0].lcn;

  // Queued at once, but left alone while it settles.
  os::Sleep(1000);
  EXPECT_TRUE(Pending("C:\\report.doc"));
  EXPECT_EQ(watcher->filesLeft, 1);
  os::Sleep(28500);
  EXPECT_EQ(volume->Extents("report.doc").size(), 3u);
  EXPECT_EQ(Commands(), 0);

  // Settled: the worker takes it by itself, with no other change on the drive to wake it.
  os::Sleep(1000);
  const auto extents = volume->Extents("report.doc");
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_LT(extents[0].lcn, oldLcn);
  EXPECT_EQ(volume->Content("report.doc"), content);
  EXPECT_EQ(volume->CheckConsistency(), "");
  EXPECT_FALSE(Pending("C:\\report.doc"));
  EXPECT_EQ(watcher->fragmentsSaved, 2);
  EXPECT_EQ(watcher->largestFragmentSaved, 2);
  EXPECT_EQ(watcher->filesLeft, 0);
  EXPECT_NE(
      Machine().debugOutput.find(Format(
          "C:\\report.doc defragged - old=%I64d, new=%I64d - 2 less fragments - 0 files left\n",
          oldLcn, extents[0].lcn)),
      std::string::npos)
      << Machine().debugOutput;
  EXPECT_NE(Machine().standardOutput.find(Format("Defragmented C:\\report.doc, old LCN=%I64d, new "
                                                 "LCN=%I64d, length=30\n",
                                                 oldLcn, extents[0].lcn)),
            std::string::npos)
      << Machine().standardOutput;
}

// Files restored at start on a drive where nothing else is written: each is worked on at
// the first idle moment after it has settled, without any change to wake the worker.
TEST_F(WorkerTest, RestoredFilesAreWorkedOnWithoutAnyOtherChange) {
  struct Case {
    const char* disk;
    uint32_t busyMs;
  };
  for (const Case& c : {Case{"idle", 0}, Case{"busy for two minutes", 120000}}) {
    SCOPED_TRACE(c.disk);
    Start(8192, [&](Watcher& w) {
      volume->CreateFileWithExtents("saved.dat", {{0, 10, 3000}, {10, 10, 5000}});
      w.AddFileToDefragList("C:\\saved.dat");
      if (c.busyMs) w.idleEvent.Reset();
    });
    if (c.busyMs) {
      os::Sleep(c.busyMs - 1000);
      EXPECT_EQ(volume->Extents("saved.dat").size(), 2u);
      EXPECT_EQ(watcher->filesLeft, 1);
      watcher->idleEvent.Set();
      os::Sleep(1000);
    } else {
      os::Sleep(28000);
      EXPECT_EQ(volume->Extents("saved.dat").size(), 2u);
      os::Sleep(2000);
    }
    EXPECT_EQ(volume->Extents("saved.dat").size(), 1u);
    EXPECT_TRUE(PendingPaths(*watcher).empty());
    EXPECT_EQ(watcher->filesLeft, 0);
  }
}

// "Files Left" counts the waiting files at all times: while the worker waits inside a pass
// for a busy disk, and while it sits in the pause after a pass.
TEST_F(WorkerTest, FilesLeftCountsWaitingFilesWhileTheDiskIsBusyAndInThePause) {
  watcher->idleEvent.Reset();
  for (int n = 1; n <= 3; ++n) {
    volume->WriteFile("busy" + std::to_string(n) + ".txt", 1);
    os::Sleep(100);
    EXPECT_EQ(watcher->filesLeft, n);
  }
  // Idle: the pass finds them all settling and pauses; a file written now counts at once.
  watcher->idleEvent.Set();
  os::Sleep(1000);
  EXPECT_EQ(watcher->filesLeft, 3);
  volume->WriteFile("paused.txt", 1);
  os::Sleep(100);
  EXPECT_EQ(watcher->filesLeft, 4);
  EXPECT_EQ(Commands(), 0);
}

// A file changed again while the worker waits for the disk to work on it is not worked on
// then: it settles anew first.
TEST_F(WorkerTest, AFileChangedWhileItWaitsForTheDiskSettlesAnew) {
  // Once its layout is read, the disk turns busy.
  volume->beforeControlCall = [&](uint32_t code, const void*) {
    if (code == os::kFsctlGetRetrievalPointers) watcher->idleEvent.Reset();
  };
  WriteFragmentedFile(*volume, "doc.dat", 3, 10, 1000);
  os::Sleep(31000);
  volume->beforeControlCall = nullptr;
  ASSERT_GT(Calls(os::kFsctlGetRetrievalPointers), 0);
  volume->ExtendFile("doc.dat", 1);
  os::Sleep(100);
  watcher->idleEvent.Set();
  os::Sleep(1000);
  EXPECT_EQ(Commands(), 0);
  EXPECT_TRUE(Pending("C:\\doc.dat"));
  os::Sleep(30000);
  EXPECT_EQ(Commands(), 1);
  EXPECT_EQ(volume->Extents("doc.dat").size(), 1u);
}

TEST_F(WorkerTest, AFileThatKeepsChangingIsNeverExamined) {
  WriteFragmentedFile(*volume, "log.txt", 3, 10, 1000);
  os::Handle program = sim::StartThread(
      [&] {
        for (int i = 0; i < 60; ++i) {
          os::Sleep(10000);
          volume->ExtendFile("log.txt", 1);
        }
      },
      "logger");
  os::WaitForSingleObject(program, os::kInfinite);
  os::CloseHandle(program);
  EXPECT_EQ(Calls(os::kFsctlGetRetrievalPointers), 0);
  EXPECT_EQ(Commands(), 0);

  os::Sleep(30000);
  Wake();
  os::Sleep(1000);
  EXPECT_EQ(volume->Extents("log.txt").size(), 1u);
}

TEST_F(WorkerTest, QueueEmptiedAfterWorkIsReportedOnce) {
  WriteFragmentedFile(*volume, "a.bin", 2, 8, 1000);
  os::Sleep(31000);
  Wake();
  os::Sleep(1000);
  EXPECT_EQ(volume->Extents("a.bin").size(), 1u);
  EXPECT_EQ(watcher->workDone, 1);
  os::Sleep(10000);  // the pause after the pass, then the check
  const std::string message = "no more files to process on path C:\\\n";
  ASSERT_GE(Machine().standardOutput.size(), message.size());
  EXPECT_EQ(Machine().standardOutput.substr(Machine().standardOutput.size() - message.size()),
            message);
  EXPECT_EQ(watcher->workDone, 0);
  EXPECT_EQ(watcher->filesLeft, 0);
  // The trace says 1 less fragment, without the plural.
  EXPECT_NE(Machine().debugOutput.find(" - 1 less fragment - 0 files left\n"), std::string::npos);
  Wake();
  os::Sleep(20000);
  EXPECT_EQ(Occurrences(Machine().standardOutput, "no more files to process"), 1);
}

// What a contiguous file meets: dropped without a command when it cannot gain, worked on
// otherwise.
TEST_F(WorkerTest, NothingToGainForAContiguousFile) {
  struct Case {
    const char* what;
    int64_t clusters;
    std::function<void(sim::SimVolume&)> layout;  // lays out "f.dat"
    bool moveEnabled;
    bool commandRuns;
    int64_t mftZoneEnd = 0;  // above 0: the MFT zone runs from cluster 16 to it
  } const cases[] = {
      {"lies below the lowest free run of its size", 8192,
       [](sim::SimVolume& v) {
         v.CreateFileWithExtents("f.dat", {{0, 100, 16}});
       },
       true, false},
      {"a free run of its size lies below it", 8192,
       [](sim::SimVolume& v) {
         v.CreateFileWithExtents("f.dat", {{0, 100, 5000}});
       },
       true, true},
      {"no free run of its size class anywhere", 8192,
       [](sim::SimVolume& v) {
         v.CreateFileWithExtents("f.dat", {{0, 200, 5000}});
         // Free runs of 100 clusters at most.
         for (int64_t lcn = 16; lcn + 200 <= 8192; lcn += 200)
           if (lcn + 200 <= 5000 || lcn >= 5200) v.AllocateClusters(lcn + 100, 100);
       },
       true, false},
      {"16384 clusters or more, even with nothing below it", 65536,
       [](sim::SimVolume& v) {
         v.CreateFileWithExtents("f.dat", {{0, 16384, 16}});
       },
       true, true},
      {"Defragment Only", 8192,
       [](sim::SimVolume& v) {
         v.CreateFileWithExtents("f.dat", {{0, 100, 5000}});
       },
       false, false},
      {"the lowest free run of its size lies past 2^31, below it", (int64_t{1} << 32) - 1,
       [](sim::SimVolume& v) {
         v.CreateFileWithExtents("f.dat", {{0, 100, int64_t{3} << 30}});
       },
       true, true, (int64_t{1} << 31) + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(
        c.clusters,
        [&](Watcher& w) {
          w.moveEnabled = c.moveEnabled ? 1 : 0;
          c.layout(*volume);
        },
        c.mftZoneEnd);
    const auto before = volume->Extents("f.dat");
    watcher->AddFileToDefragList("C:\\f.dat");
    os::Sleep(31000);
    Wake();
    os::Sleep(1000);
    EXPECT_EQ(Commands(), c.commandRuns ? 1 : 0);
    if (!c.commandRuns) {
      EXPECT_FALSE(Pending("C:\\f.dat"));
      EXPECT_EQ(volume->Extents("f.dat"), before);
      EXPECT_EQ(Calls(os::kFsctlMoveFile), 0);
    }
  }
}

TEST_F(WorkerTest, AContiguousFileIsMovedLower) {
  volume->CreateFileWithExtents("high.dat", {{0, 100, 5000}});
  watcher->AddFileToDefragList("C:\\high.dat");
  os::Sleep(31000);
  Wake();
  os::Sleep(1000);
  const auto extents = volume->Extents("high.dat");
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_EQ(extents[0].lcn, 16);
  EXPECT_NE(
      Machine().debugOutput.find("C:\\high.dat moved - old LCN=5000, new LCN=16 - 1 files left\n"),
      std::string::npos)
      << Machine().debugOutput;
  EXPECT_FALSE(Pending("C:\\high.dat"));
  EXPECT_EQ(watcher->fragmentsSaved, 0);
  EXPECT_EQ(watcher->largestFragmentSaved, 0);
}

TEST_F(WorkerTest, TableOfLowestFreeRunsIsRebuiltAfterAPassWithWork) {
  // Free runs of 64 clusters at 100, 128 at 1000 and 200 at 3000, where a file of 64
  // clusters sits at the start of the last one.
  Start(8192, [&](Watcher&) {
    volume->CreateFileWithExtents("mover.dat", {{0, 64, 3000}});
    for (auto [from, to] :
         {std::pair<int64_t, int64_t>{16, 100}, {164, 1000}, {1128, 3000}, {3200, 8192}})
      volume->AllocateClusters(from, to - from);
  });
  auto table = [&] {
    return std::vector<uint32_t>(watcher->startingLcns, watcher->startingLcns + 6);
  };
  EXPECT_EQ(table(), (std::vector<uint32_t>{100, 100, 1000, 0, 0, 0}));

  watcher->AddFileToDefragList("C:\\mover.dat");
  os::Sleep(31000);
  Wake();
  os::Sleep(1000);
  EXPECT_EQ(volume->Extents("mover.dat")[0].lcn, 100);
  EXPECT_EQ(table(), (std::vector<uint32_t>{100, 100, 1000, 0, 0, 0}));
  os::Sleep(10000);
  EXPECT_EQ(table(), (std::vector<uint32_t>{1000, 1000, 1000, 3000, 0, 0}));
  // After the first 0 every entry is 0.
  EXPECT_TRUE(std::all_of(watcher->startingLcns + 4, watcher->startingLcns + 256,
                          [](uint32_t entry) { return entry == 0; }));
}

TEST_F(WorkerTest, APathWithTheSameKeyHandedInDuringAPassReplacesTheEntry) {
  // "ab" and "bA" hash alike.
  watcher->AddFileToDefragList("C:\\ab");
  watcher->idleEvent.Reset();
  // Settled: the pass waits for idleness before its first file.
  os::Sleep(32000);
  watcher->AddFileToDefragList("C:\\bA");
  watcher->idleEvent.Set();
  os::Sleep(1000);
  EXPECT_NE(Machine().debugOutput.find("duplicate entry - lose it now C:\\ab\n"),
            std::string::npos);
  EXPECT_EQ(PendingPaths(*watcher), Paths{"C:\\bA"});
}

TEST_F(WorkerTest, DefragmentOnlyStillDefragments) {
  Start(8192, [](Watcher& w) { w.moveEnabled = 0; });
  WriteFragmentedFile(*volume, "frag.dat", 4, 5, 3000);
  os::Sleep(31000);
  Wake();
  os::Sleep(1000);
  EXPECT_EQ(volume->Extents("frag.dat").size(), 1u);
  EXPECT_EQ(watcher->fragmentsSaved, 3);
}

TEST_F(WorkerTest, CountersAndTracesOfDefragmentedFiles) {
  WriteFragmentedFile(*volume, "five.dat", 5, 6, 2000);
  WriteFragmentedFile(*volume, "two.dat", 2, 6, 4000);
  os::Sleep(31000);
  Wake();
  os::Sleep(1000);
  EXPECT_EQ(volume->Extents("five.dat").size(), 1u);
  EXPECT_EQ(volume->Extents("two.dat").size(), 1u);
  EXPECT_EQ(watcher->fragmentsSaved, 4 + 1);
  EXPECT_EQ(watcher->largestFragmentSaved, 4);
  EXPECT_NE(Machine().debugOutput.find(" - 4 less fragments - "), std::string::npos);
  EXPECT_NE(Machine().debugOutput.find(" - 1 less fragment - "), std::string::npos);
}

TEST_F(WorkerTest, AFileTheStrategiesCannotHelpIsGivenUpAfterTwoTries) {
  WriteFragmentedFile(*volume, "stuck.dat", 3, 10, 1000);
  // No free cluster left anywhere.
  for (int64_t lcn = 0; lcn < volume->totalClusters(); ++lcn)
    if (!volume->IsInUse(lcn)) volume->AllocateClusters(lcn, 1);
  os::Sleep(1000);
  ASSERT_TRUE(Pending("C:\\stuck.dat"));
  int32_t changed = PendingRecords(*watcher)[0].changeTime;

  // The worker takes it each time it has settled, by itself.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    os::Sleep(31000);
    EXPECT_EQ(Commands(), pass);
    ASSERT_TRUE(Pending("C:\\stuck.dat"));
    const FileRecord record = PendingRecords(*watcher)[0];
    EXPECT_EQ(record.attempts, pass);
    EXPECT_EQ(record.changeTime, changed + 30);  // settles again
    EXPECT_EQ(record.fragmentCount, 3);
    changed = record.changeTime;
  }
  os::Sleep(31000);
  EXPECT_EQ(Commands(), 2);
  EXPECT_FALSE(Pending("C:\\stuck.dat"));
  EXPECT_EQ(volume->Extents("stuck.dat").size(), 3u);
  EXPECT_EQ(Calls(os::kFsctlMoveFile), 0);
}

TEST_F(WorkerTest, FilesThatCannotBeOpenedAreDropped) {
  volume->WriteFile("gone.txt", 3);
  WriteFragmentedFile(*volume, "busy.dat", 2, 4, 1000);
  volume->SetOpenWithoutSharing("busy.dat", true);
  WriteFragmentedFile(*volume, "denied.dat", 2, 4, 2000);
  volume->SetAccessDenied("denied.dat", true);
  watcher->AddFileToDefragList("C:\\never-existed.txt");
  volume->DeleteFile("gone.txt");
  os::Sleep(31000);
  Wake();
  os::Sleep(1000);
  EXPECT_TRUE(PendingPaths(*watcher).empty());
  EXPECT_EQ(Commands(), 0);
  EXPECT_EQ(volume->Extents("busy.dat").size(), 2u);
  EXPECT_EQ(volume->Extents("denied.dat").size(), 2u);
}

// The engine raises an exception only for a path that does not start with a drive letter,
// which the saved list of waiting files can hand in. Each step catches it itself, says so
// on the debugger channel without a line feed, and the worker goes on.
TEST_F(WorkerTest, AnEngineExceptionIsCaughtByTheStepItLeaves) {
  Machine().debugOutput.clear();
  watcher->AddFileToDefragList("?:\\odd");
  WriteFragmentedFile(*volume, "next.dat", 2, 4, 1000);
  os::Sleep(32000);
  EXPECT_NE(
      Machine().debugOutput.find(
          "Caught exception in Watcher::GetDataCaught exception in Watcher::ExecuteFileCommand"),
      std::string::npos)
      << Machine().debugOutput;
  // The record keeps what it had; the next file is worked on all the same.
  EXPECT_TRUE(Pending("?:\\odd"));
  EXPECT_EQ(volume->Extents("next.dat").size(), 1u);
  EXPECT_EQ(Occurrences(Machine().debugOutput, "Caught exception in Watcher::DefragProc"), 0);
}

TEST(WorkerFailure, AVolumeThatCannotBeBuiltEndsTheWorkerOnly) {
  sim::Machine::Reset(43);
  AddDrive('C');
  auto watcher = std::make_unique<Watcher>("?", "");
  watcher->StartThreads();
  os::Sleep(1000);
  ASSERT_EQ(os::WaitForSingleObject(watcher->workerThread, 0), os::kWaitObject0);
  uint32_t exitCode = 0;
  os::GetExitCodeThread(watcher->workerThread, &exitCode);
  EXPECT_EQ(exitCode, 1u);
  // The drive-values thread meets the same drive and says so too, in its own words.
  EXPECT_EQ(Machine().debugOutput.rfind("Caught exception in Watcher::Watcher", 0), 0u);
  EXPECT_EQ(Occurrences(Machine().debugOutput, "Caught exception in Watcher::DefragProc"), 1);
  EXPECT_EQ(Occurrences(Machine().debugOutput, "\n"), 0) << Machine().debugOutput;
  // Files are still handed in; nothing takes them until the Watcher is replaced.
  watcher->AddFileToDefragList("C:\\a");
  EXPECT_EQ(IncomingPaths(*watcher), std::vector<std::string>{"C:\\a"});
  EXPECT_EQ(os::WaitForSingleObject(watcher->listenerThread, 0), os::kWaitTimeout);
  watcher.reset();
  EXPECT_EQ(sim::LiveThreadCount(), 0u);
}

// Exit must not wait for the worker: a stop seen while it waits for the disk inside a
// pass, or while it sits in the pause after one, ends it at once, and the file it was
// waiting to work on is handed back.
TEST_F(WorkerTest, AStopInsideAPassOrItsPauseEndsAtOnceKeepingTheFiles) {
  struct Case {
    const char* where;
    bool busyDisk;
    uint32_t settleMs;  // after the write, before the wake-up that starts the pass
  };
  for (const Case& c : {Case{"waiting for idleness", true, 31000},
                        Case{"in the pause after a pass", false, 1000}}) {
    SCOPED_TRACE(c.where);
    Start(8192);
    WriteFragmentedFile(*volume, "a.dat", 2, 4, 1000);
    if (c.busyDisk) watcher->idleEvent.Reset();
    os::Sleep(c.settleMs);
    Wake();
    os::Sleep(3000);
    EXPECT_EQ(volume->Extents("a.dat").size(), 2u);
    EXPECT_EQ(Calls(os::kFsctlGetRetrievalPointers), 0);

    const uint64_t stopped = NowMs();
    std::list<FileRecord> out;
    watcher->GetFileListAndExit(out);
    EXPECT_LE(NowMs() - stopped, 2u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().path, "C:\\a.dat");
    EXPECT_EQ(volume->Extents("a.dat").size(), 2u);
  }
}

TEST_F(WorkerTest, AStopWhileWaitingForFilesEndsAtOnce) {
  os::Sleep(60000);
  const uint64_t stopped = NowMs();
  std::list<FileRecord> out;
  watcher->GetFileListAndExit(out);
  EXPECT_EQ(NowMs(), stopped);
  EXPECT_TRUE(out.empty());
}

TEST_F(WorkerTest, ExitHandsBackSettlingFilesAndEveryThreadEnds) {
  volume->WriteFile("a.txt", 2);
  volume->WriteFile("b.txt", 2);
  os::Sleep(5000);  // merged into the worker's map by now
  EXPECT_EQ(PendingPaths(*watcher).size(), 2u);
  volume->WriteFile("c.txt", 2);
  watcher->AddFileToDefragList("C:\\d.txt");

  std::list<FileRecord> out;
  watcher->GetFileListAndExit(out);
  Paths handedBack;
  for (const FileRecord& record : out) handedBack.push_back(record.path);
  std::sort(handedBack.begin(), handedBack.end());
  EXPECT_EQ(handedBack, (Paths{"C:\\a.txt", "C:\\b.txt", "C:\\c.txt", "C:\\d.txt"}));
  for (os::Handle thread : {watcher->workerThread, watcher->listenerThread,
                            watcher->idleMonitorThread, watcher->driveValuesThread}) {
    ASSERT_EQ(os::WaitForSingleObject(thread, os::kInfinite), os::kWaitObject0);
    uint32_t exitCode = 0;
    os::GetExitCodeThread(thread, &exitCode);
    EXPECT_EQ(exitCode, 1u);
  }
}

// Two drives of one physical disk share its idle flag; a drive of another disk does not.
TEST(WorkerIdleness, WatchersOfOneDiskWaitTogether) {
  sim::Machine::Reset(42);
  sim::SimVolume& c = AddDrive('C');
  sim::SimVolume& d = AddDrive('D');
  sim::SimVolume& e = AddDrive('E');
  auto wc = std::make_unique<Watcher>("C", "7 C: D:");
  auto wd = std::make_unique<Watcher>("D", "7 C: D:");
  auto we = std::make_unique<Watcher>("E", "8 E:");
  for (Watcher* w : {wc.get(), wd.get(), we.get()}) w->StartThreads();
  os::Sleep(1000);
  wc->idleEvent.Reset();  // the disk of C: and D: is busy

  WriteFragmentedFile(c, "c.dat", 3, 5, 1000);
  WriteFragmentedFile(d, "d.dat", 3, 5, 1000);
  WriteFragmentedFile(e, "e.dat", 3, 5, 1000);
  os::Sleep(31000);
  for (Watcher* w : {wc.get(), wd.get(), we.get()}) w->queueSemaphore.Release();
  os::Sleep(60000);
  EXPECT_EQ(c.Extents("c.dat").size(), 3u);
  EXPECT_EQ(d.Extents("d.dat").size(), 3u);
  EXPECT_EQ(e.Extents("e.dat").size(), 1u);

  wd->idleEvent.Set();  // idle again: both go on with the pass they are in
  os::Sleep(1000);
  EXPECT_EQ(c.Extents("c.dat").size(), 1u);
  EXPECT_EQ(d.Extents("d.dat").size(), 1u);

  wc.reset();
  wd.reset();
  we.reset();
  EXPECT_EQ(sim::LiveThreadCount(), 0u);
  for (char letter : {'C', 'D', 'E'})
    EXPECT_EQ(Machine().kernel().OpenHandlesOnVolume(letter), 0u) << letter;
}

}  // namespace
}  // namespace kestrel::testing
