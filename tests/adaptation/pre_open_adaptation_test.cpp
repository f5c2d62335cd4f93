// The pre-open sequence with the real adaptation steps: the ex-rights
// adjustment before the record dump, the day's statistics and the calibration
// after it, on plans read from the record files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adaptation/daily_fixture.hpp"
#include "lifecycle/callbacks.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using namespace velmora::testing;

const std::string kPlans =
    "\"512880.SS\":{\"name\":\"证券ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"是\","
    "\"basePrice\":2.0,\"upPrice\":2.2,\"downPrice\":1.8,\"upGridRate\":0.01,\"downGridRate\":0.008,"
    "\"oneGridAmount\":0,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":0,"
    "\"sellOnlyOneAtLoss\":\"否\"},\n"
    "\"159915.SZ\":{\"name\":\"创业板ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
    "\"basePrice\":2.0,\"upPrice\":2.5,\"downPrice\":1.5,\"upGridRate\":0.02,\"downGridRate\":0.015,"
    "\"oneGridAmount\":500,\"firstBuyFlag\":\"自动买入\",\"firstBuyGrids\":4,\"planPositionAmount\":0},\n";
const std::string kPublic = "{\"buyPriceLevel\":\"卖一价\",\"sellPriceLevel\":\"买一价\"}";

TEST(PreOpenAdaptation, AMorningAdjustsThenDumpsThenComputesTheStatistics) {
  ScriptedHost host(true);
  host.write_file("velmora_config.txt", kPlans);
  host.write_file("velmora_public_param.tmp", kPublic);
  start_morning(host);
  // 512880.SS goes ex-rights today: every price halves
  host.exrights[{"512880.SS", kToday}] =
      make_table({"exer_forward_a", "exer_forward_b"}, {Value(20240305)}, {{0.5, 0.0}});
  // daily bars on the new scale: long at 2.0, then ten rising closes 0.80 ..
  // 0.89, so the price is low (percentile 3.33) and the short mean is above
  // the long one
  std::vector<double> closes(290, 2.0);
  for (int k = 0; k < 10; ++k) closes.push_back(0.8 + 0.01 * k);
  script_code(host, "512880.SS", flat_daily(closes), 300);
  list_with_trading_days(host, "159915.SZ", 150);

  before_trading_start(host.context, host.data);

  const Lines log = host.log_texts();
  auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
  const auto size = static_cast<std::ptrdiff_t>(log.size());
  ASSERT_LT(at("证券ETF512880.SS除权处理完成，已修改基准、上限等价格"), size) << joined(log);
  ASSERT_LT(at("当前用户参数、系统参数："), size);
  ASSERT_LT(at("开盘前全自动参数检测及调整..."), size);
  EXPECT_LT(at("证券ETF512880.SS除权处理完成，已修改基准、上限等价格"), at("当前用户参数、系统参数："));
  EXPECT_LT(at("当前用户参数、系统参数："), at("开盘前全自动参数检测及调整..."));
  EXPECT_EQ(log.back(), "盘前处理完成\n ");
  EXPECT_LT(at("159915.SZ 上市日期" + host.listed_dates.at("159915.SZ") + "，历史记录太少，不进行自动参数调整！\n"),
            size);

  // the adjusted plan was armed from the last close; the short plan has no statistics
  const Record& armed = g().paramObj.at("512880.SS");
  EXPECT_TRUE(Same(Value(3.33), armed.at("curPer")));  // (9 + 10 + 1) × 50 / 300
  EXPECT_EQ(armed.at("firstBuyFlag").text(), "自动买入");
  EXPECT_TRUE(Same(Value(0.979), armed.at("upPrice")));
  EXPECT_TRUE(Same(Value(0.869), armed.at("downPrice")));
  EXPECT_TRUE(Same(Value(closes.back()), armed.at("basePrice")));
  EXPECT_TRUE(Same(Value(40), armed.at("firstBuyGrids")));
  EXPECT_TRUE(Same(Value(1000.0), armed.at("oneGridAmount")));
  EXPECT_EQ(g().paramObj.at("159915.SZ").find("ma5"), nullptr);
  // the calibration saves nothing: the files hold the ex-rights save only
  const std::string saved = host.read_file("velmora_config.txt");
  EXPECT_NE(saved.find("\"basePrice\":1.0,\"upPrice\":1.1,\"downPrice\":0.9,"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"firstBuyFlag\":\"手工填写\""), std::string::npos) << saved;
}

}  // namespace
}  // namespace velmora
