// The rules every order path shares: the pending check with its two refusal
// texts, no order for no shares or at no price, the zero-divisor rule, and
// placing with the pending order of live trading.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/number.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/stages.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::EngineDay;
using testing::kCode;
using testing::kName;
using Lines = std::vector<std::string>;

TEST(OrderGuards, APendingOrderBlocksWithThePathsRefusalText) {
  EngineDay day(true);
  EXPECT_FALSE(engine::pending_blocks(kCode, engine::kPendingRefusal));
  EXPECT_TRUE(day.log().empty());
  // An empty record is enough to block: the check turns on the code having an entry in
  // order_status, not on what the entry holds.
  g().order_status.set(kCode, Record{});
  EXPECT_TRUE(engine::pending_blocks(kCode, engine::kPendingRefusal));
  EXPECT_TRUE(engine::pending_blocks(kCode, engine::kLowLevelPendingRefusal));
  EXPECT_FALSE(engine::pending_blocks("159915.SZ", engine::kPendingRefusal));
  // The two texts differ just by the space after the code. The calls that return false add no
  // line, so two refusals leave exactly two lines.
  EXPECT_EQ(day.log(), (Lines{kCode + " 有未成交的委托，一只基金同时只能有一个委托！",
                              kCode + "有未成交的委托，一只基金同时只能有一个委托！"}));
}

// A count below 0, or 0 where a valid plan never computes it, is a plan
// that cannot trade as written (an error entry); a count of 0 where a valid
// plan can compute it and a price of 0 or below are reports.
TEST(OrderGuards, NoOrderForNoSharesOrAtNoPrice) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using engine::ZeroShares;
  struct Case {
    Value amount, price;
    ZeroShares zero;
    std::string shown;  // "数量<amount>，价格<price>"; "" when the order may go out
    std::string level;  // of the host-log entry
  } cases[] = {
      {Value(2000), Value(1.02), ZeroShares::PlanFault, "", ""},
      {Value(0.5), Value(0.001), ZeroShares::PlanFault, "", ""},
      {Value(0), Value(1.02), ZeroShares::Possible, "数量0，价格1.02", "info"},
      {Value(0.0), Value(1.02), ZeroShares::Possible, "数量0.0，价格1.02", "info"},
      {Value(0), Value(1.02), ZeroShares::PlanFault, "数量0，价格1.02", "error"},
      {Value(0.0), Value(1.02), ZeroShares::PlanFault, "数量0.0，价格1.02", "error"},
      {Value(-100), Value(1.02), ZeroShares::Possible, "数量-100，价格1.02", "error"},
      {Value(-500.0), Value(10.23), ZeroShares::PlanFault, "数量-500.0，价格10.23", "error"},
      {Value(-100), Value(0.0), ZeroShares::Possible, "数量-100，价格0.0", "error"},
      {Value(2000), Value(0.0), ZeroShares::PlanFault, "数量2000，价格0.0", "info"},
      {Value(2000), Value(-0.0), ZeroShares::PlanFault, "数量2000，价格-0.0", "info"},
      {Value(2000), Value(-1.5), ZeroShares::PlanFault, "数量2000，价格-1.5", "info"},
      {Value(2000), Value(nan), ZeroShares::PlanFault, "数量2000，价格nan", "info"},
      {Value(0), Value(0.0), ZeroShares::Possible, "数量0，价格0.0", "info"},
  };
  for (const auto& c : cases) {
    EngineDay day(false);
    const std::string where = repr_text(c.amount) + " at " + repr_text(c.price) +
                              (c.zero == ZeroShares::Possible ? " (0 possible)" : " (0 a plan fault)");
    EXPECT_EQ(engine::order_is_invalid(kCode, c.amount, c.price, c.zero), !c.shown.empty()) << where;
    EXPECT_EQ(day.log(), c.shown.empty() ? Lines{} : Lines{kCode + " 委托数量或价格无效，不下单：" + c.shown}) << where;
    if (!c.shown.empty() && !day.host.log_entries.empty()) {
      EXPECT_EQ(day.host.log_entries[0].level, c.level) << where;
    }
  }
}

TEST(OrderGuards, AZeroOrNonFiniteDivisorSkipsTheJudgementWithItsMessage) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value dividend, divisor;
    bool usable;
  } cases[] = {
      {Value(0.05), Value(0.01), true}, {Value(0.05), Value(-0.01), true}, {Value(0.05), Value(1e-300), false},
      {Value(0.05), Value(0), false},   {Value(0.05), Value(0.0), false},  {Value(0.05), Value(-0.0), false},
      {Value(0.05), Value(inf), false}, {Value(inf), Value(0.01), false},  {Value(1e20), Value(1.0), false},
      {Value(9e18), Value(1.0), true},  {Value(-9e18), Value(1.0), true},  {Value(0.0), Value(0.01), true},
  };
  for (const auto& c : cases) {
    EngineDay day(false);
    const auto q = engine::checked_quotient(day.plan(), kCode, "upGridRate", c.dividend, c.divisor);
    const std::string where = repr_text(c.dividend) + " / " + repr_text(c.divisor);
    EXPECT_EQ(q.has_value(), c.usable) << where;
    if (q) {
      EXPECT_TRUE(q->identical(c.dividend / c.divisor)) << where;
    }
    EXPECT_EQ(day.log(), c.usable ? Lines{} : Lines{kName + kCode + " 错误：upGridRate为0，跳过本次判断"}) << where;
    // A grid step of the plan at 0: the plan cannot trade as written.
    if (!c.usable && !day.host.log_entries.empty()) {
      EXPECT_EQ(day.host.log_entries[0].level, "error") << where;
    }
  }
  // A trailing high or low of the working state at 0 is no fault of the plan.
  EngineDay day(false);
  EXPECT_TRUE(engine::divisor_is_unusable(day.plan(), kCode, "max_price", Value(0)));
  EXPECT_FALSE(engine::divisor_is_unusable(day.plan(), kCode, "min_price", Value(0.5)));
  EXPECT_TRUE(engine::divisor_is_unusable(day.plan(), kCode, "min_price", Value(0.0)));
  EXPECT_TRUE(engine::divisor_is_unusable(day.plan(), kCode, "downGridRate", Value(0.0)));
  EXPECT_EQ(day.log(), (Lines{kName + kCode + " 错误：max_price为0，跳过本次判断", kName + kCode + " 错误：min_price为0，跳过本次判断",
                              kName + kCode + " 错误：downGridRate为0，跳过本次判断"}));
  ASSERT_EQ(day.host.log_entries.size(), 3u);
  EXPECT_EQ(day.host.log_entries[0].level, "info");
  EXPECT_EQ(day.host.log_entries[1].level, "info");
  EXPECT_EQ(day.host.log_entries[2].level, "error");
}

TEST(OrderGuards, PlacingStoresThePendingOrderInLiveTradingOnly) {
  for (bool live : {false, true}) {
    EngineDay day(live);
    // The two pairs of numbers differ on purpose: the host gets the signed -3000, while the
    // pending record keeps the unsigned 3000 and the price 1.0 instead of the order's 0.98.
    const auto placed = engine::place_order(kCode, Value(-3000), Value(0.98), "回落卖出", Value(3000), Value(1.0));
    // This has to be an ASSERT, since the next line indexes the first call.
    ASSERT_EQ(day.host.order_calls.size(), 1u);
    EXPECT_TRUE(day.host.order_calls[0].amount.identical(Value(-3000)));
    if (!live) {
      EXPECT_EQ(placed, engine::PlaceResult::Booked);
      EXPECT_TRUE(g().order_status.empty());
      continue;
    }
    EXPECT_EQ(placed, engine::PlaceResult::Pending);
    const Record* pending = g().order_status.find(kCode);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->keys(), (Lines{"orderId", "tradeType", "code", "amount", "price"}));
    EXPECT_TRUE(pending->at("amount").identical(Value(3000)));
    EXPECT_TRUE(pending->at("price").identical(Value(1.0)));
    EXPECT_EQ(pending->at("tradeType"), Value("回落卖出"));
  }
  for (bool live : {false, true}) {
    EngineDay day(live);
    // An empty Value as the host's answer means that no order was placed. Both modes must then
    // report NotPlaced, store nothing and log nothing.
    day.host.order_results.emplace_back();
    EXPECT_EQ(engine::place_order(kCode, Value(100), Value(1.0), "反弹买入", Value(100), Value(1.0)),
              engine::PlaceResult::NotPlaced);
    EXPECT_TRUE(g().order_status.empty());
    EXPECT_TRUE(day.log().empty());
  }
}

}  // namespace
}  // namespace velmora
