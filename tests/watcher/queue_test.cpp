// The exclude list and the two stages of the queue: hand-in, merge with replacement and
// collisions, and the hand-back at exit.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/watcher/watcher_support.h"

namespace kestrel::testing {
namespace {

using Paths = std::vector<std::string>;

// Two paths with one key: "ab" and "bA" both hash to 97 * 33 + 98 = 98 * 33 + 65.
const std::string kCollidingA = "C:\\ab";
// After the shared prefix, 33 * first + second must stay equal for the two paths, here 3299 for
// both. A change to one path alone, even of a letter's case, ends the collision.
const std::string kCollidingB = "C:\\bA";

// The Watcher's threads are not started in these tests, so records move from the incoming list to
// the pending map only when a test calls for it, and the counts don't depend on scheduling.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Machine::Reset(31);
    AddDrive('C');
    watcher = std::make_unique<Watcher>("C", "");
    // A new Watcher's semaphore already holds one count. Taking it here makes later counts equal
    // the number of records handed in.
    TakeSemaphoreCounts(*watcher);
  }
  std::unique_ptr<Watcher> watcher;
};

// Guards the merge tests below: if the hash changed and these paths had different keys, the
// collision checks there would fail for a reason outside the merge.
TEST_F(QueueTest, CollidingPathsReallyCollide) {
  ASSERT_NE(kCollidingA, kCollidingB);
  ASSERT_EQ(PathHash(kCollidingA), PathHash(kCollidingB));
}

TEST_F(QueueTest, ExcludeNamesAreAddedAndRemovedInUpperCase) {
  // The steps run in order on one Watcher, so each list builds on the step before, starting from
  // the three built-in names. Adding a listed name or removing an unlisted one leaves the list as
  // it was.
  struct Step {
    bool add;
    std::string given;
    std::string callerSees;
    Paths list;
  } const steps[] = {
      {true, "Thumbs.db", "THUMBS.DB", {"RECYCLE", "FFASTUN", "PAGEFILE.SYS", "THUMBS.DB"}},
      {true, "thumbs.DB", "THUMBS.DB", {"RECYCLE", "FFASTUN", "PAGEFILE.SYS", "THUMBS.DB"}},
      {true, "caf\xe9", "CAF\xc9", {"RECYCLE", "FFASTUN", "PAGEFILE.SYS", "THUMBS.DB", "CAF\xc9"}},
      {false, "pagefile.sys", "PAGEFILE.SYS", {"RECYCLE", "FFASTUN", "THUMBS.DB", "CAF\xc9"}},
      {false, "not there", "NOT THERE", {"RECYCLE", "FFASTUN", "THUMBS.DB", "CAF\xc9"}},
      {false, "Caf\xc9", "CAF\xc9", {"RECYCLE", "FFASTUN", "THUMBS.DB"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.given);
    // Both calls upper-case the caller's string in place, whether or not the list changes, so they
    // get a copy that is compared afterwards.
    std::string name = step.given;
    if (step.add)
      watcher->AddExcludeName(name);
    else
      watcher->RemoveExcludeName(name);
    EXPECT_EQ(name, step.callerSees);
    EXPECT_EQ(ExcludeNames(*watcher), step.list);
  }
}

TEST_F(QueueTest, HandedInFilesAreQueuedWhateverTheirPath) {
  os::Sleep(5000);
  // The path contains the excluded name RECYCLE and is still queued, twice: this call neither
  // filters nor looks for duplicates, and it releases the semaphore once per record.
  watcher->AddFileToDefragList("C:\\RECYCLER\\x.txt");
  watcher->AddFileToDefragList("C:\\RECYCLER\\x.txt");
  EXPECT_EQ(TakeSemaphoreCounts(*watcher), 2);
  EXPECT_EQ(IncomingPaths(*watcher), (Paths{"C:\\RECYCLER\\x.txt", "C:\\RECYCLER\\x.txt"}));
  EXPECT_EQ(watcher->incomingFiles.front().changeTime, os::CurrentTime());
  EXPECT_EQ(watcher->incomingFiles.front().attempts, 0);
}

TEST_F(QueueTest, MergeKeepsOneEntryPerKeyHoldingTheLatestRecord) {
  watcher->AddFileToDefragList("C:\\same");
  os::Sleep(5000);
  watcher->AddFileToDefragList(kCollidingA);
  watcher->AddFileToDefragList("C:\\same");
  os::Sleep(5000);
  watcher->AddFileToDefragList("C:\\same");
  watcher->AddFileToDefragList(kCollidingB);
  // Five hand-ins give five counts, although they hold two keys between them: three records of one
  // path and two that collide.
  EXPECT_EQ(TakeSemaphoreCounts(*watcher), 5);

  watcher->MergeIncoming();
  EXPECT_TRUE(watcher->incomingFiles.empty());
  ASSERT_EQ(watcher->pendingFiles.GetCount(), 2);
  const FileRecord* same = watcher->pendingFiles.Lookup(PathHash("C:\\same"));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->changeTime, os::CurrentTime());
  // The map tells records apart by key alone, so the later colliding path takes the place of the
  // earlier one.
  EXPECT_EQ(watcher->pendingFiles.Lookup(PathHash(kCollidingA))->path, kCollidingB);
  // The quiet merge reports nothing.
  EXPECT_EQ(Machine().debugOutput.find("duplicate"), std::string::npos);
}

TEST_F(QueueTest, ReportingMergeHandsBackTheReplacedRecordAndTracesAnotherPath) {
  watcher->AddFileToDefragList(kCollidingA);
  watcher->AddFileToDefragList("C:\\same");
  watcher->MergeIncoming();
  os::Sleep(1000);

  FileRecord previous;
  watcher->AddFileToDefragList("C:\\same");
  watcher->MergeIncoming(&previous);
  EXPECT_EQ(previous.path, "C:\\same");
  // CurrentTime counts in seconds, so the 1000 ms sleep leaves the replaced record one behind.
  EXPECT_EQ(previous.changeTime, os::CurrentTime() - 1);
  EXPECT_EQ(Machine().debugOutput.find("duplicate"), std::string::npos);

  Machine().debugOutput.clear();
  watcher->AddFileToDefragList(kCollidingB);
  watcher->MergeIncoming(&previous);
  EXPECT_EQ(previous.path, kCollidingA);
  EXPECT_EQ(Machine().debugOutput, "duplicate entry - lose it now " + kCollidingA + "\n");
  EXPECT_EQ(PendingPaths(*watcher).size(), 2u);
}

TEST_F(QueueTest, ExitHandsBackEverythingQueued) {
  struct Case {
    const char* what;
    Paths pending;
    Paths incoming;
  } const cases[] = {
      {"nothing", {}, {}},
      {"only records still waiting for the merge", {}, {"C:\\a", "C:\\b"}},
      {"only merged records", {"C:\\a", "C:\\b", "C:\\c"}, {}},
      {"both",
       {"C:\\p1", "C:\\p2", "C:\\p3", "C:\\p4"},
       {"C:\\i1", "C:\\i2", "C:\\i3", "C:\\i4", "C:\\i5", "C:\\i6", "C:\\i7", "C:\\i8"}},
      {"both, with the same path in each", {"C:\\x", "C:\\y"}, {"C:\\x", "C:\\z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Hides the fixture's member. Each case needs its own Watcher, because the hand-back empties
    // the queues and sets the stop event.
    Watcher watcher("C", "");
    for (const std::string& path : c.pending) watcher.AddFileToDefragList(path);
    watcher.MergeIncoming();
    for (const std::string& path : c.incoming) watcher.AddFileToDefragList(path);

    // What the map holds once everything is merged, in its order.
    PendingFileMap expectedMap(101);
    // The table size and the order of insertion, pending before incoming, match the Watcher's own
    // map, so both are walked in the same order. A repeated key is overwritten: x and y, then x
    // and z, give three entries.
    for (const Paths* paths : {&c.pending, &c.incoming})
      for (const std::string& path : *paths) expectedMap.SetAt(PathHash(path), FileRecord(path));
    Paths expected;
    for (auto position = expectedMap.GetStartPosition(); position;) {
      uint32_t key = 0;
      expected.push_back(expectedMap.GetNextAssoc(position, key).path);
    }

    std::list<FileRecord> out;
    watcher.GetFileListAndExit(out);
    Paths handedBack;
    for (const FileRecord& record : out) handedBack.push_back(record.path);
    EXPECT_EQ(handedBack, expected);
    EXPECT_TRUE(watcher.pendingFiles.IsEmpty());
    EXPECT_TRUE(watcher.incomingFiles.empty());
    EXPECT_EQ(os::WaitForSingleObject(watcher.stopEvent.handle(), 0), os::kWaitObject0);
  }
}

}  // namespace
}  // namespace kestrel::testing
