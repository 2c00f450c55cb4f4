// Binding a Volume to drives, the fallback for volumes without NTFS data, and the mapping
// of Win32 errors and NTSTATUS values to results and trace lines.
#include <cstring>
#include <exception>

#include "defrag/relocation.h"
#include "engine_fixture.h"
#include "platform/diagnostics.h"
#include "platform/files.h"

namespace kestrel {
namespace {

using BindingTest = EngineTest;

TEST_F(BindingTest, DriveRootInEitherCaseBindsTheSameDevice) {
  for (const char* root : {"C:\\", "c:\\"}) {
    SCOPED_TRACE(root);
    MakeVolume();
    Volume volume(root);
    EXPECT_EQ(volume.driveIndex, 2);
    EXPECT_STREQ(volume.devicePath, "\\\\.\\C:");
    EXPECT_EQ(volume.driveLetter, std::string(1, root[0]));
    EXPECT_TRUE(os::IsValid(volume.volumeHandle));
    EXPECT_FALSE(volume.notNtfs);
    EXPECT_TRUE(volume.bitmapStale);  // read while binding, due again before the first search
    EXPECT_EQ(volume.totalClusters(), disk().totalClusters());
    // The bitmap metafile's size plus room for the header.
    EXPECT_EQ(volume.bitmapBufferSize, disk().totalClusters() / 8 + 160);
    EXPECT_EQ(calls(os::kFsctlGetNtfsVolumeData), 1);
    EXPECT_EQ(calls(os::kFsctlGetVolumeBitmap), 1);
  }
}

TEST_F(BindingTest, SameDriveStringSkipsRebindingOtherSpellingReopens) {
  Volume volume("c:\\");
  EXPECT_EQ(volume.BindDrive("c:\\dir\\file"), 2);
  EXPECT_EQ(calls(os::kFsctlGetNtfsVolumeData), 1);
  EXPECT_EQ(calls(os::kFsctlGetVolumeBitmap), 1);

  EXPECT_EQ(volume.BindDrive("C:\\dir\\file"), 2);
  EXPECT_EQ(volume.driveLetter, "C");
  EXPECT_STREQ(volume.devicePath, "\\\\.\\C:");
  EXPECT_EQ(calls(os::kFsctlGetNtfsVolumeData), 2);
  EXPECT_EQ(calls(os::kFsctlGetVolumeBitmap), 2);
  EXPECT_EQ(machine().kernel().OpenHandlesOnVolume('C'), 1u);
}

TEST_F(BindingTest, ClosedHandleIsReopenedBySameDrive) {
  Volume volume("C:\\");
  volume.CloseVolume();
  EXPECT_FALSE(os::IsValid(volume.volumeHandle));
  EXPECT_EQ(volume.BindDrive("C:\\x"), 2);
  EXPECT_TRUE(os::IsValid(volume.volumeHandle));
  EXPECT_EQ(calls(os::kFsctlGetNtfsVolumeData), 2);
}

TEST_F(BindingTest, EmptyRootAndDriveABindNothingUsable) {
  Volume empty("");
  EXPECT_EQ(empty.driveIndex, 0);
  EXPECT_EQ(empty.driveLetter, ".");
  EXPECT_FALSE(os::IsValid(empty.volumeHandle));
  EXPECT_EQ(empty.bitmapBuffer, nullptr);
  EXPECT_EQ(empty.BindDrive(""), 0);
  EXPECT_EQ(nowMs(), 0u);

  // Drive A: is tried like any other drive, but index 0 is the failure value.
  Volume floppy("A:\\");
  EXPECT_EQ(floppy.driveIndex, 0);
  EXPECT_FALSE(os::IsValid(floppy.volumeHandle));
  EXPECT_EQ(floppy.GetFragmentCount("A:\\file"), kFileUnusable);
}

TEST_F(BindingTest, PathNotStartingWithALetterRaisesAfterItsMessage) {
  struct Case {
    const char* path;
    const char* line;
  } cases[] = {
      {"/tmp/file", "Usage: Kestrel <drive letter>\n"},
      {"1:\\file", "illegal drive: 1\n"},
      {"\\\\server\\share", "illegal drive: \\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MakeVolume();
    Volume volume("C:\\");
    ClearChannels();
    bool raised = false;
    try {
      volume.BindDrive(c.path);
    } catch (const std::exception& error) {  // the watcher's handlers catch std::exception
      raised = true;
      EXPECT_NE(dynamic_cast<const IllegalDriveError*>(&error), nullptr);
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(out(), c.line);
    EXPECT_EQ(debug(), "");
    EXPECT_EQ(volume.driveLetter, std::string(1, c.path[0]));
    EXPECT_FALSE(os::IsValid(volume.volumeHandle));
    // The next good path binds normally.
    EXPECT_EQ(volume.BindDrive("C:\\file"), 2);
    EXPECT_TRUE(os::IsValid(volume.volumeHandle));
  }
  EXPECT_THROW(Volume("9:\\"), IllegalDriveError);
}

TEST_F(BindingTest, UnopenableDrivesLeaveTheHandleClosedAfterTenSecondsOfRetries) {
  struct Case {
    const char* name;
    const char* root;
  } cases[] = {
      {"no medium", "E:\\"},
      {"no such drive", "Q:\\"},
      {"no rights", "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeVolume();
    machine().fileSystem().AddDriveWithoutMedium('E');
    if (std::strcmp(c.name, "no rights") == 0) machine().administrator = false;
    Volume volume(c.root);
    EXPECT_FALSE(os::IsValid(volume.volumeHandle));
    EXPECT_EQ(nowMs(), 10000u);
    EXPECT_TRUE(volume.notNtfs);
    EXPECT_EQ(volume.bitmapBufferSize, 16402);
    volume.bitmapStale = true;
    EXPECT_FALSE(volume.ReadBitmap());
    uint32_t length = 0;
    EXPECT_EQ(volume.FindFreeRun(0, 0, length, 0), 0);
    EXPECT_EQ(volume.FindBiggestFreeSpace(length), 0);
    EXPECT_EQ(length, 0u);
  }
}

TEST_F(BindingTest, VolumeWithoutNtfsDataRunsOnTheFallbackGeometry) {
  // Smaller and larger than the fallback guess of 131216 clusters.
  struct Case {
    int64_t clusters;
    int bitmapCalls;
  } cases[] = {
      {50000, 2},   // fits, wrong size: resized and read again
      {200000, 3},  // does not fit: grown by 16402 bytes, then resized and read again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clusters);
    sim::VolumeConfig config;
    config.ntfs = false;
    config.totalClusters = c.clusters;
    MakeVolume(config);
    disk().AllocateClusters(1000, 100);
    Volume volume("C:\\");
    EXPECT_TRUE(os::IsValid(volume.volumeHandle));
    EXPECT_TRUE(volume.notNtfs);
    EXPECT_EQ(calls(os::kFsctlGetNtfsVolumeData), 11);
    EXPECT_EQ(nowMs(), 10000u);
    EXPECT_EQ(calls(os::kFsctlGetVolumeBitmap), c.bitmapCalls);
    EXPECT_EQ(volume.totalClusters(), c.clusters);
    EXPECT_EQ(volume.bitmapBufferSize, c.clusters / 8 + 160);
    EXPECT_EQ(volume.ntfsData.MftZoneStart, 0);
    EXPECT_EQ(volume.ntfsData.MftZoneEnd, 0);
    // The real bitmap is in use: the foreign run is seen, the end of the volume is free.
    uint32_t length = 0;
    EXPECT_EQ(volume.FindFreeRun(0, 0, length, 0), 16);
    EXPECT_EQ(length, 1000u - 16u);
    EXPECT_EQ(volume.FindFreeRun(1000, 1, length, 0), 1100);
    EXPECT_EQ(length, static_cast<uint32_t>(c.clusters - 1100));
  }
}

TEST_F(BindingTest, RebindingOntoNtfsReservesTheMftZoneAgain) {
  sim::VolumeConfig fat;
  fat.ntfs = false;
  fat.letter = 'F';
  machine().fileSystem().AddVolume(fat);
  sim::VolumeConfig ntfs;
  ntfs.letter = 'D';
  ntfs.mftZoneStart = 16;
  ntfs.mftZoneEnd = 999;
  machine().fileSystem().AddVolume(ntfs);

  Volume volume("F:\\");
  ASSERT_TRUE(volume.notNtfs);
  ASSERT_EQ(volume.GetFragmentCount("D:\\missing"), kFileUnusable);
  EXPECT_EQ(volume.driveIndex, 3);
  EXPECT_FALSE(volume.notNtfs);
  uint32_t length = 0;
  EXPECT_EQ(volume.FindFreeRun(0, 0, length, 0), 1000);
}

// An NTFS volume whose NTFS data fails for a while (locked for a moment) answers as a FAT
// volume does; what tells them apart is the file system the volume names. The NTFS volume
// keeps its MFT zone clear of data even then, and the next binding call that obtains the
// data puts the Volume back on its real geometry.
TEST_F(BindingTest, APassingFailureOfTheNtfsDataNeverOpensTheMftZone) {
  sim::VolumeConfig config;
  config.mftZoneStart = 16;
  config.mftZoneEnd = 2000;
  MakeVolume(config);
  MakeFile("big.dat", {{5000, 40}});
  // The binding's eleven attempts and the first retry after it fail.
  disk().InjectStatus(os::kFsctlGetNtfsVolumeData, os::kStatusInvalidDeviceRequest, 12);
  Volume volume("C:\\");
  EXPECT_TRUE(volume.notNtfs);
  EXPECT_TRUE(volume.mftZoneUnknown);
  EXPECT_EQ(volume.totalClusters(), disk().totalClusters());  // from the bitmap's answer
  uint32_t length = 0;
  EXPECT_EQ(volume.FindFreeRun(0, 0, length, 0), 0);
  EXPECT_EQ(volume.FindBiggestFreeSpace(length), 0);

  // The file is looked at and offered to the strategy while the data still fails.
  FileInfo info;
  ASSERT_TRUE(RefreshFileInfo(&volume, "C:\\big.dat", info));
  EXPECT_EQ(calls(os::kFsctlGetNtfsVolumeData), 12);
  EXPECT_EQ(MoveFileLower(&volume, info).Process(), 0);
  EXPECT_EQ(disk().Extents("big.dat"), (std::vector<sim::Extent>{{0, 40, 5000}}));

  // The next look binds again, and the move goes below the file but above the zone.
  ASSERT_TRUE(RefreshFileInfo(&volume, "C:\\big.dat", info));
  EXPECT_FALSE(volume.notNtfs);
  EXPECT_FALSE(volume.mftZoneUnknown);
  EXPECT_EQ(volume.ntfsData.MftZoneEnd, 2000);
  EXPECT_EQ(MoveFileLower(&volume, info).Process(), 1);
  EXPECT_EQ(disk().Extents("big.dat"), (std::vector<sim::Extent>{{0, 40, 2001}}));
  // Once bound, the drive is not asked again.
  volume.GetFragmentCount("C:\\big.dat");
  EXPECT_EQ(calls(os::kFsctlGetNtfsVolumeData), 13);
}

TEST_F(BindingTest, AVolumeThatSaysItIsNotNtfsKeepsTheFallbackAndIsNotAskedAgain) {
  sim::VolumeConfig config;
  config.ntfs = false;
  MakeVolume(config);
  MakeFile("f.dat", {{5000, 40}});
  Volume volume("C:\\");
  EXPECT_TRUE(volume.notNtfs);
  EXPECT_FALSE(volume.mftZoneUnknown);
  FileInfo info;
  ASSERT_TRUE(RefreshFileInfo(&volume, "C:\\f.dat", info));
  EXPECT_EQ(calls(os::kFsctlGetNtfsVolumeData), 11);
  EXPECT_EQ(MoveFileLower(&volume, info).Process(), 1);
  EXPECT_EQ(disk().Extents("f.dat"), (std::vector<sim::Extent>{{0, 40, 16}}));
}

TEST(BindingExitTest, MissingNtFsControlFileEndsTheProcess) {
  EXPECT_EXIT(
      {
        sim::Machine& machine = sim::Machine::Reset(1);
        machine.exportsNtFsControlFile = false;
        machine.fileSystem().AddVolume(sim::VolumeConfig{});
        // The exit shows standard output, then the debugger channel.
        os::OutputDebugStringA("[debugger]");
        Volume volume("C:\\");
      },
      ::testing::ExitedWithCode(1),
      "Could not find NtFsControlFile entry point in NTDLL\\.DLL\n\\[debugger\\]");
}

TEST_F(BindingTest, MissingEntryPointMakesControlCallsFailInsteadOfCallingNothing) {
  // Drive A: binds fully (retries, fallback, bitmap read) before construction gives up on
  // index 0, so the entry point's absence is met by calls rather than by the exit.
  sim::VolumeConfig floppyDisk;
  floppyDisk.letter = 'A';
  floppyDisk.totalClusters = 2880;
  machine().fileSystem().AddVolume(floppyDisk);
  disk().WriteFile("f", 10);
  machine().exportsNtFsControlFile = false;

  Volume floppy("A:\\");
  EXPECT_EQ(floppy.driveIndex, 0);
  EXPECT_TRUE(floppy.notNtfs);
  EXPECT_EQ(nowMs(), 10000u);
  uint32_t length = 0;
  EXPECT_EQ(floppy.FindFreeRun(0, 0, length, 0), 0);
  bool virtualRuns = true;
  int64_t firstLcn = 5;
  EXPECT_EQ(floppy.GetClusterLength("C:\\f", virtualRuns, firstLcn), 0);
  EXPECT_FALSE(virtualRuns);
  EXPECT_EQ(firstLcn, 0);
  EXPECT_EQ(calls(os::kFsctlGetRetrievalPointers), 0);
}

TEST_F(BindingTest, Win32ErrorsMapToBusyOrUnusable) {
  Volume volume("C:\\");
  struct Case {
    uint32_t code;
    int32_t result;
    const char* line;
  } cases[] = {
      {2, kFileUnusable, ""},
      {3, kFileUnusable, ""},
      {5, kFileUnusable, ""},
      {32, kFileBusy, ""},
      {87, kFileUnusable, "The parameter is incorrect.\r\n - error code=87\n"},
      {21, kFileUnusable, "The device is not ready.\r\n - error code=21\n"},
      {4242, kFileUnusable, " - error code=4242\n"},  // no system text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ClearChannels();
    EXPECT_EQ(volume.MapWin32Error(c.code), c.result);
    EXPECT_EQ(out(), c.line);
    EXPECT_EQ(debug(), c.line);
  }
}

TEST_F(BindingTest, FileOpenFailuresGiveResultCodesAndReportUnusualErrors) {
  disk().WriteFile("busy", 4);
  disk().SetOpenWithoutSharing("busy", true);
  disk().WriteFile("locked", 4);
  disk().SetAccessDenied("locked", true);
  disk().CreateDirectory("dir");
  machine().fileSystem().AddDriveWithoutMedium('E');
  Volume volume("C:\\");
  struct Case {
    const char* path;
    int32_t fragments;
  } cases[] = {
      {"C:\\busy", kFileBusy},        {"C:\\locked", kFileUnusable},
      {"C:\\missing", kFileUnusable}, {"C:\\no\\such\\dir\\file", kFileUnusable},
      {"C:\\dir", kFileUnusable},  // directories need backup semantics
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ClearChannels();
    EXPECT_EQ(volume.GetFragmentCount(c.path), c.fragments);
    bool virtualRuns;
    int64_t firstLcn;
    EXPECT_EQ(volume.GetAllocatedClusters(c.path, virtualRuns, firstLcn), c.fragments);
    EXPECT_EQ(volume.GetClusterLength(c.path, virtualRuns, firstLcn), 0);
    EXPECT_TRUE(volume.GetRuns(std::string(c.path)).empty());
    EXPECT_EQ(out(), "");
  }

  // An unusual error: reported when the open fails, and again by the result mapping.
  ClearChannels();
  EXPECT_FALSE(os::IsValid(volume.OpenFileForQuery("E:\\file")));
  const std::string line = "The device is not ready.\r\n - error code=21\n";
  EXPECT_EQ(out(), line);
  EXPECT_EQ(debug(), line);
  ClearChannels();
  bool virtualRuns;
  int64_t firstLcn;
  EXPECT_EQ(volume.GetAllocatedClusters("E:\\file", virtualRuns, firstLcn), kFileUnusable);
  EXPECT_EQ(out(), line + line);
  EXPECT_EQ(debug(), line + line);
}

TEST_F(BindingTest, StatusNamesOnTheDebuggerChannel) {
  Volume volume("C:\\");
  struct Case {
    uint32_t status;
    const char* line;
  } cases[] = {
      {0x00000000u, "STATUS_SUCCESS\n"},
      {0xC000000Du, "STATUS_INVALID_PARAMETER\n"},
      {0xC0000010u, "STATUS_INVALID_DEVICE_REQUEST\n"},
      {0xC0000021u, "STATUS_ALREADY_COMMITTED\n"},
      {0xC0000023u, "STATUS_BUFFER_TOO_SMALL\n"},
      {0xC00000BBu, "Error = 0xc00000bb\n"},
      {0x00000103u, "Error = 0x00000103\n"},
  };
  for (const Case& c : cases) {
    ClearChannels();
    volume.LogStatus(static_cast<os::NtStatus>(c.status));
    EXPECT_EQ(debug(), c.line);
    EXPECT_EQ(out(), "");
  }
}

}  // namespace
}  // namespace kestrel
