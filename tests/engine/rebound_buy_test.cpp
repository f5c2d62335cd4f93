// The rebound buy stage: the grown buy step and its trigger, the rebound
// from the trailing low, the lot count (rounded, truncated in the high zone),
// the correction after a fall from above the upper bound, the single lot of
// the high zone, the cap, cash and pending checks in that order, and what an
// order leaves behind in each mode, the raised grid floor included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/number.hpp"
#include "engine/order_stage_fixture.hpp"
#include "engine/stages.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::Fields;
using testing::kCode;
using testing::kPrefix;
using testing::kResetLine;
using testing::kSaved;
using testing::StageBench;
using BuyCase = testing::StageCase;

const std::string kRefusal = kCode + " 有未成交的委托，一只基金同时只能有一个委托！";
// The amount is passed as text because its kind matters: a rounded lot count gives "4000.0", a
// truncated one "3000".
std::string bought(const std::string& amount) { return kCode + " 买入指令下达：买入" + amount + "股"; }
// The percentage has at most two decimals: a rise from 0.955 to 0.964 is 0.009 / 0.955, shown as
// 0.94.
std::string rebounded(const std::string& percent) { return kPrefix + " 累计反弹：" + percent + "%"; }
// The expected floors are 0.9 of the current price, not of the ask, to three decimals: 0.964 gives
// 0.8676 and so 0.868, and 0.988 gives 0.889.
std::string floor_line(const std::string& floor) { return kPrefix + " 区间反弹买入，网格下限修改为：" + floor; }

void run_buy_case(const BuyCase& c) {
  testing::run_stage_case(c, [](StageBench&, engine::DecisionCall& call) { engine::rebound_buy(call); });
}

// Appends without removing duplicates. The fields are later set in order, so an entry of b
// overrides the same key in a: kFallPlan plus curPer 80 runs with 80, not 40.
Fields plus(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A fall of 3.6 steps: base 1.0, step 0.01, no growth, trailing low 0.955,
// threshold 0.004, upper bound 1.2, curPer 40, lots of 1000, no cap, 2000
// held; the bar at 0.964 with the ask at 0.965.
const Fields kFallPlan = {{"downGridRate", 0.01}, {"curPer", 40}};
// At 0.964 the rebound from this low is 0.94 %, well over the threshold of 0.4 %, so the cases
// built on it differ in the lot count and not in whether they buy.
const Fields kFallSystem = {{"min_price", 0.955}, {"reboundRate", 0.004}};

// What a booked buy at `price` leaves in the system record after a run of
// `buys` - 1 buys: the trailing range restarted at the price.
Fields after_buy(double price, int buys) {
  // A booked buy also ends a run of sells and puts both turn thresholds back to 0.002, whatever
  // the case had set. With kFallSystem that shows as reboundRate going from 0.004 to 0.002.
  return {{"contiuneBuyCnt", buys},  {"contiuneSellCnt", 0},
          {"lastTradeType", "买入"}, {"max_price", price},
          {"min_price", price},      {"fallbackRate", 0.002},
          {"reboundRate", 0.002},    {"inflectPointRestart", "半坡重启"}};
}

// The fall of 0.036 over a step of 0.01 is 3.6 lots. Up to and including curPer 70 this rounds to
// 4.0 and gives the fractional 4000.0 shares; above 70 it is cut to 3 and gives the integer 3000.
// The order goes out at the ask 0.965, while the booking or the pending record uses the current
// price 0.964.
TEST(ReboundBuy, FallOfThreePointSixStepsBuysFourLotsInBothModes) {
  // In backtest the position becomes 2000 + 4000.0 = 6000.0 and basePrice moves at once. In live
  // trading both stay as they are with the order pending, and downPrice is the one plan field that
  // changes. The floor line comes after the save line in backtest, which matters for what the file
  // holds.
  const BuyCase cases[] = {
      {.name = "backtest: 4.0 lots booked at the current price, then the floor follows",
       .plan0 = kFallPlan,
       .sys0 = kFallSystem,
       .curPrice = 0.964,
       .buyPrice = 0.965,
       .log = {rebounded("0.94"), bought("4000.0"), kResetLine, kPrefix + "反弹买入:4000.0股", kSaved,
               floor_line("0.868")},
       .orders = {"4000.0@0.965"},
       .strategyLog = {kPrefix + "反弹买入:4000.0股", floor_line("0.868")},
       .plan1 = {{"basePrice", 0.964}, {"planPositionAmount", 6000.0}, {"downPrice", 0.868}},
       .sys1 = after_buy(0.964, 1)},
      {.name = "live: a pending order at the current price, the floor raised before the fill",
       .live = true,
       .plan0 = kFallPlan,
       .sys0 = kFallSystem,
       .curPrice = 0.964,
       .buyPrice = 0.965,
       .log = {rebounded("0.94"), bought("4000.0"), floor_line("0.868")},
       .orders = {"4000.0@0.965"},
       .strategyLog = {floor_line("0.868")},
       .plan1 = {{"downPrice", 0.868}},
       .pending1 =
           {{"orderId", "order-1"}, {"tradeType", "反弹买入"}, {"code", kCode}, {"amount", 4000.0}, {"price", 0.964}}},
      {.name = "high zone: 3 lots by truncation",
       .live = true,
       .plan0 = plus(kFallPlan, {{"curPer", 80}}),
       .sys0 = kFallSystem,
       .curPrice = 0.964,
       .buyPrice = 0.965,
       .log = {rebounded("0.94"), bought("3000"), floor_line("0.868")},
       .orders = {"3000@0.965"},
       .strategyLog = {floor_line("0.868")},
       .plan1 = {{"downPrice", 0.868}},
       .pending1 = {{"amount", 3000}, {"price", 0.964}}},
      {.name = "curPer exactly 70 still rounds",
       .live = true,
       .plan0 = plus(kFallPlan, {{"curPer", 70}}),
       .sys0 = kFallSystem,
       .curPrice = 0.964,
       .buyPrice = 0.965,
       .log = {rebounded("0.94"), bought("4000.0"), floor_line("0.868")},
       .orders = {"4000.0@0.965"},
       .strategyLog = {floor_line("0.868")},
       .plan1 = {{"downPrice", 0.868}},
       .pending1 = {{"amount", 4000.0}}},
      {.name = "curPer 70.01 truncates",
       .live = true,
       .plan0 = plus(kFallPlan, {{"curPer", 70.01}}),
       .sys0 = kFallSystem,
       .curPrice = 0.964,
       .buyPrice = 0.965,
       .log = {rebounded("0.94"), bought("3000"), floor_line("0.868")},
       .orders = {"3000@0.965"},
       .strategyLog = {floor_line("0.868")},
       .plan1 = {{"downPrice", 0.868}},
       .pending1 = {{"amount", 3000}}},
  };
  // Fields a case leaves out are checked as well: an empty orders list means that nothing was
  // sent, and an empty sys1 means that the system record is unchanged.
  for (const auto& c : cases) run_buy_case(c);
}

// The stage decides in two steps. The fall must be larger than the step, and then the rebound from
// min_price must reach reboundRate. Growth multiplies the step once per buy in the run: 0.01 with
// a growth of 0.5 after two buys is 0.01 * 1.5 * 1.5 = 0.0225, so a fall of 2 % stops there and
// one of 3 % goes on. Many cases set reboundRate to 0.5 so that they end after the rebound line,
// which proves the trigger without an order.
TEST(ReboundBuy, StepGrowthTriggerAndReboundDecideWhetherToBuy) {
  // Computed with the same steps as the bench's gain rate, so the two are equal to the last bit. A
  // literal 0.01 would not do: 0.99 - 1.0 in doubles is slightly more than 0.01 in size, and the
  // case would trigger.
  const double atStep = -((0.99 - 1.0) / 1.0);
  // Written as the rebound formula itself, for the same reason. The value is about 0.010309, so a
  // rounded 0.0103 would lie below the rebound and no longer test equality.
  const double exactRebound = (0.98 - 0.97) / 0.97;
  // With this step a fall to 0.98 is 2 lots, which gives the 2000.0 shares of the cases that buy.
  // They go out at 1.002, the default ask of StageCase.
  const Fields step = {{"downGridRate", 0.01}};
  // The growth line needs both a growth rate and at least one buy, and it is logged before the
  // trigger is judged, so it appears even when nothing follows. Below the trailing low the rebound
  // is the integer 0, shown as "0", while a price equal to the low gives a computed "0.0". A zero
  // min_price stops the stage before the rebound line. A zero downGridRate stops it after that
  // line, because the step is first used as a divisor for the lot count; with 5e-324 the division
  // overflows to infinity and ends the same way.
  const BuyCase cases[] = {
      {.name = "a gain exactly at the step does not trigger",
       .live = true,
       .plan0 = {{"downGridRate", atStep}},
       .sys0 = {{"min_price", 0.9}},
       .curPrice = 0.99},
      {.name = "two buys grown by half: step 2.25 %, a fall of 2 % no longer triggers",
       .live = true,
       .plan0 = step,
       .sys0 = {{"gridGrowthPercent", 0.5}, {"contiuneBuyCnt", 2}, {"min_price", 0.9}},
       .curPrice = 0.98,
       .log = {kPrefix + " 连续买入：2次，首次下跌网格粒度放大为：2.25%"}},
      {.name = "the growth line also when a grown step triggers",
       .live = true,
       .plan0 = step,
       .sys0 = {{"gridGrowthPercent", 0.5}, {"contiuneBuyCnt", 2}, {"min_price", 0.9}, {"reboundRate", 0.5}},
       .curPrice = 0.97,
       .log = {kPrefix + " 连续买入：2次，首次下跌网格粒度放大为：2.25%", rebounded("7.78")}},
      {.name = "growth set but no buy yet: plain step, no growth line",
       .live = true,
       .plan0 = step,
       .sys0 = {{"gridGrowthPercent", 0.5}, {"contiuneBuyCnt", 0}, {"min_price", 0.9}, {"reboundRate", 0.5}},
       .curPrice = 0.98,
       .log = {rebounded("8.89")}},
      {.name = "buys counted but no growth set: no growth line",
       .live = true,
       .plan0 = step,
       .sys0 = {{"contiuneBuyCnt", 3}, {"min_price", 0.9}, {"reboundRate", 0.5}},
       .curPrice = 0.98,
       .log = {rebounded("8.89")}},
      {.name = "a negative step counts by its size",
       .live = true,
       .plan0 = {{"downGridRate", -0.01}},
       .sys0 = {{"min_price", 0.9}, {"reboundRate", 0.5}},
       .curPrice = 0.98,
       .log = {rebounded("8.89")}},
      {.name = "a rebound exactly at the threshold buys",
       .live = true,
       .plan0 = step,
       .sys0 = {{"min_price", 0.97}, {"reboundRate", exactRebound}},
       .curPrice = 0.98,
       .log = {rebounded("1.03"), bought("2000.0"), floor_line("0.882")},
       .orders = {"2000.0@1.002"},
       .strategyLog = {floor_line("0.882")},
       .plan1 = {{"downPrice", 0.882}},
       .pending1 = {{"amount", 2000.0}}},
      {.name = "at the trailing low the rebound is 0.0",
       .live = true,
       .plan0 = step,
       .sys0 = {{"min_price", 0.98}},
       .curPrice = 0.98,
       .log = {rebounded("0.0")}},
      {.name = "below the trailing low the rebound is the integer 0",
       .live = true,
       .plan0 = step,
       .sys0 = {{"min_price", 0.99}},
       .curPrice = 0.98,
       .log = {rebounded("0")}},
      {.name = "below the low a threshold of 0 buys",
       .live = true,
       .plan0 = step,
       .sys0 = {{"min_price", 0.99}, {"reboundRate", 0.0}},
       .curPrice = 0.98,
       .log = {rebounded("0"), bought("2000.0"), floor_line("0.882")},
       .orders = {"2000.0@1.002"},
       .strategyLog = {floor_line("0.882")},
       .plan1 = {{"downPrice", 0.882}},
       .pending1 = {{"amount", 2000.0}}},
      {.name = "a zero trailing low skips the judgement",
       .live = true,
       .plan0 = step,
       .sys0 = {{"min_price", 0}},
       .curPrice = 0.98,
       .log = {kPrefix + " 错误：min_price为0，跳过本次判断"}},
      {.name = "a zero step triggers on any fall; its lot count is skipped",
       .live = true,
       .plan0 = {{"downGridRate", 0.0}},
       .sys0 = {{"min_price", 0.97}},
       .curPrice = 0.98,
       .log = {rebounded("1.03"), kPrefix + " 错误：downGridRate为0，跳过本次判断"}},
      {.name = "a step so small that the lot count is no number skips like a zero step",
       .live = true,
       .plan0 = {{"downGridRate", 5e-324}},
       .sys0 = {{"min_price", 0.97}},
       .curPrice = 0.98,
       .log = {rebounded("1.03"), kPrefix + " 错误：downGridRate为0，跳过本次判断"}},
  };
  for (const auto& c : cases) run_buy_case(c);
}

TEST(ReboundBuy, CorrectionBelowTheUpperBoundAndTheHighZoneSingleLot) {
  // A fall from base 1.1 above the bound 1.0; step 0.01, trailing low 0.97.
  const Fields above = {{"basePrice", 1.1}, {"upPrice", 1.0}, {"downGridRate", 0.01}, {"curPer", 60}};
  // Low enough that both prices used with it have rebounded clearly: 0.982 by 1.24 % and 0.998 by
  // 2.89 %.
  const Fields low = {{"min_price", 0.97}};
  // At 0.998 the corrected count is 0.2 and rounds to 0.0, yet the line reports 0.0 and one lot is
  // bought, as the integer 1000. The last two cases stay above the bench's upper bound of 1.2: 0.2
  // / 1.5 over a step of 0.01 is 13.3 lots, which stands as 13.0 at curPer 70 and is replaced by
  // one lot at 71. Neither of them expects a floor change, although 0.9 of 1.3 would be above the
  // current floor of 0.84.
  const BuyCase cases[] = {
      {.name = "only the fall below the bound counts: 2.0 lots, not 11.0",
       .live = true,
       .plan0 = above,
       .sys0 = low,
       .curPrice = 0.982,
       .log = {rebounded("1.24"), kCode + " 从网格上限回落，修正买入份数为：2.0份", bought("2000.0"),
               floor_line("0.884")},
       .orders = {"2000.0@1.002"},
       .strategyLog = {floor_line("0.884")},
       .plan1 = {{"downPrice", 0.884}},
       .pending1 = {{"amount", 2000.0}}},
      {.name = "a correction of 0.0 lots still buys one lot",
       .live = true,
       .plan0 = above,
       .sys0 = low,
       .curPrice = 0.998,
       .log = {rebounded("2.89"), kCode + " 从网格上限回落，修正买入份数为：0.0份", bought("1000"),
               floor_line("0.898")},
       .orders = {"1000@1.002"},
       .strategyLog = {floor_line("0.898")},
       .plan1 = {{"downPrice", 0.898}},
       .pending1 = {{"amount", 1000}}},
      {.name = "the correction replaces the truncated count of the high zone too",
       .live = true,
       .plan0 = plus(above, {{"curPer", 75}}),
       .sys0 = low,
       .curPrice = 0.982,
       .log = {rebounded("1.24"), kCode + " 从网格上限回落，修正买入份数为：2.0份", bought("2000.0"),
               floor_line("0.884")},
       .orders = {"2000.0@1.002"},
       .strategyLog = {floor_line("0.884")},
       .plan1 = {{"downPrice", 0.884}},
       .pending1 = {{"amount", 2000.0}}},
      {.name = "curPer exactly 50 makes no correction",
       .live = true,
       .plan0 = plus(above, {{"curPer", 50}}),
       .sys0 = low,
       .curPrice = 0.982,
       .log = {rebounded("1.24"), bought("11000.0"), floor_line("0.884")},
       .orders = {"11000.0@1.002"},
       .strategyLog = {floor_line("0.884")},
       .plan1 = {{"downPrice", 0.884}},
       .pending1 = {{"amount", 11000.0}}},
      {.name = "above the bound with curPer 71: one lot",
       .live = true,
       .plan0 = {{"basePrice", 1.5}, {"downGridRate", 0.01}, {"curPer", 71}},
       .sys0 = {{"min_price", 1.25}},
       .curPrice = 1.3,
       .log = {rebounded("4.0"), kPrefix + " 高位少买、高位少买，本次只买1份！", bought("1000")},
       .orders = {"1000@1.002"},
       .strategyLog = {kPrefix + " 高位少买、高位少买，本次只买1份！"},
       .pending1 = {{"amount", 1000}}},
      {.name = "above the bound with curPer 70: the rounded count stands",
       .live = true,
       .plan0 = {{"basePrice", 1.5}, {"downGridRate", 0.01}, {"curPer", 70}},
       .sys0 = {{"min_price", 1.25}},
       .curPrice = 1.3,
       .log = {rebounded("4.0"), bought("13000.0")},
       .orders = {"13000.0@1.002"},
       .pending1 = {{"amount", 13000.0}}},
  };
  // The correction line is expected in the host log alone, while the single-lot line must also
  // reach the strategy log; run_stage_case compares the two logs separately.
  for (const auto& c : cases) run_buy_case(c);
}

// To show the order of the checks, the early cases break several rules at once and expect the line
// of the first one. The pending cases also make get_position fail on the host, so a refusal that
// came after a look at the position would not pass.
TEST(ReboundBuy, CapCashAndPendingChecksRefuseInThisOrder) {
  // One lot (1.2 rounds to 1.0) of 1000 at the ask 0.99: 1000.0 shares for 990.0.
  const Fields plan = {{"downGridRate", 0.01}};
  // The rebound at 0.988 is 0.008 / 0.98, shown as 0.82 %, so each case gets as far as the checks.
  const Fields low = {{"min_price", 0.98}};
  // The line names the full amount wanted. With 4500 held and a cap of 5000 there would be room
  // for 500 shares, but the buy is dropped and not cut down.
  const std::string capLine = kCode + " 已超出总计划股数，不予购买！本次应购买的股数为：1000.0";
  // 989 is chosen to lie between the cost at the current price, 1000 * 0.988 = 988, and the cost
  // at the ask, 990. The refusal therefore shows that the cost is taken at the ask. This line also
  // goes to the strategy log, unlike the cap line.
  const std::string cashLine = kPrefix + "反弹买入失败：资金不够，可用资金989.0元，需要购买资金990.0元";
  // Both limits are inclusive: 4500 + 1000 = 5500 at a cap of 5500 and exactly 990.0 in cash still
  // buy. An ask of 0.0 costs nothing and so gets past the cash check; the check for an invalid
  // order then stops it before the order line. When the host returns no order, the order line is
  // already logged, but neither the records nor the floor may change. The last case keeps its
  // floor of 0.95 because the candidate 0.889 is lower: a buy can raise the floor but not lower
  // it.
  const BuyCase cases[] = {
      {.name = "over the cap: refused whole, even with too little cash and an order pending",
       .live = true,
       .plan0 = plus(plan, {{"planTotalShares", 5000}, {"planPositionAmount", 4500}}),
       .sys0 = low,
       .curPrice = 0.988,
       .buyPrice = 0.99,
       .cash = 989.0,
       .pending = true,
       .log = {rebounded("0.82"), capLine}},
      {.name = "too little cash comes before the pending order",
       .live = true,
       .plan0 = plan,
       .sys0 = low,
       .curPrice = 0.988,
       .buyPrice = 0.99,
       .cash = 989.0,
       .pending = true,
       .log = {rebounded("0.82"), cashLine},
       .strategyLog = {cashLine}},
      {.name = "a pending order refuses last",
       .live = true,
       .plan0 = plus(plan, {{"planTotalShares", 5500}, {"planPositionAmount", 4500}}),
       .sys0 = low,
       .curPrice = 0.988,
       .buyPrice = 0.99,
       .cash = 990.0,
       .pending = true,
       .log = {rebounded("0.82"), kRefusal}},
      {.name = "a total exactly at the cap and cash exactly at the cost buy",
       .live = true,
       .plan0 = plus(plan, {{"planTotalShares", 5500}, {"planPositionAmount", 4500}}),
       .sys0 = low,
       .curPrice = 0.988,
       .buyPrice = 0.99,
       .cash = 990.0,
       .log = {rebounded("0.82"), bought("1000.0"), floor_line("0.889")},
       .orders = {"1000.0@0.99"},
       .strategyLog = {floor_line("0.889")},
       .plan1 = {{"downPrice", 0.889}},
       .pending1 = {{"amount", 1000.0}}},
      {.name = "no cap at 0",
       .live = true,
       .plan0 = plus(plan, {{"planPositionAmount", 4500}}),
       .sys0 = low,
       .curPrice = 0.988,
       .buyPrice = 0.99,
       .log = {rebounded("0.82"), bought("1000.0"), floor_line("0.889")},
       .orders = {"1000.0@0.99"},
       .strategyLog = {floor_line("0.889")},
       .plan1 = {{"downPrice", 0.889}},
       .pending1 = {{"amount", 1000.0}}},
      {.name = "the host places no order: the order line, no floor change",
       .live = true,
       .plan0 = plan,
       .sys0 = low,
       .curPrice = 0.988,
       .buyPrice = 0.99,
       .orderResults = {Value()},
       .log = {rebounded("0.82"), bought("1000.0")},
       .orders = {"1000.0@0.99"}},
      {.name = "backtest: the host places no order, nothing booked",
       .plan0 = plan,
       .sys0 = low,
       .curPrice = 0.988,
       .buyPrice = 0.99,
       .orderResults = {Value()},
       .log = {rebounded("0.82"), bought("1000.0")},
       .orders = {"1000.0@0.99"}},
      {.name = "an empty ask level sends no order and moves no floor",
       .live = true,
       .plan0 = plan,
       .sys0 = low,
       .curPrice = 0.988,
       .buyPrice = 0.0,
       .log = {rebounded("0.82"), kCode + " 委托数量或价格无效，不下单：数量1000.0，价格0.0"}},
      {.name = "a floor already above the candidate stays",
       .live = true,
       .plan0 = plus(plan, {{"downPrice", 0.95}}),
       .sys0 = low,
       .curPrice = 0.988,
       .buyPrice = 0.99,
       .log = {rebounded("0.82"), bought("1000.0")},
       .orders = {"1000.0@0.99"},
       .pending1 = {{"amount", 1000.0}}},
  };
  for (const auto& c : cases) run_buy_case(c);
}

// Runs the stage on a bench directly because run_stage_case checks that the record file exists but
// not what is in it.
TEST(ReboundBuy, BacktestBookingWritesTheFractionalPositionAndLeavesTheFloorUnsaved) {
  StageBench bench(false, kFallPlan, kFallSystem);
  engine::DecisionCall call = bench.call(0.964, Value(0.965), Value(0.963));
  engine::rebound_buy(call);
  const std::string planFile = bench.host.read_file("test_velmora_config.txt");
  // The file shows the current price 0.964 as the new base, not the ask of 0.965 the order was
  // sent at. The comma in the search text ends the number, so a longer value with the same start
  // would not match.
  EXPECT_NE(planFile.find("\"basePrice\":0.964,"), std::string::npos) << planFile;
  // The 2000 shares held plus 4000.0 from the rounded lot count make a fractional number, and the
  // file has to keep the ".0".
  EXPECT_NE(planFile.find("\"planPositionAmount\":6000.0,"), std::string::npos) << planFile;
  // The floor is raised after the save and reaches the file with the next one.
  EXPECT_NE(planFile.find("\"downPrice\":0.84,"), std::string::npos) << planFile;
  // In memory the floor is already 0.868 while the file just read still says 0.84. Moving the save
  // behind the floor change would break the check above, not this one.
  EXPECT_TRUE(bench.plan().at("downPrice").identical(Value(0.868)));
  const std::string sysFile = bench.host.read_file("test_velmora_param.tmp");
  // The system record goes to a file of its own. Searching for both counters in one string also
  // fixes their order and the integer form of the count.
  EXPECT_NE(sysFile.find("\"contiuneBuyCnt\":1,\"contiuneSellCnt\":0,"), std::string::npos) << sysFile;
}

}  // namespace
}  // namespace velmora
