// Opening files, directories and volume devices by path, and directory searches, on the
// simulated machine.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dirchanges.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/sim/kernel/kernel.h"
#include "platform/sim/process/process.h"
#include "platform/sim/storage/file_handles.h"
#include "tests/sim/volume_fixture.h"

namespace kestrel::sim {
namespace {

// The files stand for the ways an open can end: one that opens, one held without sharing, one that
// denies access, and a drive E: without a medium. Tests that list the root find these entries
// beside their own.
class FileOpens : public VolumeTest {
 protected:
  void SetUp() override {
    volume.WriteFile("dir\\file", 5);
    volume.WriteFile("busy", 1);
    volume.WriteFile("secret", 1);
    volume.SetOpenWithoutSharing("busy", true);
    volume.SetAccessDenied("secret", true);
    machine.fileSystem().AddDriveWithoutMedium('e');
  }

  // 0 when the open succeeds, else the error it reports.
  uint32_t OpenError(const char* path, uint32_t flags = 0, uint32_t access = os::kGenericRead) {
    // A successful open must set the last error to 0 itself. The odd value put there first shows
    // whether it did, and also keeps an error from an earlier open from being taken for this
    // one's.
    os::SetLastError(12345);
    os::Handle h = os::CreateFileA(path, access, os::kFileShareAll, os::kOpenExisting, flags);
    if (!os::IsValid(h)) return os::GetLastError();
    EXPECT_EQ(os::GetLastError(), 0u) << path;
    EXPECT_TRUE(os::CloseHandle(h));
    return 0;
  }
};

TEST_F(FileOpens, OpensAnswerAsWindowsDoes) {
  // Which error comes back tells how far the path was resolved: a missing last name is file not
  // found; a missing folder, or a file used as one, is path not found. Folders open only with
  // backup semantics. For a missing drive, a path and a device name give different errors.
  struct Case {
    const char* path;
    uint32_t flags;
    uint32_t want;
  } cases[] = {
      {"C:\\dir\\file", 0, 0},
      {"c:\\DIR\\FILE", 0, 0},
      {"C:/dir/file", 0, 0},
      {"C:\\dir\\missing", 0, os::kErrorFileNotFound},
      {"C:\\nodir\\file", 0, os::kErrorPathNotFound},
      {"C:\\dir\\file\\below", 0, os::kErrorPathNotFound},
      {"C:\\dir", 0, os::kErrorAccessDenied},
      {"C:\\dir", os::kFileFlagBackupSemantics, 0},
      {"C:\\", 0, os::kErrorAccessDenied},
      {"C:\\", os::kFileFlagBackupSemantics, 0},
      {"C:\\busy", 0, os::kErrorSharingViolation},
      {"C:\\secret", 0, os::kErrorAccessDenied},
      {"E:\\x", 0, os::kErrorNotReady},
      {"\\\\.\\E:", 0, os::kErrorNotReady},
      {"Q:\\x", 0, os::kErrorPathNotFound},
      {"\\\\.\\Q:", 0, os::kErrorFileNotFound},
      {"\\\\.\\c:", 0, 0},
      {"relative", 0, os::kErrorPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenError(c.path, c.flags), c.want) << c.path;
  EXPECT_EQ(machine.kernel().OpenHandleCount(), 0u);
}

TEST_F(FileOpens, NamesMatchWhateverTheirLetterCaseAndSpelling) {
  volume.WriteFile("Long Directory Name\\Report@2007[draft]_final.txt", 1);
  const char* same[] = {
      "C:\\Long Directory Name\\Report@2007[draft]_final.txt",
      "c:\\LONG DIRECTORY NAME\\REPORT@2007[DRAFT]_FINAL.TXT",
      "C:\\long directory name\\report@2007[draft]_final.txt",
      "C:\\\\Long Directory Name\\\\Report@2007[draft]_final.txt",
      "C:/Long Directory Name/./Report@2007[draft]_final.txt",
      "C:\\dir\\..\\Long Directory Name\\Report@2007[draft]_final.txt",
  };
  for (const char* path : same) EXPECT_EQ(OpenError(path), 0u) << path;
  // Only letters fold: '@' is not '`', '[' is not '{', '_' is not DEL.
  const char* other[] = {
      "C:\\Long Directory Name\\Report`2007[draft]_final.txt",
      "C:\\Long Directory Name\\Report@2007{draft]_final.txt",
      "C:\\Long Directory Name\\Report@2007[draft]\177final.txt",
      "C:\\Long Directory Name\\Report@2007[draft]_final.tx",
  };
  for (const char* path : other) EXPECT_EQ(OpenError(path), os::kErrorFileNotFound) << path;
}

TEST_F(FileOpens, VolumeDevicesNeedAdministrativeRights) {
  machine.administrator = false;
  EXPECT_EQ(OpenError("\\\\.\\C:"), os::kErrorAccessDenied);
  EXPECT_EQ(OpenError("\\\\.\\C:", 0, 0), 0u);  // no data access: allowed to anyone
  EXPECT_EQ(OpenError("C:\\dir\\file"), 0u);
}

// From Vista on only a process with the full token of an administrator opens a volume
// for data: User Account Control's filtered token does not, unless the process was
// started elevated. Below Vista there is no filtering.
TEST_F(FileOpens, VolumeDevicesNeedTheFullTokenFromVistaOn) {
  // Where startedElevated is empty the token alone decides. The fifth row raises a filtered token
  // to full rights, and the last takes them from an elevated one, so the start option outweighs
  // the token in both directions.
  struct Case {
    const WindowsVersion* version;
    UserToken token;
    std::optional<bool> startedElevated;
    uint32_t want;
  } const kCases[] = {
      {&kWindowsXp, UserToken::AdministratorFiltered, {}, 0},
      {&kWindowsXp, UserToken::StandardUser, {}, os::kErrorAccessDenied},
      {&kWindows7, UserToken::AdministratorElevated, {}, 0},
      {&kWindows7, UserToken::AdministratorFiltered, {}, os::kErrorAccessDenied},
      {&kWindows7, UserToken::AdministratorFiltered, true, 0},
      {&kWindows10, UserToken::StandardUser, {}, os::kErrorAccessDenied},
      {&kWindows10, UserToken::AdministratorElevated, false, os::kErrorAccessDenied},
  };
  for (const Case& c : kCases) {
    machine.windowsVersion = *c.version;
    machine.SetUserToken(c.token);
    ProgramOptions options;
    options.elevated = c.startedElevated;
    // No row expects 99, so the check fails if the started program never runs.
    uint32_t got = 99;
    const os::Handle process = StartProcess(
        [&](os::Handle, const char*, int) {
          got = OpenError("\\\\.\\C:");
          return 0;
        },
        options);
    // The program writes got through a reference, so it has to be finished before the value is
    // read and before the row's locals go away.
    WaitForExit(process);
    os::CloseHandle(process);
    EXPECT_EQ(got, c.want) << c.version->major << "." << c.version->minor << " token "
                           << static_cast<int>(c.token);
  }
}

TEST_F(FileOpens, EveryHandleCountsOnItsVolumeUntilClosed) {
  os::Handle device = OpenDevice("\\\\.\\c:");
  os::Handle file = OpenFile("c:\\dir\\file");
  os::Handle dir =
      os::CreateFileA("c:\\DIR", os::kFileListDirectory, os::kFileShareAll, os::kOpenExisting,
                      os::kFileFlagBackupSemantics | os::kFileFlagOverlapped);
  os::FindData found;
  // A directory search holds a handle too, even for one name: device, file, folder and search make
  // the four counted.
  os::Handle search = os::FindFirstFileA("C:\\$bitmap", &found);
  EXPECT_EQ(machine.kernel().OpenHandlesOnVolume('C'), 4u);

  auto directory = machine.kernel().LookupAs<DirectoryObject>(dir);
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->letter(), 'C');
  // The path is the name as the volume stores it, not the upper-case spelling it was opened with.
  EXPECT_EQ(directory->relativePath(), "dir");
  EXPECT_EQ(directory->flags(), os::kFileFlagBackupSemantics | os::kFileFlagOverlapped);
  EXPECT_EQ(directory->volume().get(), &volume);
  EXPECT_FALSE(machine.kernel().LookupAs<DirectoryObject>(file));

  // The refused FindClose must leave the file handle open, since the loop below closes it
  // successfully.
  EXPECT_FALSE(os::FindClose(file));  // not a search
  EXPECT_TRUE(os::FindClose(search));
  for (os::Handle h : {device, file, dir}) EXPECT_TRUE(os::CloseHandle(h));
  EXPECT_EQ(machine.kernel().OpenHandlesOnVolume('C'), 0u);
  EXPECT_FALSE(os::CloseHandle(file));
  EXPECT_EQ(os::GetLastError(), os::kErrorInvalidHandle);
}

TEST_F(FileOpens, SearchesReportSizesAndTheBitmapMetafile) {
  machine.fileSystem().AddVolume({.letter = 'D', .totalClusters = 4000, .bitmapFileSize = 100});
  // The bitmap's size is one bit per cluster, 1000 / 8 = 125 bytes, unless bitmapFileSize sets it:
  // D: would need 500 bytes for 4000 clusters but reports 100.
  struct Case {
    const char* path;
    uint32_t size;  // or the error when `found` is false
    bool found;
  } cases[] = {
      {"C:\\$bitmap", 125, true},
      {"c:\\$BitMap", 125, true},
      {"D:\\$Bitmap", 100, true},
      {"C:\\dir\\file", 5 * 4096, true},
      {"C:\\dir", 0, true},
      {"C:\\dir\\none", os::kErrorFileNotFound, false},
      {"C:\\none\\x", os::kErrorPathNotFound, false},
      {"E:\\x", os::kErrorNotReady, false},
  };
  for (const Case& c : cases) {
    os::FindData data;
    os::Handle search = os::FindFirstFileA(c.path, &data);
    if (!c.found) {
      EXPECT_EQ(search, os::InvalidHandle()) << c.path;
      EXPECT_EQ(os::GetLastError(), c.size) << c.path;
      continue;
    }
    ASSERT_TRUE(os::IsValid(search)) << c.path;
    EXPECT_EQ(data.fileSizeLow, c.size) << c.path;
    EXPECT_EQ(data.fileSizeHigh, 0u) << c.path;
    EXPECT_TRUE(os::FindClose(search));
  }
}

// Every entry a search hands out, in its order, as "name" or "name/" for a folder.
std::vector<std::string> Listing(const char* pattern) {
  std::vector<std::string> names;
  os::FindData data;
  os::Handle search = os::FindFirstFileA(pattern, &data);
  // A failed search becomes a one-entry list, so the table of expected names can hold errors too:
  // 2 is a missing name, 3 a missing folder.
  if (!os::IsValid(search)) return {"error " + std::to_string(os::GetLastError())};
  do {
    names.push_back(std::string(data.fileName) +
                    ((data.fileAttributes & os::kFileAttributeDirectory) ? "/" : ""));
  } while (os::FindNextFileA(search, &data));
  // The loop would also stop on a real failure; only this error means that the folder was read to
  // its end.
  EXPECT_EQ(os::GetLastError(), os::kErrorNoMoreFiles);
  EXPECT_TRUE(os::FindClose(search));
  return names;
}

TEST_F(FileOpens, WildcardSearchesListAFolderInNameOrderWithItsDots) {
  volume.WriteFile("logs\\b.log", 4);
  volume.WriteFile("logs\\A.txt", 2);
  volume.WriteFile("logs\\deep\\c.log", 1);
  volume.WriteFile("top.log", 1);
  using Names = std::vector<std::string>;
  // The pattern *.* also matches deep, which has no dot; matching ignores letter case and does not
  // go down into subfolders, so c.log is absent. A folder with no match and a missing folder give
  // different errors.
  struct Case {
    const char* pattern;
    Names want;
  } cases[] = {
      {"C:\\logs\\*", {"./", "../", "A.txt", "b.log", "deep/"}},
      {"c:\\LOGS\\*.*", {"./", "../", "A.txt", "b.log", "deep/"}},
      {"C:\\logs\\*.LOG", {"b.log"}},
      {"C:\\logs\\?.txt", {"A.txt"}},
      {"C:\\*.log", {"top.log"}},
      {"C:\\*", {"busy", "dir/", "logs/", "secret", "top.log"}},  // a root lists no dots
      {"C:\\logs\\*.dat", {"error 2"}},
      {"C:\\none\\*", {"error 3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Listing(c.pattern), c.want) << c.pattern;

  os::FindData data;
  // A name without wildcards is a search with exactly one entry, so the next call ends it. After
  // FindClose the same call reports an invalid handle instead.
  os::Handle search = os::FindFirstFileA("C:\\logs\\b.log", &data);
  EXPECT_EQ(data.fileSizeLow, 4u * 4096u);
  EXPECT_FALSE(os::FindNextFileA(search, &data));
  EXPECT_EQ(os::GetLastError(), os::kErrorNoMoreFiles);
  EXPECT_TRUE(os::FindClose(search));
  EXPECT_FALSE(os::FindNextFileA(search, &data));
  EXPECT_EQ(os::GetLastError(), os::kErrorInvalidHandle);
}

TEST_F(FileOpens, FullPathsComeFromTheCurrentDrivesRoot) {
  // A folder followed by .. cancels out even if it does not exist, as sub does not, and .. at a
  // root stays at the root. Slashes become backslashes, a trailing one is kept, and a bare drive
  // gets its root.
  struct Case {
    const char* path;
    const char* full;
  } cases[] = {
      {"notes.txt", "C:\\notes.txt"}, {"dir\\.\\sub\\..\\file", "C:\\dir\\file"},
      {"\\logs\\", "C:\\logs\\"},     {"d:", "d:\\"},
      {"D:../x/y", "D:\\x\\y"},       {"E:\\a\\b\\..", "E:\\a"},
  };
  for (const Case& c : cases) {
    char full[64] = {};
    EXPECT_EQ(os::GetFullPathNameA(c.path, sizeof full, full), std::strlen(c.full)) << c.path;
    EXPECT_STREQ(full, c.full) << c.path;
  }
  char tiny[4];
  // When the buffer is too small the result is the size needed, with the null: 12 characters of
  // C:\notes.txt plus 1.
  EXPECT_EQ(os::GetFullPathNameA("notes.txt", sizeof tiny, tiny), 13u);
}

// Searches report when each file was made and last written, on the clock programs read:
// a write or an extension stamps the last write, a rename keeps both times.
TEST_F(FileOpens, SearchesReportWhenAFileWasMadeAndLastWritten) {
  const uint64_t start = os::GetSystemTimeAsFileTime();
  volume.WriteFile("t\\made.log", 1);
  os::Sleep(1500);
  const uint64_t later = os::GetSystemTimeAsFileTime();
  // File times count units of 100 ns, so 1500 ms are 15,000,000. The simulated clock advances by
  // exactly the time slept, which lets the test compare times for equality.
  EXPECT_EQ(later - start, 15000000u);
  volume.ExtendFile("t\\made.log", 1);
  volume.CreateFileWithExtents("t\\laid.dat", {});
  volume.WriteFile("t\\copied.dat", 1);
  volume.SetLastWriteTime("t\\copied.dat", 42);
  // Time moves on before the rename, so a rename that stamped the file would show a time other
  // than later.
  os::Sleep(1000);
  volume.RenameFile("t\\made.log", "t\\renamed.log");

  struct Case {
    const char* name;
    uint64_t creation;
    uint64_t lastWrite;
  } const cases[] = {
      {"copied.dat", later, 42}, {"laid.dat", later, later}, {"renamed.log", start, later}};
  os::FindData data;
  os::Handle search = os::FindFirstFileA("C:\\t\\*", &data);
  ASSERT_TRUE(os::IsValid(search));
  for (const Case& c : cases) {
    // FindFirstFileA already took the first entry, the dot; the loop passes over the remaining ..
    // and then takes one file per row, in name order. The rows must therefore be sorted by name.
    do {
      ASSERT_TRUE(os::FindNextFileA(search, &data)) << c.name;
    } while (data.fileName[0] == '.');
    EXPECT_STREQ(data.fileName, c.name);
    EXPECT_EQ(data.creationTime, c.creation) << c.name;
    EXPECT_EQ(data.lastWriteTime, c.lastWrite) << c.name;
  }
  EXPECT_TRUE(os::FindClose(search));
  ASSERT_TRUE(os::IsValid(search = os::FindFirstFileA("C:\\t\\renamed.log", &data)));
  EXPECT_EQ(data.lastWriteTime, later);
  EXPECT_TRUE(os::FindClose(search));
}

TEST_F(FileOpens, CreateAlwaysMakesOrEmptiesAFile) {
  std::vector<FileChange> seen;
  volume.AddChangeListener([&](const FileChange& c) { seen.push_back(c); });
  os::Handle made = os::CreateFileA("C:\\dir\\new.txt", os::kGenericWrite, 0, os::kCreateAlways, 0);
  ASSERT_TRUE(os::IsValid(made));
  // Both opens succeed, and only the last error tells them apart: 0 for a file just made, already
  // exists for one that was there and lost its contents.
  EXPECT_EQ(os::GetLastError(), 0u);
  EXPECT_TRUE(volume.Exists("dir\\new.txt"));
  EXPECT_TRUE(volume.Extents("dir\\new.txt").empty());

  os::Handle emptied = os::CreateFileA("C:\\dir\\file", os::kGenericWrite, 0, os::kCreateAlways, 0);
  ASSERT_TRUE(os::IsValid(emptied));
  EXPECT_EQ(os::GetLastError(), os::kErrorAlreadyExists);
  EXPECT_TRUE(volume.Extents("dir\\file").empty());
  EXPECT_EQ(volume.CheckConsistency(), "");

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].relativePath, "dir\\new.txt");
  EXPECT_EQ(seen[0].action, os::kFileActionAdded);
  EXPECT_EQ(seen[1].relativePath, "dir\\file");
  EXPECT_EQ(seen[1].action, os::kFileActionModified);
  EXPECT_EQ(os::CreateFileA("C:\\nodir\\x", os::kGenericWrite, 0, os::kCreateAlways, 0),
            os::InvalidHandle());
  EXPECT_EQ(os::GetLastError(), os::kErrorPathNotFound);
}

TEST_F(FileOpens, AnOpenHandleFollowsItsFileThroughRenameAndRewrite) {
  os::Handle file = OpenFile("C:\\dir\\file");
  volume.RenameFile("dir\\file", "moved");
  volume.WriteFile("moved", 3);
  // The handle belongs to the file and not to its name, so after the rename and rewrite it reports
  // the new extents. Once the file is deleted, the query fails although the handle is still open.
  EXPECT_EQ(QueryExtents(file, 0).extents, volume.Extents("moved"));
  volume.DeleteFile("moved");
  EXPECT_LT(QueryExtents(file, 0).status, 0);
  EXPECT_EQ(volume.CheckConsistency(), "");
}

// The same name opened again and again finds what the volume holds now: a file deleted,
// renamed, made again, refused, or on a drive taken away or replaced since the last open.
TEST_F(FileOpens, OpeningANameAgainFindsWhatTheVolumeHoldsNow) {
  // Opens alternate with changes that alter the answer, so an answer remembered from an earlier
  // open would be wrong.
  EXPECT_EQ(OpenError("C:\\dir\\file"), 0u);
  volume.DeleteFile("dir\\file");
  EXPECT_EQ(OpenError("C:\\dir\\file"), os::kErrorFileNotFound);
  volume.WriteFile("dir\\file", 2);
  EXPECT_EQ(OpenError("C:\\dir\\file"), 0u);
  volume.RenameFile("dir\\file", "dir\\other");
  EXPECT_EQ(OpenError("C:\\dir\\file"), os::kErrorFileNotFound);
  EXPECT_EQ(OpenError("C:\\dir\\other"), 0u);
  volume.SetAccessDenied("dir\\other", true);
  EXPECT_EQ(OpenError("C:\\dir\\other"), os::kErrorAccessDenied);
  volume.SetAccessDenied("dir\\other", false);
  EXPECT_EQ(OpenError("C:\\dir\\other"), 0u);

  machine.fileSystem().RemoveDrive('C');
  EXPECT_EQ(OpenError("C:\\dir\\other"), os::kErrorPathNotFound);
  // Another volume in the drive, whose names went through the same changes.
  SimVolume& replaced = machine.fileSystem().AddVolume(SmallVolume());
  for (const char* name : {"dir\\file", "busy", "secret"}) replaced.WriteFile(name, 1);
  replaced.DeleteFile("dir\\file");
  replaced.WriteFile("dir\\file", 2);
  replaced.RenameFile("dir\\file", "dir\\other");
  replaced.SetAccessDenied("dir\\other", true);
  EXPECT_EQ(OpenError("C:\\dir\\other"), os::kErrorAccessDenied);
  machine.fileSystem().RemoveDrive('C');
  machine.fileSystem().AddDriveWithoutMedium('C');
  EXPECT_EQ(OpenError("C:\\dir\\other"), os::kErrorNotReady);
}

}  // namespace
}  // namespace kestrel::sim
