// The worker when the volume or a file changes under it: a binding that could not learn the
// MFT zone for a while, a sparse file whose data is contiguous after a leading hole, and a
// file deleted while it waits to be tried again.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "defrag/volume.h"
#include "platform/fsctl.h"
#include "platform/process.h"
#include "tests/watcher/watcher_support.h"

namespace kestrel::testing {
namespace {

class WorkerRecoveryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    watcher.reset();
    EXPECT_EQ(sim::LiveThreadCount(), 0u);
    EXPECT_EQ(Machine().kernel().OpenHandlesOnVolume('C'), 0u);
  }

  // Drive C: with an MFT zone; the Watcher's threads start after `beforeStart`.
  void Start(int64_t mftZoneStart, int64_t mftZoneEnd, const std::function<void()>& beforeStart) {
    sim::Machine::Reset(44);
    volume = &AddDrive('C', 8192, mftZoneStart, mftZoneEnd);
    if (beforeStart) beforeStart();
    watcher = std::make_unique<Watcher>("C", "");
    watcher->StartThreads();
  }
  // Lets the file settle, then wakes the worker for a pass and lets it run.
  void SettleAndPass() {
    os::Sleep(31000);
    watcher->queueSemaphore.Release();
    os::Sleep(1000);
  }
  bool Pending(const std::string& path) {
    for (const std::string& p : PendingPaths(*watcher))
      if (p == path) return true;
    return false;
  }
  bool InZone(const std::string& path, int64_t first, int64_t last) {
    for (const sim::Extent& e : volume->Extents(path))
      if (e.lcn >= 0 && e.lcn <= last && e.lcn + e.length > first) return true;
    return false;
  }

  sim::SimVolume* volume = nullptr;
  std::unique_ptr<Watcher> watcher;
};

// The NTFS data fails for the whole first binding of the worker's Volume and of the
// drive-values thread's: the worker's Volume lives as long as the Watcher, so it must bind
// again by itself, and no file may enter the zone before it has.
TEST_F(WorkerRecoveryTest, AWorkerVolumeThatFellBackBindsAgainAndKeepsOutOfTheMftZone) {
  Start(16, 2000, [&] {
    volume->InjectStatus(os::kFsctlGetNtfsVolumeData, os::kStatusInvalidDeviceRequest, 22);
  });
  os::Sleep(11000);
  ASSERT_NE(watcher->volume, nullptr);
  EXPECT_TRUE(watcher->volume->mftZoneUnknown);
  // Nothing is free while the zone is unknown: the table of free runs is empty.
  EXPECT_EQ(watcher->startingLcns[0], 0u);

  WriteFragmentedFile(*volume, "frag.dat", 3, 10, 5000);
  volume->CreateFileWithExtents("whole.dat", {{0, 100, 6000}});
  watcher->AddFileToDefragList("C:\\whole.dat");
  SettleAndPass();
  EXPECT_FALSE(watcher->volume->mftZoneUnknown);
  for (const char* path : {"frag.dat", "whole.dat"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(InZone(path, 16, 2000));
    ASSERT_EQ(volume->Extents(path).size(), 1u);
    EXPECT_LT(volume->Extents(path)[0].lcn, 5000);
    EXPECT_FALSE(Pending(std::string("C:\\") + path));
  }
  EXPECT_EQ(volume->CheckConsistency(), "");
}

// A sparse file that begins with a hole and whose data lies in one piece is moved lower
// once and is then done with, however often it is handed in again.
TEST_F(WorkerRecoveryTest, ASparseFileThatBeginsWithAHoleIsMovedOnceAndThenLeftAlone) {
  Start(0, -1, [&] {
    volume->CreateFileWithExtents("sparse.dat", {{0, 16, -1}, {16, 32, 5000}},
                                  sim::FileKind::Sparse);
  });
  os::Sleep(1000);
  std::vector<int64_t> places;
  for (int round = 0; round < 4; ++round) {
    watcher->AddFileToDefragList("C:\\sparse.dat");
    SettleAndPass();
    os::Sleep(10000);  // the pause after the pass, and the table of free runs rebuilt
    places.push_back(volume->Extents("sparse.dat")[1].lcn);
    EXPECT_FALSE(Pending("C:\\sparse.dat"));
  }
  EXPECT_EQ(places, (std::vector<int64_t>{16, 16, 16, 16}));
  EXPECT_EQ(Occurrences(Machine().debugOutput, "C:\\sparse.dat moved - old LCN=5000, new LCN=16"),
            1);
  EXPECT_EQ(Occurrences(Machine().debugOutput, "In MoveFileLower::Process\n"), 1);
}

// A file the strategies could not help is put back to be tried once more; deleted in the
// meantime (which a watch for size changes does not report), it must leave the queue
// instead of staying in it, and being saved at exit, for the life of the program.
TEST_F(WorkerRecoveryTest, AFilePutBackAndThenDeletedLeavesTheQueue) {
  Start(0, -1, {});
  os::Sleep(1000);
  WriteFragmentedFile(*volume, "stuck.dat", 3, 10, 1000);
  for (int64_t lcn = 0; lcn < volume->totalClusters(); ++lcn)
    if (!volume->IsInUse(lcn)) volume->AllocateClusters(lcn, 1);
  SettleAndPass();
  ASSERT_TRUE(Pending("C:\\stuck.dat"));
  ASSERT_EQ(PendingRecords(*watcher)[0].attempts, 1);

  volume->DeleteFile("stuck.dat");
  for (int pass = 0; pass < 3; ++pass) {
    SettleAndPass();
    os::Sleep(10000);
  }
  EXPECT_FALSE(Pending("C:\\stuck.dat"));
  EXPECT_EQ(watcher->filesLeft, 0);
  EXPECT_EQ(Occurrences(Machine().standardOutput, "no more files to process on path C:\\\n"), 1);
  std::list<FileRecord> out;
  watcher->GetFileListAndExit(out);
  EXPECT_TRUE(out.empty());
}

// A file another program holds open is only busy: it is tried again after settling, and
// given up after its second try like any file the strategies cannot help.
TEST_F(WorkerRecoveryTest, AFileHeldOpenWhenItsTurnComesIsTriedAgainThenGivenUp) {
  Start(0, -1, {});
  os::Sleep(1000);
  // Once it has settled its layout is read (two extent queries), then another program
  // opens it and keeps it.
  int queries = 0;
  volume->beforeControlCall = [&](uint32_t code, const void*) {
    if (code == os::kFsctlGetRetrievalPointers && ++queries == 2)
      volume->SetOpenWithoutSharing("held.dat", true);
  };
  WriteFragmentedFile(*volume, "held.dat", 3, 10, 1000);
  os::Sleep(32000);
  volume->beforeControlCall = nullptr;
  for (int attempts = 1; attempts <= 2; ++attempts) {
    SCOPED_TRACE(attempts);
    ASSERT_TRUE(Pending("C:\\held.dat"));
    EXPECT_EQ(PendingRecords(*watcher)[0].attempts, attempts);
    SettleAndPass();
  }
  EXPECT_FALSE(Pending("C:\\held.dat"));
  EXPECT_EQ(volume->Extents("held.dat").size(), 3u);
}

// A path on C: whose key falls into `bucket` of the worker's 101 buckets.
std::string PathInBucket(uint32_t bucket) {
  for (int n = 0;; ++n) {
    const std::string path = "C:\\f" + std::to_string(n) + ".dat";
    if ((PathHash(path) >> 4) % 101 == bucket) return path;
  }
}

// Records handed in while a pass runs: the pass has already chosen the entry it takes next,
// so of two settled files merged meanwhile, the one in a bucket before that entry's waits
// for the next pass and the one in a bucket after it is taken in this one.
TEST_F(WorkerRecoveryTest, RecordsMergedDuringAPassAreTakenOnlyBeyondTheNextEntry) {
  const std::string first = PathInBucket(10), next = PathInBucket(60);
  const std::string behind = PathInBucket(30), ahead = PathInBucket(80);
  Start(0, -1, [&] {
    int64_t from = 1000;
    for (const std::string& path : {first, next, behind, ahead}) {
      WriteFragmentedFile(*volume, path.substr(3), 2, 5, from);
      from += 500;
    }
  });
  os::Sleep(1000);
  // Only the first two are queued; the others come while the first is examined.
  bool handedIn = false;
  volume->beforeControlCall = [&](uint32_t code, const void*) {
    if (code != os::kFsctlGetRetrievalPointers || handedIn) return;
    handedIn = true;
    LockGuard lock(watcher->listLock);
    for (const std::string& path : {behind, ahead}) {
      FileRecord settled(path);
      settled.changeTime -= 60;
      watcher->incomingFiles.push_back(settled);
    }
  };
  watcher->AddFileToDefragList(first);
  watcher->AddFileToDefragList(next);
  // The pass comes once the two have settled.
  os::Sleep(32000);
  volume->beforeControlCall = nullptr;
  ASSERT_TRUE(handedIn);
  for (const std::string& path : {first, next, ahead}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(volume->Extents(path.substr(3)).size(), 1u);
  }
  EXPECT_EQ(volume->Extents(behind.substr(3)).size(), 2u);
  EXPECT_EQ(PendingPaths(*watcher), std::vector<std::string>{behind});

  os::Sleep(10000);
  watcher->queueSemaphore.Release();
  os::Sleep(1000);
  EXPECT_EQ(volume->Extents(behind.substr(3)).size(), 1u);
}

}  // namespace
}  // namespace kestrel::testing
