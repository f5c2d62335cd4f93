// The sample plan: its bytes, append mode, the mode's file and its report.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/error.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/sample_plan.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

// The expected bytes are spelled out by hand instead of being built from kSamplePlanText, so any
// change in key order, number format or spacing fails the comparison. Each entry ends in a comma
// and a line feed, which lets entries follow one another directly.
const std::string kFirstLine =
    "\"512880.SS\":{\"name\":\"证券ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
    "\"basePrice\":9999,\"upPrice\":1,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,"
    "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":2000},\n";
const std::string kSecondLine =
    "\"512660.SS\":{\"name\":\"军工ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
    "\"basePrice\":9999,\"upPrice\":1.3,\"downPrice\":1.041,\"upGridRate\":0.01,\"downGridRate\":0.008,"
    "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":3,\"planPositionAmount\":3000},\n";

// Sizes count bytes, not characters: the seven Chinese characters in each line take 21 bytes in
// UTF-8. The second line is 3 bytes longer because 1.3 and 1.041 replace 1 and 0.84.
TEST(SamplePlan, IsTwoEntryLinesOf273And276Bytes) {
  EXPECT_EQ(kFirstLine.size(), 273u);
  EXPECT_EQ(kSecondLine.size(), 276u);
  EXPECT_EQ(std::string(kSamplePlanText), kFirstLine + kSecondLine);
  EXPECT_EQ(std::string(kSamplePlanText).size(), 549u);
}

TEST(SamplePlan, GoesToTheModesFileOnlyAndReportsItsFullPath) {
  for (bool live : {true, false}) {
    testing::ScriptedHost host(live);
    host.bind();
    initialize(host.context);
    // Drops whatever was logged during setup, since the comparison below demands exactly one
    // message.
    host.clear_log();
    writeDefaultConfigFile();
    std::string mine = live ? "velmora_config.txt" : "test_velmora_config.txt";
    std::string other = live ? "test_velmora_config.txt" : "velmora_config.txt";
    EXPECT_EQ(host.read_file(mine), kFirstLine + kSecondLine) << mine;
    EXPECT_FALSE(host.file_exists(other)) << other;
    // The path is research() joined to the file name with nothing between them.
    EXPECT_EQ(host.log_texts(),
              (std::vector<std::string>{"样例配置文件已生成，请修改" + host.research() + mine + "后，重启策略！"}));
  }
}

TEST(SamplePlan, AppendsAfterExistingContentEvenWithoutAFinalLineFeed) {
  testing::ScriptedHost host(true);
  host.bind();
  initialize(host.context);
  // With no line feed after the note, the first entry lands on the same line.
  host.write_file("velmora_config.txt", "# my notes");
  writeDefaultConfigFile();
  EXPECT_EQ(host.read_file("velmora_config.txt"), "# my notes" + kFirstLine + kSecondLine);
  // A second call neither replaces nor detects the earlier copy: 10 bytes of notes grow to 559,
  // then 1108.
  writeDefaultConfigFile();
  EXPECT_EQ(host.read_file("velmora_config.txt"), "# my notes" + kFirstLine + kSecondLine + kFirstLine + kSecondLine);
}

TEST(SamplePlan, AFileThatCannotBeOpenedThrowsAndLogsNothing) {
  testing::ScriptedHost host(true);
  host.bind();
  initialize(host.context);
  host.clear_log();
  // A directory in the file's place cannot be opened for appending.
  std::filesystem::create_directory(host.research() + "velmora_config.txt");
  EXPECT_THROW(writeDefaultConfigFile(), Error);
  // The success report must not appear when the open fails.
  EXPECT_TRUE(host.log_texts().empty());
}

}  // namespace
}  // namespace velmora
