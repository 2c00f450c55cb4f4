// The change listener: what a batch of change records puts into incomingFiles, and the
// listener thread on the simulated directory-change reads.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "tests/watcher/watcher_support.h"

namespace kestrel::testing {
namespace {

using Paths = std::vector<std::string>;

class CallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Machine::Reset(21);
    AddDrive('C');
    watcher = std::make_unique<Watcher>("C", "");
    TakeSemaphoreCounts(*watcher);  // the worker's first wake-up
  }

  // Runs one batch; returns the semaphore counts it released.
  int Deliver(const std::vector<ChangeRecord>& records, int64_t received = -1) {
    const uint32_t filled = FillChangeBuffer(*watcher, records);
    watcher->callback(received >= 0 ? static_cast<uint32_t>(received) : filled);
    return TakeSemaphoreCounts(*watcher);
  }

  std::unique_ptr<Watcher> watcher;
};

TEST_F(CallbackTest, RepeatsExclusionsAndWakeUps) {
  struct Case {
    const char* what;
    std::vector<ChangeRecord> records;
    Paths queued;
    int wakeUps;
  } const cases[] = {
      {"one record", {{3, u"a.txt"}}, {"C:\\a.txt"}, 1},
      {"a repeat right after", {{3, u"a.txt"}, {3, u"a.txt"}}, {"C:\\a.txt"}, 2},
      {"only consecutive repeats are dropped",
       {{1, u"a.txt"}, {3, u"b.txt"}, {3, u"a.txt"}},
       {"C:\\a.txt", "C:\\b.txt", "C:\\a.txt"},
       3},
      {"the comparison is case-sensitive",
       {{3, u"A.txt"}, {3, u"a.txt"}},
       {"C:\\A.txt", "C:\\a.txt"},
       2},
      {"every action from 1 to 5",
       {{1, u"1"}, {2, u"2"}, {3, u"3"}, {4, u"4"}, {5, u"5"}},
       {"C:\\1", "C:\\2", "C:\\3", "C:\\4", "C:\\5"},
       5},
      {"a subdirectory", {{3, u"dir\\sub\\f.dat"}}, {"C:\\dir\\sub\\f.dat"}, 1},
      {"the recycle bin, the page file, RECYCLE in any case anywhere",
       {{3, u"RECYCLER\\S-1-5\\Dc1.txt"},
        {3, u"pagefile.sys"},
        {3, u"docs\\notrecycled.txt"},
        {3, u"docs\\ok.txt"},
        {3, u"x\\ffastun.ffl"}},
       {"C:\\docs\\ok.txt"},
       5},
      {"an action of 0 ends the batch", {{3, u"a"}, {0, u"b"}, {3, u"c"}}, {"C:\\a"}, 1},
      {"an action of 6 ends the batch", {{3, u"a"}, {6, u"b"}, {3, u"c"}}, {"C:\\a"}, 1},
      {"an action far out of range ends the batch", {{0x80000003u, u"b"}, {3, u"c"}}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    watcher->incomingFiles.clear();
    EXPECT_EQ(Deliver(c.records), c.wakeUps);
    EXPECT_EQ(IncomingPaths(*watcher), c.queued);
  }
}

TEST_F(CallbackTest, QueuedRecordsCarryTheBatchTimeAndNoLayout) {
  os::Sleep(123000);
  Deliver({{3, u"a"}, {3, u"b"}});
  ASSERT_EQ(watcher->incomingFiles.size(), 2u);
  for (const FileRecord& record : watcher->incomingFiles) {
    EXPECT_EQ(record.changeTime, os::CurrentTime());
    EXPECT_EQ(record.attempts, 0);
    EXPECT_EQ(record.firstLcn, 0);
    EXPECT_EQ(record.clusterLength, 0);
    EXPECT_EQ(record.allocatedClusters, 0);
    EXPECT_EQ(record.fragmentCount, 0);
  }
}

TEST_F(CallbackTest, ExcludeListChangesApply) {
  std::string name = "temp";
  watcher->AddExcludeName(name);
  Deliver({{3, u"Temp\\x.tmp"}, {3, u"docs\\a"}});
  EXPECT_EQ(IncomingPaths(*watcher), Paths{"C:\\docs\\a"});

  // An empty entry is contained in every path.
  watcher->incomingFiles.clear();
  std::string empty;
  watcher->AddExcludeName(empty);
  EXPECT_EQ(Deliver({{3, u"docs\\a"}, {3, u"b"}}), 2);
  EXPECT_TRUE(IncomingPaths(*watcher).empty());
  watcher->RemoveExcludeName(empty);
  Deliver({{3, u"b"}});
  EXPECT_EQ(IncomingPaths(*watcher), Paths{"C:\\b"});
}

TEST_F(CallbackTest, NamesAreNarrowedToTheCodePage) {
  struct Case {
    const char* what;
    std::u16string name;
    Paths queued;
  } const cases[] = {
      {"Latin-1 letters keep their byte", u"caf\u00e9.txt", {"C:\\caf\xe9.txt"}},
      {"U+00FF", u"\u00ff", {"C:\\\xff"}},
      // Taking the low byte would queue "C:\x-.txt", some other file.
      {"a character outside the code page", u"x\u4e2d.txt", {}},
      {"a lone surrogate", u"x\xd800", {}},
      // Narrowed, the zero would end the path early.
      {"a zero inside the name", std::u16string(u"ab\0cd", 5), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    watcher->incomingFiles.clear();
    EXPECT_EQ(Deliver({{3, c.name}}), 1);
    EXPECT_EQ(IncomingPaths(*watcher), c.queued);
  }
  // The record after an unusable name is handled as usual, and it is no repeat.
  watcher->incomingFiles.clear();
  Deliver({{3, u"a"}, {3, u"\u4e2d"}, {3, u"a"}});
  EXPECT_EQ(IncomingPaths(*watcher), (Paths{"C:\\a", "C:\\a"}));
}

TEST_F(CallbackTest, NamesLongerThanTheNarrowingBufferAreSkipped) {
  const std::u16string fits(1023, u'n');
  const std::u16string tooLong(1024, u'l');
  EXPECT_EQ(Deliver({{3, tooLong}, {3, u"b"}}), 2);
  EXPECT_EQ(Deliver({{3, fits}}), 1);
  EXPECT_EQ(Deliver({{3, tooLong + u"x"}}), 1);
  EXPECT_EQ(IncomingPaths(*watcher), (Paths{"C:\\b", "C:\\" + std::string(1023, 'n')}));
}

TEST_F(CallbackTest, RecordsReachingPastTheBytesReceivedEndTheBatch) {
  struct Case {
    const char* what;
    std::vector<ChangeRecord> records;
    int64_t received;  // -1: all that was laid out
    Paths queued;
    int wakeUps;
  } const cases[] = {
      {"name length past the end", {{3, u"a"}, {3, u"b", -1, 4000}}, -1, {"C:\\a"}, 1},
      {"name length past the end of the buffer", {{3, u"a", -1, 0xFFFFFFF0u}}, -1, {}, 0},
      {"next offset past the end", {{3, u"a", 4000}, {3, u"b"}}, -1, {"C:\\a"}, 1},
      {"next offset that wraps round", {{3, u"a", 0xFFFFFFFCu}, {3, u"b"}}, -1, {"C:\\a"}, 1},
      {"received cuts the second record", {{3, u"a"}, {3, u"bbbb"}}, 16 + 14, {"C:\\a"}, 1},
      {"received shorter than a record header", {{3, u"a"}}, 11, {}, 0},
      {"received larger than the buffer", {{3, u"a"}}, 100000, {"C:\\a"}, 1},
      // The name's last byte is what makes the record fit exactly.
      {"a record that ends exactly at the end", {{3, u"abc"}}, 12 + 6, {"C:\\abc"}, 1},
      {"an odd name length drops the odd byte", {{3, u"abc", -1, 5}}, -1, {"C:\\ab"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    watcher->incomingFiles.clear();
    EXPECT_EQ(Deliver(c.records, c.received), c.wakeUps);
    EXPECT_EQ(IncomingPaths(*watcher), c.queued);
  }
}

// Wine does not pad the records: behind a name of odd length the next record starts two
// bytes off the DWORD boundary. A record at any offset, even an odd byte offset, is read as
// one on the boundary is, and still bounded by what was received.
TEST_F(CallbackTest, RecordsOffTheDwordBoundaryAreParsedAndBounded) {
  const std::vector<ChangeRecord> records = {{1, u"a"}, {3, u"odd"}, {3, u"even"}, {3, u"e"}};
  const Paths all = {"C:\\a", "C:\\odd", "C:\\even", "C:\\e"};
  struct Case {
    const char* what;
    uint32_t alignment, slack;
    std::vector<uint32_t> offsets;  // where the records start
  } const cases[] = {
      {"padded, as Windows lays them out", 4, 0, {0, 16, 36, 56}},
      {"not padded, as Wine lays them out", 1, 0, {0, 14, 32, 52}},
      {"odd byte offsets", 1, 1, {0, 15, 34, 55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    watcher->incomingFiles.clear();
    const uint32_t filled = FillChangeBuffer(*watcher, records, c.alignment, c.slack);
    for (size_t i = 1; i < c.offsets.size(); ++i) {
      uint32_t next = 0;
      std::memcpy(&next, watcher->changeBuffer + c.offsets[i - 1], 4);
      ASSERT_EQ(c.offsets[i - 1] + next, c.offsets[i]);
    }
    watcher->callback(filled);
    EXPECT_EQ(TakeSemaphoreCounts(*watcher), 4);
    EXPECT_EQ(IncomingPaths(*watcher), all);

    // Cut inside the last record's name: the records before it are handed on, it is not.
    watcher->incomingFiles.clear();
    FillChangeBuffer(*watcher, records, c.alignment, c.slack);
    watcher->callback(c.offsets.back() + 12 + 1);
    EXPECT_EQ(TakeSemaphoreCounts(*watcher), 3);
    EXPECT_EQ(IncomingPaths(*watcher), Paths(all.begin(), all.end() - 1));
  }
}

// The listener thread on its own, on the simulated directory-change reads.
class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Machine::Reset(22);
    volume = &AddDrive('C');
    watcher = std::make_unique<Watcher>("C", "");
    watcher->listenerThread = os::BeginThreadEx(Watcher::ChangeNotifyProc, watcher.get());
    os::Sleep(10);
  }
  void TearDown() override {
    watcher.reset();
    EXPECT_EQ(sim::LiveThreadCount(), 0u);
  }

  sim::SimVolume* volume = nullptr;
  std::unique_ptr<Watcher> watcher;
};

TEST_F(ListenerTest, WrittenFilesReachIncomingFiles) {
  os::Handle program = sim::StartThread(
      [&] {
        volume->WriteFile("a.txt", 4);
        os::Sleep(1000);
        volume->CreateDirectory("dir");
        volume->WriteFile("dir\\b.txt", 2);
        os::Sleep(1000);
        volume->ExtendFile("a.txt", 3);
        os::Sleep(1000);
        volume->DeleteFile("dir\\b.txt");
        os::Sleep(1000);
        volume->WriteFile("RECYCLER\\x", 1);
        os::Sleep(1000);
        volume->TruncateFile("a.txt", 1);
      },
      "program");
  os::WaitForSingleObject(program, os::kInfinite);
  os::CloseHandle(program);
  os::Sleep(100);
  // Only size changes are asked for: the deletion is not reported.
  EXPECT_EQ(IncomingPaths(*watcher),
            (Paths{"C:\\a.txt", "C:\\dir\\b.txt", "C:\\a.txt", "C:\\a.txt"}));
}

// A burst of changes, as an archive unpacked or a build writes: every file of it is queued.
// What the system keeps between two reads comes in batches; what overflows its buffer is
// found again by one walk of the tree once the burst is over (or at the stop), which
// leaves the files from before the burst and the excluded folders alone. A third of the
// files keep an old last-write time, as unpacked files do.
TEST(ListenerBurst, EveryFileOfABurstIsQueued) {
  struct Case {
    const char* what;
    int files;
    int perGroup;    // written back to back
    uint32_t gapMs;  // between two groups
    int walks;       // 0: no batch overflows the buffer
    bool exitAtOnce;
  };
  const Case cases[] = {
      {"1,000 files in a second", 1000, 100, 100, 0, false},
      {"10,000 files in a second", 10000, 1000, 100, 1, false},
      {"10,000 files at once", 10000, 10000, 0, 1, false},
      {"10,000 files at once, then Exit", 10000, 10000, 0, 1, true},
      // Losses that go on: the walk waits at most ten seconds, then another follows the end.
      {"15,000 files in fourteen seconds", 15000, 1000, 900, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Machine::Reset(23);
    sim::SimVolume& volume = AddDrive('C', 32768);
    const uint64_t longAgo = Machine().SystemFileTime() - 365ull * 24 * 3600 * 10000000;
    for (int i = 0; i < 200; ++i) volume.CreateFileWithExtents(Format("old\\kept%d", i), {});
    os::Sleep(60000);
    auto watcher = std::make_unique<Watcher>("C", "");
    watcher->listenerThread = os::BeginThreadEx(Watcher::ChangeNotifyProc, watcher.get());
    os::Sleep(10);

    std::set<std::string> expected;
    for (int i = 0; i < c.files; ++i) {
      const bool excluded = i % 100 == 99;
      const std::string name = Format(
          excluded ? "RECYCLER\\S-1-5\\%02d\\file%05d.dat" : "unpacked\\dir%02d\\file%05d.dat",
          i % 20, i);
      volume.WriteFile(name, 1);
      if (i % 3 == 0) volume.SetLastWriteTime(name, longAgo);
      if (!excluded) expected.insert("C:\\" + name);
      if ((i + 1) % c.perGroup == 0 && c.gapMs) os::Sleep(c.gapMs);
    }
    std::set<std::string> queued;
    if (c.exitAtOnce) {
      std::list<FileRecord> out;
      watcher->GetFileListAndExit(out);
      for (const FileRecord& record : out) queued.insert(record.path);
    } else {
      os::Sleep(2000);
      for (const std::string& path : IncomingPaths(*watcher)) queued.insert(path);
    }
    EXPECT_EQ(queued.size(), expected.size());
    EXPECT_TRUE(queued == expected);
    const Watcher::LostChangeFigures& figures = watcher->lostChanges;
    EXPECT_EQ(figures.lostBatches > 0, c.walks > 0) << figures.lostBatches;
    EXPECT_EQ(figures.walks, c.walks);
    if (c.walks == 1) {
      // The drive's root, "old", "unpacked" and its twenty folders; not the recycle bin.
      EXPECT_EQ(figures.foldersListed, 23);
      EXPECT_GE(figures.filesQueued, c.files / 2);
    }
    watcher.reset();
    EXPECT_EQ(sim::LiveThreadCount(), 0u);
  }
}

TEST_F(ListenerTest, StopsAtOnce) {
  os::Sleep(3600000);
  const uint64_t stopped = NowMs();
  watcher->stopEvent.Set();
  ASSERT_EQ(os::WaitForSingleObject(watcher->listenerThread, os::kInfinite), os::kWaitObject0);
  EXPECT_EQ(NowMs(), stopped);
  uint32_t exitCode = 0;
  os::GetExitCodeThread(watcher->listenerThread, &exitCode);
  EXPECT_EQ(exitCode, 1u);
}

}  // namespace
}  // namespace kestrel::testing
