// A drive's free space: its runs outside the MFT zone, the largest, and how their lengths spread.
#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"

namespace kestrel::testing {
namespace {

// Asks for the same layout twice, as JSON and as text, which works because freespace leaves the
// drive as it is.
TEST_F(CliTest, FreeSpaceCountsTheRunsOutsideTheMftZone) {
  // Free: 1 cluster at 400, 20 at 500, 300 at 1000, and the whole MFT zone (100-299).
  LeaveFree({{400, 1}, {500, 20}, {1000, 300}, {100, 200}});
  const CliRun run = Run("freespace /json D:");
  ASSERT_EQ(run.exitCode, 0u) << run.report;
  const nlohmann::json report = run.Json();
  const nlohmann::json& drive = report["drives"][0];
  EXPECT_EQ(drive["drive"], "D:");
  EXPECT_EQ(drive["totalClusters"], 4096);
  EXPECT_EQ(drive["bytesPerCluster"], 4096);
  // 1 + 20 + 300; the 200 free clusters of the MFT zone are in neither this sum nor the run count.
  EXPECT_EQ(drive["freeClusters"], 321);
  EXPECT_EQ(drive["freeRuns"], 3);
  EXPECT_EQ(drive["largestFreeRun"]["lcn"], 1000);
  EXPECT_EQ(drive["largestFreeRun"]["clusters"], 300);
  EXPECT_EQ(drive["mftZone"]["start"], 100);
  // The end is inclusive: 100 to 299 is 200 clusters.
  EXPECT_EQ(drive["mftZone"]["end"], 299);
  const nlohmann::json& histogram = drive["histogram"];
  // Each of the three runs falls in a bucket of its own: 1 lies within 1 to 15, 20 in the second,
  // 300 in the third.
  EXPECT_EQ(histogram[0]["fromClusters"], 1);
  EXPECT_EQ(histogram[0]["toClusters"], 15);
  EXPECT_EQ(histogram[0]["runs"], 1);
  EXPECT_EQ(histogram[1]["runs"], 1);
  EXPECT_EQ(histogram[1]["clusters"], 20);
  EXPECT_EQ(histogram[2]["runs"], 1);
  EXPECT_EQ(histogram[2]["clusters"], 300);
  // The last bucket has no upper bound, so the key is absent.
  EXPECT_FALSE(histogram.back().contains("toClusters"));

  const std::string text = Run("freespace D:").report;
  // The share is of the whole drive: 321 / 4096 = 7.8%.
  EXPECT_NE(text.find("  free outside the MFT zone: 321 clusters (7.8%) in 3 runs\n"
                      "  largest free run: 300 clusters at LCN 1000\n"
                      "  MFT zone: LCN 100 to 299\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace kestrel::testing
