// Opening files and directories by path, and directory searches, as Windows answers them.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/errors.h"
#include "tests/platform/support.h"

namespace kestrel {
namespace {

using test_support::CreateTestFile;
using test_support::TestRoot;

// The error an open reports, or 0 when it succeeds.
uint32_t OpenError(const std::string& path, uint32_t flags) {
  os::Handle h = os::CreateFileA(path.c_str(), 0, os::kFileShareAll, os::kOpenExisting, flags);
  // The error is read straight after the failed open, before another call can replace it.
  if (!os::IsValid(h)) return os::GetLastError();
  // An EXPECT is needed here: ASSERT returns without a value, which would not compile in a
  // function that returns a number.
  EXPECT_TRUE(os::CloseHandle(h)) << path;
  return 0;
}

TEST(Files, OpensReportWhyTheyFail) {
  std::string file = CreateTestFile("open-me.dat", 8192);
  std::string folder = TestRoot();
  // Without the final backslash the path names the folder itself as its last component.
  std::string folderNoSlash = folder.substr(0, folder.size() - 1);
  struct Case {
    std::string path;
    uint32_t flags;
    uint32_t want;
  } cases[] = {
      {file, 0, os::kErrorSuccess},
      {folder + "no-such-file.dat", 0, os::kErrorFileNotFound},
      {folder + "no-such-folder\\file.dat", 0, os::kErrorPathNotFound},
      {folderNoSlash, 0, os::kErrorAccessDenied},  // a directory needs backup semantics
      {folderNoSlash, os::kFileFlagBackupSemantics, os::kErrorSuccess},
      {folder.substr(0, 3), os::kFileFlagBackupSemantics, os::kErrorSuccess},  // the drive's root
  };
  for (const Case& c : cases) EXPECT_EQ(OpenError(c.path, c.flags), c.want) << c.path;
}

TEST(Files, SearchesReportTheSizeOrWhyNothingMatched) {
  std::string file = CreateTestFile("sized.dat", 3 * 4096);
  os::FindData data;
  os::Handle found = os::FindFirstFileA(file.c_str(), &data);
  ASSERT_TRUE(os::IsValid(found));
  // The size is split into two 32-bit halves: 12288 bytes fit in the low one, so the high one is
  // 0.
  EXPECT_EQ(data.fileSizeLow, 3u * 4096u);
  EXPECT_EQ(data.fileSizeHigh, 0u);
  EXPECT_TRUE(os::FindClose(found));

  struct Case {
    std::string path;
    uint32_t want;
  } missing[] = {
      {TestRoot() + "no-such-file.dat", os::kErrorFileNotFound},
      {TestRoot() + "no-such-folder\\file.dat", os::kErrorPathNotFound},
  };
  for (const Case& c : missing) {
    EXPECT_EQ(os::FindFirstFileA(c.path.c_str(), &data), os::InvalidHandle()) << c.path;
    EXPECT_EQ(os::GetLastError(), c.want) << c.path;
  }
}

// What a search hands out, in whatever order the file system keeps its names.
std::set<std::string> NamesFound(const std::string& pattern) {
  std::set<std::string> names;
  os::FindData data;
  os::Handle search = os::FindFirstFileA(pattern.c_str(), &data);
  if (!os::IsValid(search)) return names;
  // The first call has already filled in a match, so its name is stored before the next one is
  // asked for.
  do {
    names.insert(data.fileName);
  } while (os::FindNextFileA(search, &data));
  // FindNextFileA returns false both at the end and on a failure. Only the last error tells them
  // apart, and it must be read before FindClose can change it.
  EXPECT_EQ(os::GetLastError(), os::kErrorNoMoreFiles) << pattern;
  EXPECT_TRUE(os::FindClose(search));
  return names;
}

TEST(Files, WildcardsInTheLastComponentListEveryNameThatFits) {
  // The common prefix keeps the files of other tests in the same folder out of the patterns.
  for (const char* name : {"listed-one.txt", "listed-Two.TXT", "listed-3.dat"})
    CreateTestFile(name, 4096);
  using Names = std::set<std::string>;
  EXPECT_EQ(NamesFound(TestRoot() + "listed-*"),
            (Names{"listed-one.txt", "listed-Two.TXT", "listed-3.dat"}));
  // Matching ignores case, so the pattern fits listed-Two.TXT, and the name comes back spelled as
  // it was created.
  EXPECT_EQ(NamesFound(TestRoot() + "LISTED-*.txt"), (Names{"listed-one.txt", "listed-Two.TXT"}));
  EXPECT_EQ(NamesFound(TestRoot() + "listed-?.dat"), (Names{"listed-3.dat"}));

  os::FindData data;
  // A pattern that fits nothing fails at the first call instead of opening an empty search.
  EXPECT_EQ(os::FindFirstFileA((TestRoot() + "listed-*.none").c_str(), &data), os::InvalidHandle());
  EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
  EXPECT_EQ(os::FindFirstFileA((TestRoot() + "no-such-folder\\*").c_str(), &data),
            os::InvalidHandle());
  EXPECT_EQ(os::GetLastError(), os::kErrorPathNotFound);

  // A search for one name hands out that one entry and no more.
  os::Handle one = os::FindFirstFileA((TestRoot() + "listed-3.dat").c_str(), &data);
  ASSERT_TRUE(os::IsValid(one));
  EXPECT_STREQ(data.fileName, "listed-3.dat");
  EXPECT_FALSE(os::FindNextFileA(one, &data));
  EXPECT_EQ(os::GetLastError(), os::kErrorNoMoreFiles);
  EXPECT_TRUE(os::FindClose(one));
}

}  // namespace
}  // namespace kestrel
