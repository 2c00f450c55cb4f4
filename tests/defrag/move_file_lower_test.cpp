// Moving a whole file into the lowest free run below it.
#include <cstring>

#include "defrag/relocation.h"
#include "engine_fixture.h"

namespace kestrel {
namespace {

class MoveFileLowerTest : public EngineTest {
 protected:
  FileInfo InfoOf(Volume& volume, const std::string& path) {
    FileInfo info;
    EXPECT_TRUE(RefreshFileInfo(&volume, path, info));
    ClearChannels();
    return info;
  }
};

TEST_F(MoveFileLowerTest, ContiguousFileMovesDown) {
  MakeFile("a", {{5000, 100}});
  const sim::FileContent content = disk().Content("a");
  Volume volume("C:\\");
  MoveFileLower strategy(&volume, InfoOf(volume, "C:\\a"));
  EXPECT_TRUE(volume.bitmapStale);
  EXPECT_EQ(strategy.Process(), 1);
  EXPECT_EQ(strategy.target, 16);
  EXPECT_EQ(strategy.info.firstLcn, 16);
  EXPECT_EQ(out(), "MovedFile C:\\a, old LCN=5000, new LCN=16, length=100\n");
  EXPECT_EQ(debug().rfind("In MoveFileLower::Process\nIn MoveFileLower::FindMoveLocation\n", 0),
            0u);
  EXPECT_EQ(disk().Content("a"), content);
  EXPECT_EQ(disk().CheckConsistency(), "");
}

TEST_F(MoveFileLowerTest, FragmentedFileEndsInOnePiece) {
  MakeFile("b", {{5000, 10}, {7000, 10}, {6000, 10}});
  const sim::FileContent content = disk().Content("b");
  disk().AllocateClusters(16, 100);
  Volume volume("C:\\");
  MoveFileLower strategy(&volume, InfoOf(volume, "C:\\b"));
  EXPECT_EQ(strategy.Process(), 1);
  EXPECT_EQ(out(), "Defragmented C:\\b, old LCN=5000, new LCN=116, length=30\n");
  EXPECT_EQ(strategy.info.fragmentCount, 1);
  EXPECT_EQ(disk().Extents("b"), (std::vector<sim::Extent>{{0, 30, 116}}));
  EXPECT_EQ(disk().Content("b"), content);
}

TEST_F(MoveFileLowerTest, FileWithVirtualRunsMovesWholeCompressionUnits) {
  // 37 clusters (27 on disk): a 40-cluster run would hold the data but not three units.
  LeaveFree({{100, 40}, {300, 48}, {5000, 27}});
  disk().CreateFileWithExtents(
      "c", {{0, 10, 5000}, {10, 6, -1}, {16, 12, 5010}, {28, 4, -1}, {32, 5, 5022}},
      sim::FileKind::Compressed);
  const sim::FileContent content = disk().Content("c");
  Volume volume("C:\\");
  uint32_t moved = 0;
  disk().beforeControlCall = [&](uint32_t code, const void* input) {
    if (code != os::kFsctlMoveFile) return;
    os::MoveFileData data;
    std::memcpy(&data, input, sizeof data);
    moved = data.ClusterCount;
  };
  MoveFileLower strategy(&volume, InfoOf(volume, "C:\\c"));
  EXPECT_EQ(strategy.Process(), 1);
  EXPECT_EQ(moved, 48u);
  EXPECT_EQ(strategy.target, 300);
  EXPECT_EQ(out(), "MovedFile C:\\c, old LCN=5000, new LCN=300, length=27\n");
  EXPECT_EQ(disk().Content("c"), content);
  EXPECT_EQ(disk().CheckConsistency(), "");
}

TEST_F(MoveFileLowerTest, NoRunBelowTheFileMeansNoMove) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> free;
  } cases[] = {
      {"free space only above", {{1000, 100}, {3000, 500}}},
      {"runs below too short", {{20, 99}, {200, 50}, {1000, 100}, {3000, 500}}},
      {"run reaching into the file", {{950, 150}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeVolume();
    LeaveFree(c.free);
    MakeFile("d", {{1000, 100}});
    Volume volume("C:\\");
    MoveFileLower strategy(&volume, InfoOf(volume, "C:\\d"));
    EXPECT_EQ(strategy.Process(), 0);
    EXPECT_EQ(strategy.target, 0);
    EXPECT_EQ(calls(os::kFsctlMoveFile), 0);
    EXPECT_EQ(out(), "");
  }
}

TEST_F(MoveFileLowerTest, TargetTakenMeanwhileIsRefused) {
  MakeFile("e", {{5000, 100}});
  Volume volume("C:\\");
  disk().beforeControlCall = [&](uint32_t code, const void*) {
    if (code == os::kFsctlMoveFile) disk().AllocateClusters(50, 1);
  };
  MoveFileLower strategy(&volume, InfoOf(volume, "C:\\e"));
  EXPECT_EQ(strategy.Process(), kTargetRefused);
  EXPECT_EQ(out(), "");
  EXPECT_EQ(disk().Extents("e"), (std::vector<sim::Extent>{{0, 100, 5000}}));
}

TEST_F(MoveFileLowerTest, SuccessThatLeftTheFileElsewhereIsNoMove) {
  MakeFile("f", {{5000, 100}});
  Volume volume("C:\\");
  disk().InjectStatus(os::kFsctlMoveFile, os::kStatusSuccess);
  MoveFileLower strategy(&volume, InfoOf(volume, "C:\\f"));
  EXPECT_EQ(strategy.Process(), 0);
  EXPECT_EQ(out(), "");
}

}  // namespace
}  // namespace kestrel
