// The low-level buys below the grid floor: the 3 % depth, the grid count from
// the base price, the choice between the once-a-day bottom-fishing buy and
// the sideways buy, the cap, cash and pending checks in that order, and the
// booking in both modes with the new floor three steps below the price.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/number.hpp"
#include "engine/order_stage_fixture.hpp"
#include "engine/stages.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/records.hpp"
#include "state/state.hpp"
#include "support/plan_records.hpp"

namespace velmora {
namespace {

using testing::Fields;
using testing::kCode;
using testing::kPrefix;
using testing::kResetLine;
using testing::kSaved;
using testing::StageBench;
using LowCase = testing::StageCase;

// Calls updateDownPrice directly with the fields of the prepared call instead of running a whole
// trading pass, so the orders and log lines a case expects come from this step alone.
void run_low_case(const LowCase& c) {
  testing::run_stage_case(c, [](StageBench&, engine::DecisionCall& call) {
    updateDownPrice(call.context, call.data, call.buyPrice, call.code);
  });
}

// Takes the first list by value, so the shared constants stay unchanged. A field named in both
// lists is kept twice, and the cases rely on the later one winning: adding {"downGridRate", -0.01}
// to kBelowFloor replaces its 0.01.
Fields plus(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Base 1.0, floor 0.85, step 0.01, lots of 1000, 5000 held, no cap.
const Fields kBelowFloor = {{"downPrice", 0.85}, {"downGridRate", 0.01}, {"planPositionAmount", 5000}};
// The day's means of a sideways market (short above long, price above long).
const Fields kSideways = {{"lowLevelHorStartValue", 0.8}, {"lowLevelHorEndValue", 0.7}};
// The day's statistics of a bottom (drawdown below -10 %, short MA above long).
const Fields kBottom = {{"maxDrawdownRate14", -0.15}, {"bottomUpStartMA", 0.9}, {"bottomUpEndMA", 0.8}};
// The security's own permission, held in the system record. It is separate from the day's
// allowance, g().todayBottomUpFlag, which all securities share. Bottom-fishing needs both.
const Fields kBottomAllowed = {{"bottomUpFlag", "是"}};

// What a booked buy at `price` leaves in the system record: the trailing
// range restarted at the price (the counts of consecutive trades as they were).
Fields after_low_buy(double price) {
  // Both ends of the range equal the price, so falls and rebounds are measured afresh from it.
  // Only the backtest cases expect these fields at once; a live buy changes the record when its
  // trade is reported.
  return {{"lastTradeType", "买入"}, {"max_price", price},   {"min_price", price},
          {"fallbackRate", 0.002},   {"reboundRate", 0.002}, {"inflectPointRestart", "半坡重启"}};
}

TEST(LowLevelBuys, DepthBelowTheFloorAndGridCountAtTheirEdges) {
  // The new floor is the current price less three steps, rounded to three decimals: 0.8 * (1 - 3 *
  // 0.01) = 0.776, and 0.97 * 0.97 = 0.9409 becomes 0.941. The order goes out at the ask, but the
  // base price and the floor are taken from the current price.
  const LowCase cases[] = {
      {.name = "floor 1.0, price 0.97: the depth -0.030000000000000027 acts; 3 grids",
       .plan0 =
           {{"downPrice", 1.0}, {"downGridRate", 0.01}, {"lowLevelHorStartValue", 0.6}, {"lowLevelHorEndValue", 0.5}},
       .curPrice = 0.97,
       .buyPrice = 0.971,
       .log = {kResetLine, kPrefix + "低位横盘买入3000股，网格下限修改为：0.941", kSaved},
       .orders = {"3000@0.971"},
       .strategyLog = {kPrefix + "低位横盘买入3000股，网格下限修改为：0.941"},
       .plan1 = {{"basePrice", 0.97}, {"planPositionAmount", 5000}, {"downPrice", 0.941}},
       .sys1 = after_low_buy(0.97)},
      {.name = "floor 1.0, price 0.9701: too shallow, nothing at all",
       .plan0 =
           {{"downPrice", 1.0}, {"downGridRate", 0.01}, {"lowLevelHorStartValue", 0.6}, {"lowLevelHorEndValue", 0.5}},
       .curPrice = 0.9701},
      {.name = "price 0.8 from base 1.0: -0.19999999999999996 is no bottom; 19 grids, not 20",
       .plan0 = plus(plus(kBelowFloor, kSideways), kBottom),
       .sys0 = kBottomAllowed,
       .curPrice = 0.8,
       .buyPrice = 0.801,
       .log = {kResetLine, kPrefix + "低位横盘买入19000股，网格下限修改为：0.776", kSaved},
       .orders = {"19000@0.801"},
       .strategyLog = {kPrefix + "低位横盘买入19000股，网格下限修改为：0.776"},
       .plan1 = {{"basePrice", 0.8}, {"planPositionAmount", 24000}, {"downPrice", 0.776}},
       .sys1 = after_low_buy(0.8)},
      {.name = "live, the same buy: only the pending order",
       .live = true,
       .plan0 = plus(kBelowFloor, kSideways),
       .curPrice = 0.8,
       .buyPrice = 0.801,
       .orders = {"19000@0.801"},
       .pending1 =
           {{"orderId", "order-1"}, {"tradeType", "低位横盘买入"}, {"code", kCode}, {"amount", 19000}, {"price", 0.8}}},
      {.name = "price 0.75: 25 grids",
       .live = true,
       .plan0 = plus(kBelowFloor, kSideways),
       .curPrice = 0.75,
       .buyPrice = 0.751,
       .orders = {"25000@0.751"},
       .pending1 = {{"amount", 25000}}},
      {.name = "a negative step counts by its size",
       .live = true,
       .plan0 = plus(plus(kBelowFloor, kSideways), {{"downGridRate", -0.01}}),
       .curPrice = 0.75,
       .buyPrice = 0.751,
       .orders = {"25000@0.751"},
       .pending1 = {{"amount", 25000}}},
      {.name = "fractional lots make a fractional amount",
       .live = true,
       .plan0 = plus(plus(kBelowFloor, kSideways), {{"oneGridAmount", 1000.0}}),
       .curPrice = 0.8,
       .buyPrice = 0.801,
       .orders = {"19000.0@0.801"},
       .pending1 = {{"amount", 19000.0}}},
      {.name = "less than one grid from the base: no order for 0 shares, nothing booked",
       .plan0 = plus(plus(kBelowFloor, kSideways), {{"basePrice", 0.8}}),
       .curPrice = 0.797,
       .buyPrice = 0.798,
       .log = {kCode + " 委托数量或价格无效，不下单：数量0，价格0.798"}},
      {.name = "an empty ask level sends no order",
       .live = true,
       .plan0 = plus(kBelowFloor, kSideways),
       .curPrice = 0.8,
       .buyPrice = 0.0,
       .log = {kCode + " 委托数量或价格无效，不下单：数量19000，价格0.0"}},
      {.name = "a zero step skips the grid count",
       .plan0 = plus(plus(kBelowFloor, kSideways), {{"downGridRate", 0}}),
       .sys0 = kBottomAllowed,
       .curPrice = 0.75,
       .log = {kPrefix + " 错误：downGridRate为0，跳过本次判断"}},
  };
  for (const auto& c : cases) run_low_case(c);
}

// Bottom-fishing is tried first and the sideways buy is the fallback. The bottom needs both
// permissions, a drawdown below -0.1, a short mean above the long one, and a fall from the base
// price that 0.75 meets (-0.25) and 0.8 just misses. The sideways buy needs its short mean above
// the long one and the price above the long one. These comparisons of means and drawdown are
// strict, so equal values choose nothing.
TEST(LowLevelBuys, ChoiceOfTheKindOfBuy) {
  // Leaves out the sideways means on purpose: when a bottom test fails, no other buy can step in,
  // and the case must end without an order. Cases about the fallback add kSideways themselves.
  const Fields plan = plus(kBelowFloor, kBottom);
  const LowCase cases[] = {
      {.name = "every bottom test met: bottom-fishing, the day's allowance spent",
       .live = true,
       .plan0 = plus(plan, kSideways),
       .sys0 = kBottomAllowed,
       .curPrice = 0.75,
       .buyPrice = 0.751,
       .orders = {"25000@0.751"},
       .pending1 = {{"tradeType", "低位抄底买入"}, {"amount", 25000}, {"price", 0.75}},
       .bottomUpAfter = false},
      {.name = "backtest bottom-fishing booking",
       .plan0 = plan,
       .sys0 = kBottomAllowed,
       .curPrice = 0.75,
       .buyPrice = 0.751,
       .log = {kResetLine, kPrefix + "低位抄底买入25000股，网格下限修改为：0.728", kSaved},
       .orders = {"25000@0.751"},
       .strategyLog = {kPrefix + "低位抄底买入25000股，网格下限修改为：0.728"},
       .plan1 = {{"basePrice", 0.75}, {"planPositionAmount", 30000}, {"downPrice", 0.728}},
       .sys1 = after_low_buy(0.75),
       .bottomUpAfter = false},
      {.name = "allowance spent today: the sideways buy instead",
       .live = true,
       .plan0 = plus(plan, kSideways),
       .sys0 = kBottomAllowed,
       .curPrice = 0.75,
       .buyPrice = 0.751,
       .bottomUpToday = false,
       .orders = {"25000@0.751"},
       .pending1 = {{"tradeType", "低位横盘买入"}}},
      {.name = "allowance spent and no sideways market: nothing",
       .live = true,
       .plan0 = plan,
       .sys0 = kBottomAllowed,
       .curPrice = 0.75,
       .bottomUpToday = false},
      {.name = "the security does not allow bottom-fishing",
       .live = true,
       .plan0 = plus(plan, kSideways),
       .curPrice = 0.75,
       .buyPrice = 0.751,
       .orders = {"25000@0.751"},
       .pending1 = {{"tradeType", "低位横盘买入"}}},
      {.name = "neutral statistics choose neither buy",
       .live = true,
       .plan0 = kBelowFloor,
       .sys0 = kBottomAllowed,
       .curPrice = 0.75},
      {.name = "drawdown exactly -0.1 is no bottom",
       .live = true,
       .plan0 = plus(plan, {{"maxDrawdownRate14", -0.1}}),
       .sys0 = kBottomAllowed,
       .curPrice = 0.75},
      {.name = "equal bottom means are no bottom",
       .live = true,
       .plan0 = plus(plan, {{"bottomUpEndMA", 0.9}}),
       .sys0 = kBottomAllowed,
       .curPrice = 0.75},
      {.name = "a price equal to the long sideways mean is no sideways buy",
       .live = true,
       .plan0 = plus(kBelowFloor, {{"lowLevelHorStartValue", 0.8}, {"lowLevelHorEndValue", 0.75}}),
       .curPrice = 0.75},
      {.name = "equal sideways means are no sideways buy",
       .live = true,
       .plan0 = plus(kBelowFloor, {{"lowLevelHorStartValue", 0.7}, {"lowLevelHorEndValue", 0.7}}),
       .curPrice = 0.75},
  };
  for (const auto& c : cases) run_low_case(c);
}

// Several refusals apply at once in the first two cases, and the single expected line shows which
// check came first. The cap compares held plus new shares, 5000 + 19000 = 24000, with
// planTotalShares: 20000 refuses the whole buy instead of trimming it, 24000 lets it through. Cash
// equal to the cost is enough as well.
TEST(LowLevelBuys, CapCashAndPendingChecksRefuseInThisOrder) {
  // 19 grids at 0.8, ask 0.801: 19000 shares for 15219.0.
  const Fields plan = plus(kBelowFloor, kSideways);
  const std::string capLine = kCode + "已超出总计划股数，不予购买！本次应购买的股数为：19000";
  // The texts are compared exactly. This one has no blank after the code, unlike the line that
  // refuses a fall-back sell while an order is pending.
  const std::string pendingLine = kCode + "有未成交的委托，一只基金同时只能有一个委托！";
  // The day's allowance is spent when bottom-fishing is chosen, before cash and pending orders are
  // checked. A refused buy therefore still leaves bottomUpAfter false. The cost there is 25000 *
  // 0.751 = 18775.
  const LowCase cases[] = {
      {.name = "over the cap: refused whole, before cash and pending",
       .live = true,
       .plan0 = plus(plan, {{"planTotalShares", 20000}}),
       .curPrice = 0.8,
       .buyPrice = 0.801,
       .cash = 100.0,
       .pending = true,
       .log = {capLine}},
      {.name = "too little cash, before the pending order",
       .live = true,
       .plan0 = plan,
       .curPrice = 0.8,
       .buyPrice = 0.801,
       .cash = 15218.0,
       .pending = true,
       .log = {kCode + "低位横盘买入失败：资金不够，可用资金15218.0元，需要购买资金15219.0元"}},
      {.name = "a pending order refuses last, without a blank",
       .live = true,
       .plan0 = plus(plan, {{"planTotalShares", 24000}}),
       .curPrice = 0.8,
       .buyPrice = 0.801,
       .cash = 15219.0,
       .pending = true,
       .log = {pendingLine}},
      {.name = "a total exactly at the cap and cash exactly at the cost buy",
       .live = true,
       .plan0 = plus(plan, {{"planTotalShares", 24000}}),
       .curPrice = 0.8,
       .buyPrice = 0.801,
       .cash = 15219.0,
       .orders = {"19000@0.801"},
       .pending1 = {{"amount", 19000}}},
      {.name = "the host places no order: nothing logged, nothing booked",
       .plan0 = plan,
       .curPrice = 0.8,
       .buyPrice = 0.801,
       .orderResults = {Value()},
       .orders = {"19000@0.801"}},
      {.name = "a bottom-fishing buy refused for cash still spends the day's allowance",
       .live = true,
       .plan0 = plus(plan, kBottom),
       .sys0 = kBottomAllowed,
       .curPrice = 0.75,
       .buyPrice = 0.751,
       .cash = 100.0,
       .log = {kCode + "低位抄底买入失败：资金不够，可用资金100.0元，需要购买资金18775.0元"},
       .bottomUpAfter = false},
      {.name = "a bottom-fishing buy refused for a pending order still spends it",
       .live = true,
       .plan0 = plus(plan, kBottom),
       .sys0 = kBottomAllowed,
       .curPrice = 0.75,
       .buyPrice = 0.751,
       .pending = true,
       .log = {pendingLine},
       .bottomUpAfter = false},
  };
  for (const auto& c : cases) run_low_case(c);
}

// The allowance is one global flag, so the order of the calls decides who gets it. Both securities
// meet the bottom and the sideways tests, which makes the kind of buy depend on the flag alone.
TEST(LowLevelBuys, OneBottomFishingBuyPerDayForAllSecurities) {
  const std::string other = "159915.SZ";
  StageBench bench(true, plus(plus(kBelowFloor, kBottom), kSideways), kBottomAllowed);
  Record second = testing::with(testing::bench_plan(), plus(plus(kBelowFloor, kBottom), kSideways));
  second.set("name", "创业板ETF");
  g().security.push_back(other);
  g().paramObj.set(other, second);
  // The permission belongs in the second security's system record. Without it that security would
  // get the sideways buy anyway, and the test would prove nothing about the shared allowance.
  g().otherParamObj.set(other, testing::with(default_system_record(other), kBottomAllowed));
  bench.host.data.set(kCode, host::SecurityData{0.75});
  bench.host.data.set(other, host::SecurityData{0.75});

  // The first security of the pass takes the allowance, but too little cash
  // refuses its buy; the second is tested only for the sideways buy.
  bench.host.context.portfolio.cash = 100.0;
  // 25 grids of 1000 at 0.751 cost 18775, far more than the 100 available, so the buy is refused
  // after it has spent the allowance.
  updateDownPrice(bench.host.context, bench.host.data, Value(0.751), kCode);
  bench.host.context.portfolio.cash = 1e7;
  // Cash is ample now, so only the spent allowance can turn this buy into a sideways one.
  updateDownPrice(bench.host.context, bench.host.data, Value(0.751), other);
  EXPECT_FALSE(g().todayBottomUpFlag);
  ASSERT_NE(g().order_status.find(other), nullptr);
  EXPECT_EQ(g().order_status.at(other).at("tradeType").text(), "低位横盘买入");
  // The refused buy left no pending order. One left here would block the first security's later
  // buy.
  EXPECT_EQ(g().order_status.find(kCode), nullptr);

  // A later bar of the same day: the first security now gets a sideways buy.
  updateDownPrice(bench.host.context, bench.host.data, Value(0.751), kCode);
  ASSERT_NE(g().order_status.find(kCode), nullptr);
  EXPECT_EQ(g().order_status.at(kCode).at("tradeType").text(), "低位横盘买入");
  // The refusal is the only line: live orders that are accepted log nothing here until their trade
  // is reported.
  EXPECT_EQ(bench.host.log_texts(),
            (std::vector<std::string>{kCode + "低位抄底买入失败：资金不够，可用资金100.0元，需要购买资金18775.0元"}));
}

// Backtest books inside updateDownPrice, live in on_trade_response. The two paths must reach the
// same base price, position and floor, and differ only in the counts of consecutive trades.
TEST(LowLevelBuys, TheSidewaysBuyOf19000SharesBooksTheSameFloorInBothModes) {
  // Base 1.0, floor 0.85, step 0.01, lots of 1000, 5000 held, price 0.8.
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "backtest");
    // Both counts start above zero, so a change to either is visible: live ends at 3 buys and 0
    // sells, backtest stays at 2 and 1.
    StageBench bench(live, plus(kBelowFloor, kSideways), {{"contiuneBuyCnt", 2}, {"contiuneSellCnt", 1}});
    // Price, ask and bid differ, which shows where each is used: the order carries the ask 0.801,
    // while the base price becomes 0.8.
    engine::DecisionCall call = bench.call(0.8, Value(0.801), Value(0.799));
    updateDownPrice(call.context, call.data, call.buyPrice, call.code);
    EXPECT_EQ(bench.orders(), (std::vector<std::string>{"19000@0.801"}));
    if (live) {
      // Nothing is booked before the host reports the trade.
      testing::expect_fields(bench.plan(), {{"basePrice", 1.0}, {"planPositionAmount", 5000}, {"downPrice", 0.85}},
                             "before the report");
      Record report;
      report.set("stock_code", Value(kCode));
      report.set("status", Value("8"));
      // Must follow the order, since the report is matched to the pending entry of its code and
      // booked from it. The entry is gone afterwards, as the check on order_status below confirms.
      on_trade_response(bench.host.context, Value(List{Value(report)}));
    }
    testing::expect_fields(bench.plan(), {{"basePrice", 0.8}, {"planPositionAmount", 24000}, {"downPrice", 0.776}},
                           "booked");
    // Only the live booking counts the buy.
    testing::expect_fields(bench.system(), {{"contiuneBuyCnt", live ? 3 : 2}, {"contiuneSellCnt", live ? 0 : 1}},
                           "booked");
    // One line in either mode: a live buy writes it when booked, not a second time when ordered.
    EXPECT_EQ(bench.strategy_log(), (std::vector<std::string>{kPrefix + "低位横盘买入19000股，网格下限修改为：0.776"}));
    EXPECT_TRUE(g().order_status.empty());
    // Each mode saves to a file of its own, so the name has to follow the mode.
    const std::string planFile = bench.host.read_file(live ? "velmora_config.txt" : "test_velmora_config.txt");
    // Checks the saved text, including the order of the three fields. The closing comma rules out
    // further digits, so the floor must have been rounded before saving.
    EXPECT_NE(planFile.find("\"basePrice\":0.8,\"upPrice\":1.2,\"downPrice\":0.776,"), std::string::npos) << planFile;
    // The comma after 24000 also rules out "24000.0": whole lots and a whole position must stay
    // integers through the booking.
    EXPECT_NE(planFile.find("\"planPositionAmount\":24000,"), std::string::npos) << planFile;
  }
}

}  // namespace
}  // namespace velmora
