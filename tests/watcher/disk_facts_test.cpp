// What the program learns of today's Windows, on the versions where the answers differ:
// the seek-penalty question, and the file-system redirection of a 32-bit program on
// 64-bit Windows, which the worker turns off for itself.
#include "watcher/disk_facts.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/sim/counters/physical_disks.h"
#include "platform/sim/kernel/threads.h"
#include "platform/storage.h"
#include "platform/sync.h"
#include "tests/watcher/watcher_support.h"

namespace kestrel::testing {
namespace {

TEST(SolidStateDisks, OnlyADiskThatSaysItHasNoSeekPenaltyCountsAsSolidState) {
  struct Case {
    const char* name;
    sim::WindowsVersion windows;
    std::optional<uint32_t> queryError;  // as under Wine
    bool solidStateSeen;
  };
  for (const Case& c : {Case{"Windows 2000", sim::kWindows2000, std::nullopt, false},
                        Case{"Windows XP", sim::kWindowsXp, std::nullopt, false},
                        Case{"Vista", sim::kWindowsVista, std::nullopt, false},
                        Case{"Windows 7", sim::kWindows7, std::nullopt, true},
                        Case{"Windows 10", sim::kWindows10, std::nullopt, true},
                        Case{"Wine", sim::kWindows7, os::kErrorNotSupported, false}}) {
    SCOPED_TRACE(c.name);
    sim::Machine::Reset(3).windowsVersion = c.windows;
    AddDrive('C');
    AddDrive('D');
    sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
    disks.SetSolidState(disks.AddDisk("C"), true);
    disks.AddDisk("D");
    disks.seekPenaltyQueryError = c.queryError;
    EXPECT_EQ(IsOnSolidStateDisk("C:\\"), c.solidStateSeen);
    EXPECT_FALSE(IsOnSolidStateDisk("D:\\"));
    EXPECT_FALSE(IsOnSolidStateDisk("Q:\\"));  // no such drive
    EXPECT_EQ(Machine().kernel().OpenHandlesOnVolume('C'), 0u);
  }
}

class Wow64Test : public ::testing::Test {
 protected:
  // Drive C: with a Windows folder holding a program's two builds of one library.
  void Start(bool wow64) {
    sim::Machine& machine = sim::Machine::Reset(5);
    machine.windowsVersion = sim::kWindows7;
    machine.wow64 = wow64;
    machine.environment["SystemRoot"] = "C:\\WINDOWS";
    machine.environment["SystemDrive"] = "C:";
    volume = &AddDrive('C');
  }
  // The size the open of `path` finds, in clusters, or -1.
  static int64_t OpenedSize(const std::string& path) {
    const os::Handle file =
        os::CreateFileA(path.c_str(), 0, os::kFileShareAll, os::kOpenExisting, 0);
    if (!os::IsValid(file)) return -1;
    os::CloseHandle(file);
    os::FindData found{};
    // The search is not redirected: it tells which file the open meant by its size.
    const os::Handle search = os::FindFirstFileA(path.c_str(), &found);
    if (os::IsValid(search)) os::FindClose(search);
    return found.fileSizeLow / 4096;
  }

  sim::SimVolume* volume = nullptr;
};

TEST_F(Wow64Test, AThreadOpensSystem32OnlyWithRedirectionTurnedOff) {
  for (bool wow64 : {false, true}) {
    SCOPED_TRACE(wow64 ? "32-bit program on 64-bit Windows" : "native program");
    Start(wow64);
    volume->WriteFile("WINDOWS\\System32\\shell.dll", 7);
    // Only the 32-bit build exists: a redirected open finds nothing else.
    volume->WriteFile("WINDOWS\\SysWOW64\\other.dll", 3);

    const os::Handle plain = os::CreateFileA("C:\\WINDOWS\\System32\\shell.dll", 0,
                                             os::kFileShareAll, os::kOpenExisting, 0);
    EXPECT_EQ(os::IsValid(plain), !wow64);
    if (os::IsValid(plain)) os::CloseHandle(plain);
    EXPECT_EQ(os::IsValid(os::CreateFileA("C:\\windows\\system32\\other.dll", 0, os::kFileShareAll,
                                          os::kOpenExisting, 0)),
              wow64);

    {
      const FileSystemRedirectionOff off;
      EXPECT_EQ(off.active(), wow64);
      EXPECT_EQ(OpenedSize("C:\\WINDOWS\\System32\\shell.dll"), 7);
      // Another thread keeps its redirection.
      bool otherOpened = true;
      const os::Handle other = sim::StartThread(
          [&] {
            const os::Handle h = os::CreateFileA("C:\\WINDOWS\\System32\\shell.dll", 0,
                                                 os::kFileShareAll, os::kOpenExisting, 0);
            otherOpened = os::IsValid(h);
            if (otherOpened) os::CloseHandle(h);
          },
          "other");
      os::WaitForSingleObject(other, os::kInfinite);
      os::CloseHandle(other);
      EXPECT_EQ(otherOpened, !wow64);
    }
    // Turned on again when it goes.
    const os::Handle again = os::CreateFileA("C:\\WINDOWS\\System32\\shell.dll", 0,
                                             os::kFileShareAll, os::kOpenExisting, 0);
    EXPECT_EQ(os::IsValid(again), !wow64);
    if (os::IsValid(again)) os::CloseHandle(again);
  }
}

TEST_F(Wow64Test, TheWorkerDefragmentsTheSystem32FileAChangeNames) {
  for (bool wow64 : {false, true}) {
    SCOPED_TRACE(wow64 ? "32-bit program on 64-bit Windows" : "native program");
    Start(wow64);
    auto watcher = std::make_unique<Watcher>("C", "");
    watcher->StartThreads();
    os::Sleep(1000);
    // The 32-bit counterpart is in one piece; the file the change names is not.
    volume->WriteFile("WINDOWS\\SysWOW64\\drivers.dll", 4);
    WriteFragmentedFile(*volume, "WINDOWS\\System32\\drivers.dll", 4, 4, 3000);
    ASSERT_EQ(volume->Extents("WINDOWS\\System32\\drivers.dll").size(), 4u);
    os::Sleep(40000);
    volume->WriteFile("other.txt", 1);  // a later change wakes the worker
    os::Sleep(15000);
    EXPECT_EQ(volume->Extents("WINDOWS\\System32\\drivers.dll").size(), 1u);
    EXPECT_EQ(watcher->fragmentsSaved, 3);
    watcher.reset();
    EXPECT_EQ(sim::LiveThreadCount(), 0u);
  }
}

}  // namespace
}  // namespace kestrel::testing

namespace kestrel::testing {
namespace {

TEST(ShadowCopies, TheIdleMonitorFindsTheVolumesOwnRestorePoints) {
  struct Case {
    const char* name;
    sim::WindowsVersion windows;
    bool snapshotOfC, snapshotOfD;
    bool seenAtOnce;
  };
  for (const Case& c : {Case{"Windows XP", sim::kWindowsXp, true, true, false},
                        Case{"Windows 10, another volume's", sim::kWindows10, true, false, false},
                        Case{"Windows 10, its own", sim::kWindows10, false, true, true}}) {
    SCOPED_TRACE(c.name);
    sim::Machine::Reset(9).windowsVersion = c.windows;
    sim::SimVolume& driveC = AddDrive('C');
    sim::SimVolume& driveD = AddDrive('D');
    sim::PhysicalDisks& disks = sim::PhysicalDisks::Current();
    disks.AddDisk("CD");
    if (c.snapshotOfC) driveC.TakeSnapshot();
    if (c.snapshotOfD) driveD.TakeSnapshot();
    auto watcher = std::make_unique<Watcher>("D", disks.InstanceName(0));
    watcher->StartThreads();
    os::Sleep(5000);
    EXPECT_EQ(watcher->hasShadowCopies, c.seenAtOnce ? 1 : 0);
    int queries = 0;
    for (const std::string& call : disks.comCalls) queries += call.rfind("ExecQuery(", 0) == 0;
    EXPECT_EQ(queries, c.windows.major < 6 ? 0 : 1);  // not at every measurement

    // A restore point made later is found at a later look, some minutes on.
    if (!c.snapshotOfD) driveD.TakeSnapshot();
    os::Sleep(11 * 60 * 1000);
    EXPECT_EQ(watcher->hasShadowCopies, c.windows.major < 6 ? 0 : 1);
    watcher.reset();
    EXPECT_EQ(disks.liveComObjects, 0);
    EXPECT_EQ(disks.comMisuses, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kestrel::testing
