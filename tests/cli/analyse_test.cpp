// Analysing files, folders, wildcards and drives: what is found and how it lies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

namespace kestrel::testing {
namespace {

// Runs the analyse command against a small simulated drive and checks which files it picks, what
// it reports for them and how the summary adds up. SetUp lays out files whose cluster positions
// are known, so expected counts can be worked out by hand. The tests then read the result either
// as JSON or as the exact text a user sees. Changing a file in SetUp shifts the numbers in several
// tests at once.
class Analyse : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // Each pair is a starting cluster and a length, with -1 marking a stretch that has no clusters
    // on disk. Here a.log has three separate runs of 10, hence 3 fragments and 30 clusters.
    MakeFile("logs\\a.log", {{400, 10}, {600, 10}, {800, 10}});
    MakeFile("logs\\b.log", {{1000, 20}});
    MakeFile("logs\\busy.log", {{1050, 2}, {1060, 2}});
    MakeFile("logs\\notes.txt", {{1300, 4}});
    MakeFile("logs\\deep\\c.log", {{1100, 5}, {1200, 5}});
    MakeFile("pack.cmp", {{1400, 12}, {-1, 4}, {1412, 12}, {-1, 4}}, sim::FileKind::Compressed);
    MakeFile("holes.dat", {{-1, 16}, {1500, 16}}, sim::FileKind::Sparse);
    d().CreateResidentFile("empty.txt");
    d().SetOpenWithoutSharing("logs\\busy.log", true);
  }

  // Keeps the report's order, so comparing the result also checks the order in which files are
  // listed.
  static std::vector<std::string> Paths(const nlohmann::json& report) {
    std::vector<std::string> paths;
    for (const auto& file : report["files"]) paths.push_back(file["path"]);
    return paths;
  }
};

TEST_F(Analyse, TargetsStandForTheFilesAPersonMeans) {
  using Paths_ = std::vector<std::string>;
  const std::string a = "D:\\logs\\a.log", b = "D:\\logs\\b.log", busy = "D:\\logs\\busy.log",
                    notes = "D:\\logs\\notes.txt", c = "D:\\logs\\deep\\c.log";
  // Without /s a folder or wildcard stops at its own level, while a bare drive includes
  // subfolders. A folder's own files come before those of its subfolders.
  struct Case {
    std::string arguments;
    Paths_ paths;
  } cases[] = {
      {"D:\\logs", {a, b, busy, notes}},
      // A path keeps the spelling it was given, as Windows' full paths do.
      {"/s D:\\LOGS\\",
       {"D:\\LOGS\\a.log", "D:\\LOGS\\b.log", "D:\\LOGS\\busy.log", "D:\\LOGS\\notes.txt",
        "D:\\LOGS\\deep\\c.log"}},
      {"D:\\logs\\*.log", {a, b, busy}},
      {"/s D:\\logs\\*.log", {a, b, busy, c}},
      {"D:\\logs\\a.log D:\\logs\\notes.txt", {a, notes}},
      {"D:", {"D:\\empty.txt", "D:\\holes.dat", "D:\\pack.cmp", a, b, busy, notes, c}},
      {"D:\\logs\\*.none", {}},
  };
  // Inside the loop c is the test case and hides the path of the same name above.
  for (const Case& c : cases) {
    const CliRun run = Run("analyse /json " + c.arguments);
    // Success is expected even when busy.log cannot be read or the wildcard matches nothing.
    EXPECT_EQ(run.exitCode, 0u) << c.arguments << "\n" << run.report;
    EXPECT_EQ(Paths(run.Json()), c.paths) << c.arguments;
  }
}

TEST_F(Analyse, EachFileTellsItsPiecesAndTheSummaryAddsThemUp) {
  const nlohmann::json report = Run("analyse /json /v D:").Json();
  std::map<std::string, nlohmann::json> files;
  // Keyed by path, so the checks below do not depend on the listing order.
  for (const auto& file : report["files"]) files[file["path"]] = file;

  const nlohmann::json& a = files["D:\\logs\\a.log"];
  EXPECT_EQ(a["state"], "measured");
  EXPECT_EQ(a["fragments"], 3);
  EXPECT_EQ(a["clusters"], 30);
  EXPECT_EQ(a["bytes"], 30 * 4096);
  EXPECT_EQ(a["extents"].size(), 3u);
  // The first run covers file clusters 0 to 9, so the second begins at 10.
  EXPECT_EQ(a["extents"][1]["vcn"], 10);
  EXPECT_EQ(a["extents"][1]["lcn"], 600);

  const nlohmann::json& pack = files["D:\\pack.cmp"];
  EXPECT_EQ(pack["compressed"], true);
  EXPECT_EQ(pack["fragments"], 1);  // its units lie back to back
  // 12 + 4 + 12 + 4 clusters of file, of which the two runs of 12 take up disk space. The second
  // starts at 1412, exactly where the first ends.
  EXPECT_EQ(pack["clusters"], 32);
  EXPECT_EQ(pack["allocatedClusters"], 24);

  EXPECT_EQ(files["D:\\holes.dat"]["sparse"], true);
  EXPECT_EQ(files["D:\\holes.dat"]["allocatedClusters"], 16);
  EXPECT_EQ(files["D:\\empty.txt"]["fragments"], 0);
  EXPECT_EQ(files["D:\\logs\\busy.log"]["state"], "in use");

  const nlohmann::json& summary = report["summary"];
  EXPECT_EQ(summary["files"], 7);  // busy.log could not be read
  EXPECT_EQ(summary["unreadableFiles"], 1);
  EXPECT_EQ(summary["fragmentedFiles"], 2);
  // a 3, c 2, b, notes, pack, holes 1 each; the empty file holds no cluster.
  EXPECT_EQ(summary["fragments"], 9);
  // 9 fragments over the 6 files that hold clusters; counting the empty file as well would give 9
  // / 7.
  EXPECT_DOUBLE_EQ(summary["averageFragments"], 1.5);
  EXPECT_EQ(summary["mostFragmented"][0]["path"], "D:\\logs\\a.log");
  EXPECT_EQ(summary["mostFragmented"][1]["path"], "D:\\logs\\deep\\c.log");
}

TEST_F(Analyse, TheTextShowsWhatIsWorthALookAndTheSummary) {
  const CliRun plain = Run("analyse D:\\logs /s");
  // Files in one piece get no line of their own but still count: a 3, b 1, notes 1 and c 2 make 7
  // fragments over 4 files, or 1.75. The busy file is reported apart.
  EXPECT_EQ(plain.report,
            "D:\\logs\\a.log: 3 fragments, 30 clusters\n"
            "D:\\logs\\busy.log: in use by another program\n"
            "D:\\logs\\deep\\c.log: 2 fragments, 10 clusters\n"
            "Analysed: 4 files, 2 fragmented, 7 fragments; average fragmentation 1.75 frags/file\n"
            "  1 files could not be read (in use or denied)\n"
            "Most fragmented:\n"
            "       3  D:\\logs\\a.log\n"
            "       2  D:\\logs\\deep\\c.log\n");
  // With /q the lines for single files and the ranking go, leaving the totals.
  EXPECT_EQ(
      Run("analyse /q D:\\logs\\b.log").report,
      "Analysed: 1 files, 0 fragmented, 1 fragments; average fragmentation 1.00 frags/file\n");
  // The two runs that touch are shown as one extent of 24 clusters, though the file spans 32.
  const std::string verbose = Run("analyse /v D:\\pack.cmp").report;
  EXPECT_NE(verbose.find("D:\\pack.cmp: 1 fragment, 32 clusters, compressed\n"
                         "    VCN 0: 24 clusters at LCN 1400\n"),
            std::string::npos)
      << verbose;
  // The engine's own lines stay on the debugger channel.
  EXPECT_EQ(plain.report.find("In "), std::string::npos);
}

}  // namespace
}  // namespace kestrel::testing
