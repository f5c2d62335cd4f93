// The fall-back sell stage: the grown sell step and its trigger, the
// pull-back from the trailing high, the lot count (truncated, rounded in the
// high zone, damped in the low zone), the position cap, the keep rule, the
// live clip to the sellable shares, and what an order leaves behind in each
// mode (a pending order, or the booking with plan completion).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/number.hpp"
#include "engine/order_stage_fixture.hpp"
#include "engine/stages.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using engine::StageExit;
using testing::Fields;
using testing::kCode;
using testing::kPrefix;
using testing::kResetLine;
using testing::kSaved;
using testing::StageBench;
using Lines = std::vector<std::string>;

// The refusal doubles as a probe: with a pending order planted, this line shows that the trigger
// fired, without the case having to describe a complete order.
const std::string kRefusal = kCode + " 有未成交的委托，一只基金同时只能有一个委托！";
// The amount is text because its printed kind matters: "200" comes from truncated lots and "200.0"
// from rounded ones.
std::string sold(const std::string& amount) { return kCode + " 卖出指令下达：卖出" + amount + "股"; }
// The percentage is text for the same reason: "0" and "0.0" come from different branches of the
// pull-back calculation.
std::string pulled(const std::string& percent) { return kPrefix + " 累计回落：" + percent + "%"; }

using SellCase = testing::StageCase;

// Runs one table row on the shared stage bench. The lambda adds the one check that is specific to
// this stage, namely whether control goes on to the rebound buy or the call ends here.
void run_sell_case(const SellCase& c) {
  testing::run_stage_case(c, [&](StageBench&, engine::DecisionCall& call) {
    const StageExit exit = engine::fallback_sell(call);
    // Every exit other than PassOn counts as ending the call, so a row with passOn left unset
    // expects the later stages to be skipped.
    EXPECT_EQ(exit == StageExit::PassOn, c.passOn) << "the call passes on to the rebound buy";
  });
}

// After two sells with a growth of 0.5: base 9.65, step 0.01 grown to 0.0225,
// trailing high 10.0, threshold 0.01.
const Fields kGrownPlan = {{"basePrice", 9.65}, {"upPrice", 11.0}, {"planPositionAmount", 5000}};
const Fields kGrownSystem = {
    {"gridGrowthPercent", 0.5}, {"contiuneSellCnt", 2}, {"max_price", 10.0}, {"fallbackRate", 0.01}};
// What a booked sell at `price` leaves in the system record: the run of
// sells one longer, the buys reset, the trailing range restarted at the price.
Fields after_sell(double price, int sellCnt, const char* inflect) {
  // Both extremes equal the booked price, so the next pull-back or rebound is measured from this
  // sale and not from the old high. The two rates are expected back at 0.002, whatever the case
  // started with.
  return {{"contiuneSellCnt", sellCnt}, {"contiuneBuyCnt", 0},
          {"lastTradeType", "卖出"},    {"max_price", price},
          {"min_price", price},         {"fallbackRate", 0.002},
          {"reboundRate", 0.002},       {"inflectPointRestart", inflect}};
}

// The line reports the step used for the trigger only. The lot count still divides by the stored
// upGridRate, as the booking cases below show.
const std::string kGrowth = kPrefix + " 连续卖出：2次，首次上涨网格粒度放大为：2.25%";

// The sell needs two things in turn: a gain of at least the step, then a pull-back of at least the
// threshold. A gain below the step writes no pull-back line, which is how the log tells the two
// failures apart.
TEST(FallbackSell, TriggerAndPullBackDecideWhetherTheSellFires) {
  // Gains and pull-backs at their edges, computed in the doubles the stage uses.
  const double atStep = (1.02 - 1.0) / 1.0;
  // About -0.02857, negative because the price is below the high. It is computed and not typed as
  // a rounded literal, since a literal could differ in the last bit and the case would then no
  // longer test equality.
  const double exactPullBack = (1.02 - 1.05) / 1.05;
  // At 9.9 the pull-back from 10.0 is 0.01 on paper but slightly less in doubles, so it prints as
  // 1.0 and still does not fire. A zero high would be a zero divisor, so the stage logs it and
  // passes on. A zero step is met later, after the sell has fired, so that call ends. The step
  // 5e-324 is not zero, but 0.02 divided by it overflows to infinity, which must be caught before
  // it becomes a share count.
  const SellCase cases[] = {
      {.name = "growth applies; the printed 1.0% is just short of the 0.01 threshold",
       .plan0 = kGrownPlan,
       .sys0 = kGrownSystem,
       .curPrice = 9.9,
       .passOn = true,
       .log = {kGrowth, pulled("1.0")}},
      {.name = "1.1% fires; a pending order refuses it before anything is computed",
       .plan0 = kGrownPlan,
       .sys0 = kGrownSystem,
       .curPrice = 9.89,
       .pending = true,
       .log = {kGrowth, pulled("1.1"), kRefusal}},
      {.name = "growth set but no sell yet: plain step, no growth line, gain below it",
       .sys0 = {{"gridGrowthPercent", 0.5}, {"contiuneSellCnt", 0}, {"max_price", 1.1}},
       .curPrice = 1.005,
       .passOn = true},
      {.name = "sells counted but no growth set: no growth line",
       .sys0 = {{"gridGrowthPercent", 0}, {"contiuneSellCnt", 3}, {"max_price", 1.1}},
       .curPrice = 1.005,
       .passOn = true},
      {.name = "a gain exactly at the step passes; exactly at the high the pull-back is 0.0",
       .plan0 = {{"upGridRate", atStep}},
       .sys0 = {{"max_price", 1.02}},
       .curPrice = 1.02,
       .passOn = true,
       .log = {pulled("0.0")}},
      {.name = "above the trailing high the pull-back is the integer 0",
       .sys0 = {{"max_price", 1.01}},
       .curPrice = 1.02,
       .passOn = true,
       .log = {pulled("0")}},
      {.name = "a threshold of 0 fires exactly at the high",
       .sys0 = {{"max_price", 1.02}, {"fallbackRate", 0.0}},
       .curPrice = 1.02,
       .pending = true,
       .log = {pulled("0.0"), kRefusal}},
      {.name = "a pull-back exactly equal to the threshold fires",
       .sys0 = {{"max_price", 1.05}, {"fallbackRate", -exactPullBack}},
       .curPrice = 1.02,
       .pending = true,
       .log = {pulled("2.86"), kRefusal}},
      {.name = "a zero trailing high skips the judgement; the call goes on to the buy side",
       .sys0 = {{"max_price", 0}},
       .curPrice = 1.02,
       .passOn = true,
       .log = {kPrefix + " 错误：max_price为0，跳过本次判断"}},
      {.name = "a zero sell step fires on any gain; its lot count is skipped and the call ends",
       .plan0 = {{"upGridRate", 0.0}},
       .sys0 = {{"max_price", 1.05}},
       .curPrice = 1.02,
       .log = {pulled("2.86"), kPrefix + " 错误：upGridRate为0，跳过本次判断"}},
      {.name = "a step so small that the lot count is no number skips like a zero step",
       .plan0 = {{"upGridRate", 5e-324}},
       .sys0 = {{"max_price", 1.05}},
       .curPrice = 1.02,
       .log = {pulled("2.86"), kPrefix + " 错误：upGridRate为0，跳过本次判断"}},
  };
  // Each row runs on its own, so the order of the table carries no meaning.
  for (const auto& c : cases) run_sell_case(c);
}

// Whether an amount is an integer or a fractional number shows in the log and in the order, so
// these cases pin the kind as well as the size. A step of 0.25 divides these gains exactly in
// binary, which makes the halves true ties.
TEST(FallbackSell, LotsAndAmountKeepTheirKinds) {
  // Live trading with plenty of sellable shares: the order line and the
  // order show the amount as computed. Base 1.0, step 0.25, lots of 100,
  // 10000 held, trailing high 3.0 (4.0 for the prices above it).
  const Fields base = {{"upGridRate", 0.25}, {"oneGridAmount", 100}, {"planPositionAmount", 10000}};
  // Extra fields go after the base ones, and a case may name a key twice. The expected amounts
  // rely on the later entry winning: with lots of 100 left in force, the 700.0 case would sell
  // only 500.
  auto plan = [&](Fields extra) {
    Fields f = base;
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
  };
  // The pull-back is taken from this high: at 1.625 it is 1.375 / 3.0 = 45.83 %, and at 2.25 it is
  // 25.0 %. Both are far above the threshold, so each row gets as far as the lot count.
  const Fields high3 = {{"max_price", 3.0}};
  // Needed for the price 3.5, which lies above 3.0 and would give no pull-back. From 4.0 it is 0.5
  // / 4.0 = 12.5 %.
  const Fields high4 = {{"max_price", 4.0}};
  // Lots of 1000 make the five lots at 2.25 exceed the position, and only such a sell-out meets
  // the keep rule. The sold part is rounded to hundreds, ties to even: 1500 at 50 % gives 750 and
  // sells 800.0, 2500 gives 1250 and sells 1200.0, 1000 at 12.5 % gives 875 and sells 900.0. With
  // 990 at 1 % the result rounds to 1000, so the position itself is sold and keeps its own kind.
  const Fields keep = {{"oneGridAmount", 1000}};
  // Lots are the gain divided by the step: 0.625 / 0.25 = 2.5 and 0.875 / 0.25 = 3.5. Above curPer
  // 70 they round half to even, giving 2.0 and 4.0; at 70 or below they truncate to an integer.
  // The damped count truncates too: 10 x 0.5 x 0.7 = 3.5 becomes 3. In the row with 200 held and
  // 30 % kept, 140 rounds to 100, which is already too few to sell.
  const SellCase cases[] = {
      {.name = "2.5 lots round to 2.0 in the high zone",
       .live = true,
       .plan0 = plan({{"curPer", 80}}),
       .sys0 = high3,
       .curPrice = 1.625,
       .log = {pulled("45.83"), sold("200.0")},
       .orders = {"-200.0@0.998"}},
      {.name = "3.5 lots round to 4.0 in the high zone",
       .live = true,
       .plan0 = plan({{"curPer", 80}}),
       .sys0 = high3,
       .curPrice = 1.875,
       .log = {pulled("37.5"), sold("400.0")},
       .orders = {"-400.0@0.998"}},
      {.name = "curPer exactly 70 truncates to integer lots",
       .live = true,
       .plan0 = plan({{"curPer", 70}}),
       .sys0 = high3,
       .curPrice = 1.625,
       .log = {pulled("45.83"), sold("200")},
       .orders = {"-200@0.998"}},
      {.name = "low zone with cash: 5 lots damped to 1",
       .live = true,
       .plan0 = plan({{"sellOnlyOneAtLoss", "是"}, {"curPer", 20}}),
       .sys0 = high3,
       .curPrice = 2.25,
       .cash = 20000,
       .value = 99999,
       .log = {pulled("25.0"), kPrefix + "低位少卖，本次只卖出 1 份", sold("100")},
       .orders = {"-100@0.998"},
       .strategyLog = {kPrefix + "低位少卖，本次只卖出 1 份"}},
      {.name = "low zone without cash: 10 lots scaled by 0.5 x 0.7 to 3",
       .live = true,
       .plan0 = plan({{"sellOnlyOneAtLoss", "是"}, {"curPer", 20}}),
       .sys0 = high4,
       .curPrice = 3.5,
       .cash = 0,
       .value = 99999,
       .log = {pulled("12.5"), kPrefix + "低位少卖，本次只卖出 3 份", sold("300")},
       .orders = {"-300@0.998"},
       .strategyLog = {kPrefix + "低位少卖，本次只卖出 3 份"}},
      {.name = "no damping at curPer 30",
       .live = true,
       .plan0 = plan({{"sellOnlyOneAtLoss", "是"}, {"curPer", 30}}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), sold("500")},
       .orders = {"-500@0.998"}},
      {.name = "no damping when the plan does not ask for it",
       .live = true,
       .plan0 = plan({{"curPer", 20}}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), sold("500")},
       .orders = {"-500@0.998"}},
      {.name = "no damping for a single lot",
       .live = true,
       .plan0 = plan({{"sellOnlyOneAtLoss", "是"}, {"curPer", 20}}),
       .sys0 = high3,
       .curPrice = 1.25,
       .log = {pulled("58.33"), sold("100")},
       .orders = {"-100@0.998"}},
      {.name = "lots beyond the position sell the position",
       .live = true,
       .plan0 = plan({{"planPositionAmount", 300}}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), sold("300")},
       .orders = {"-300@0.998"}},
      {.name = "keep rule: 30 % of 1000 kept sells 700.0",
       .live = true,
       .plan0 = plan({{"planPositionAmount", 1000}, {"minHoldPercent", 30}, keep[0]}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), "清仓时保留持仓占比：30%", sold("700.0")},
       .orders = {"-700.0@0.998"}},
      {.name = "keep rule: half of 1500 rounds to 800.0",
       .live = true,
       .plan0 = plan({{"planPositionAmount", 1500}, {"minHoldPercent", 50}, keep[0]}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), "清仓时保留持仓占比：50%", sold("800.0")},
       .orders = {"-800.0@0.998"}},
      {.name = "keep rule: half of 2500 rounds to 1200.0",
       .live = true,
       .plan0 = plan({{"planPositionAmount", 2500}, {"minHoldPercent", 50}, keep[0]}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), "清仓时保留持仓占比：50%", sold("1200.0")},
       .orders = {"-1200.0@0.998"}},
      {.name = "keep rule: a fractional percentage",
       .live = true,
       .plan0 = plan({{"planPositionAmount", 1000}, {"minHoldPercent", 12.5}, keep[0]}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), "清仓时保留持仓占比：12.5%", sold("900.0")},
       .orders = {"-900.0@0.998"}},
      {.name = "keep rule leaving 100 shares or fewer never sells out",
       .live = true,
       .plan0 = plan({{"planPositionAmount", 200}, {"minHoldPercent", 30}}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), "清仓时保留持仓占比：30%", kCode + " 永远不清仓"}},
      {.name = "keep rule rounding above the position sells the position, with its kind",
       .live = true,
       .plan0 = plan({{"planPositionAmount", 990}, {"minHoldPercent", 1}, keep[0]}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), "清仓时保留持仓占比：1%", sold("990")},
       .orders = {"-990@0.998"}},
      {.name = "keep rule rounding above a fractional position keeps the fraction's kind",
       .live = true,
       .plan0 = plan({{"planPositionAmount", 990.0}, {"minHoldPercent", 1}, keep[0]}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), "清仓时保留持仓占比：1%", sold("990.0")},
       .orders = {"-990.0@0.998"}},
      {.name = "the keep rule never reduces a partial sell",
       .live = true,
       .plan0 = plan({{"minHoldPercent", 30}}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), sold("500")},
       .orders = {"-500@0.998"}},
      {.name = "no shares held and nothing kept: no order for 0 shares",
       .live = true,
       .plan0 = plan({{"planPositionAmount", 0}}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), kCode + " 委托数量或价格无效，不下单：数量0，价格0.998"}},
      {.name = "no shares held with a kept share: never sells out",
       .live = true,
       .plan0 = plan({{"planPositionAmount", 0}, {"minHoldPercent", 30}}),
       .sys0 = high3,
       .curPrice = 2.25,
       .log = {pulled("25.0"), "清仓时保留持仓占比：30%", kCode + " 永远不清仓"}},
      {.name = "an empty bid level sends no order",
       .live = true,
       .plan0 = plan({}),
       .sys0 = high3,
       .curPrice = 2.25,
       .sellPrice = 0.0,
       .log = {pulled("25.0"), kCode + " 委托数量或价格无效，不下单：数量500，价格0.0"}},
  };
  for (const auto& c : cases) {
    // The table is const, so the expected pending order is added to a copy.
    SellCase withPending = c;
    // An order that went out leaves its pending order with the positive amount.
    if (!c.orders.empty()) {
      const std::string& o = c.orders[0];
      const std::string amount = o.substr(1, o.find('@') - 1);
      // A decimal point in the text selects a fractional value and its absence an integer, so the
      // pending order must carry the same kind as the order sent. Its price is the current price
      // of the case, not the 0.998 at which the order went out.
      withPending.pending1 = {
          {"tradeType", "回落卖出"},
          {"amount", amount.find('.') == std::string::npos ? Value(std::stoll(amount)) : Value(std::stod(amount))},
          {"price", c.curPrice}};
    }
    // Rows without an order arrive here with no expected pending order, which covers the refusals
    // and the zero amounts.
    run_sell_case(withPending);
  }
}

// Live trading books nothing at order time. What may change at once is the plan's position, which
// takes the host's sellable figure when that figure does not exceed the computed amount.
TEST(FallbackSell, LiveOrderLeavesPendingOrderAndClipsToSellableShares) {
  // 5 lots of 1000 from 10000 held; base 1.0, step 0.25, trailing high 3.0.
  const Fields plan = {{"upGridRate", 0.25}, {"planPositionAmount", 10000}};
  // At 2.25 the gain of 1.25 over a step of 0.25 is five lots, hence 5000 shares before any clip.
  const Fields high = {{"max_price", 3.0}};
  // With 3000 sellable, both the order and planPositionAmount become 3000, and the position stays
  // there even if the host returns nothing for the order. At exactly 5000 the order is unchanged
  // but the position still drops from 10000 to 5000, so the comparison includes equality. An id of
  // 0 must leave a pending order, because only an empty result means that no order was placed.
  const SellCase cases[] = {
      {.name = "nothing sellable today",
       .live = true,
       .plan0 = plan,
       .sys0 = high,
       .curPrice = 2.25,
       .enable = 0,
       .log = {pulled("25.0"), kCode + " 没有可卖的持仓，应该是当天的买入不能卖出，可检查持仓数量 planPositionAmount"}},
      {.name = "fewer sellable shares: the order and the position follow them",
       .live = true,
       .plan0 = plan,
       .sys0 = high,
       .curPrice = 2.25,
       .enable = 3000,
       .log = {pulled("25.0"), sold("3000")},
       .orders = {"-3000@0.998"},
       .plan1 = {{"planPositionAmount", 3000}},
       .pending1 =
           {{"orderId", "order-1"}, {"tradeType", "回落卖出"}, {"code", kCode}, {"amount", 3000}, {"price", 2.25}}},
      {.name = "the clip stays when the host places no order",
       .live = true,
       .plan0 = plan,
       .sys0 = high,
       .curPrice = 2.25,
       .enable = 3000,
       .orderResults = {Value()},
       .log = {pulled("25.0"), sold("3000")},
       .orders = {"-3000@0.998"},
       .plan1 = {{"planPositionAmount", 3000}}},
      {.name = "exactly the sellable shares: the position becomes the host's figure",
       .live = true,
       .plan0 = plan,
       .sys0 = high,
       .curPrice = 2.25,
       .enable = 5000,
       .log = {pulled("25.0"), sold("5000")},
       .orders = {"-5000@0.998"},
       .plan1 = {{"planPositionAmount", 5000}},
       .pending1 = {{"amount", 5000}, {"price", 2.25}}},
      {.name = "an order id of 0 is an id",
       .live = true,
       .plan0 = plan,
       .sys0 = high,
       .curPrice = 2.25,
       .orderResults = {Value(0)},
       .log = {pulled("25.0"), sold("5000")},
       .orders = {"-5000@0.998"},
       .pending1 = {{"orderId", 0}, {"tradeType", "回落卖出"}, {"amount", 5000}, {"price", 2.25}}},
      {.name = "a pending order refuses every later sell",
       .live = true,
       .plan0 = plan,
       .sys0 = high,
       .curPrice = 2.25,
       .pending = true,
       .log = {pulled("25.0"), kRefusal}},
  };
  // These rows spell out their pending orders in full, so they go to the runner unchanged.
  for (const auto& c : cases) run_sell_case(c);
}

// In backtest an accepted order counts as filled: the position, the base price and the system
// record change in the same call, and a plan sold down to zero is either completed or kept
// waiting, depending on isAutoParam.
TEST(FallbackSell, BacktestBooksAtOnceAndCompletesManualPlans) {
  // Far enough above 2.25 for a 25 % pull-back, so the sell-out rows differ only in what follows
  // the order.
  const Fields high = {{"max_price", 3.0}};
  // In the first row the gain of 2.49 % over the stored step of 1 % gives 2 lots; the grown 2.25 %
  // would give only 1. The order goes out at 9.88 but the new base is the current price 9.89. The
  // booking line shows the position before the sale, 2000/5000, while the record afterwards holds
  // 3000. A fractional amount makes the remaining position fractional as well: 5000 less 2000.0 is
  // 3000.0.
  const SellCase cases[] = {
      {.name = "after two grown sells: 2 lots by the stored step, booked at the current price",
       .plan0 = kGrownPlan,
       .sys0 = kGrownSystem,
       .curPrice = 9.89,
       .sellPrice = 9.88,
       .log = {kGrowth, pulled("1.1"), sold("2000"), kPrefix + "卖出数量：2000/5000", kResetLine, kSaved},
       .orders = {"-2000@9.88"},
       .strategyLog = {kPrefix + "卖出数量：2000/5000"},
       .plan1 = {{"basePrice", 9.89}, {"planPositionAmount", 3000}},
       .sys1 = after_sell(9.89, 3, "半坡重启")},
      {.name = "after two grown sells, in the high zone: 2.0 lots",
       .plan0 =
           [] {
             // Works on a copy, since the other rows share kGrownPlan. The lambda is called on the
             // spot so that the extra field fits inside the initializer; curPer 80 turns the 2.49
             // lots into a rounded 2.0.
             Fields f = kGrownPlan;
             f.push_back({"curPer", 80});
             return f;
           }(),
       .sys0 = kGrownSystem,
       .curPrice = 9.89,
       .sellPrice = 9.88,
       .log = {kGrowth, pulled("1.1"), sold("2000.0"), kPrefix + "卖出数量：2000.0/5000", kResetLine, kSaved},
       .orders = {"-2000.0@9.88"},
       .strategyLog = {kPrefix + "卖出数量：2000.0/5000"},
       .plan1 = {{"basePrice", 9.89}, {"planPositionAmount", 3000.0}},
       .sys1 = after_sell(9.89, 3, "半坡重启")},
      {.name = "700.0 sold from 1000 prints the position before the sale",
       .plan0 = {{"upGridRate", 0.25}, {"planPositionAmount", 1000}, {"minHoldPercent", 30}},
       .sys0 = {{"max_price", 3.0}, {"contiuneBuyCnt", 4}},
       .curPrice = 2.25,
       .log = {pulled("25.0"), "清仓时保留持仓占比：30%", sold("700.0"), kPrefix + "卖出数量：700.0/1000", kResetLine,
               kSaved},
       .orders = {"-700.0@0.998"},
       .strategyLog = {kPrefix + "卖出数量：700.0/1000"},
       .plan1 = {{"basePrice", 2.25}, {"planPositionAmount", 300.0}},
       .sys1 = after_sell(2.25, 1, "半坡累计")},
      {.name = "a sell-out completes a plan without automatic parameters",
       .plan0 = {{"upGridRate", 0.25}},
       .sys0 = high,
       .curPrice = 2.25,
       .log = {pulled("25.0"), sold("2000"), kPrefix + "卖出数量：2000/2000", kResetLine, kSaved},
       .orders = {"-2000@0.998"},
       .strategyLog = {kPrefix + "卖出数量：2000/2000"},
       .plan1 = {{"basePrice", 2.25}, {"planPositionAmount", 0}},
       .sys1 = after_sell(2.25, 1, "半坡累计"),
       .completed = {kCode}},
      {.name = "a sell-out keeps a plan with automatic parameters",
       .plan0 = {{"upGridRate", 0.25}, {"isAutoParam", "是"}},
       .sys0 = high,
       .curPrice = 2.25,
       .log = {pulled("25.0"), sold("2000"), kPrefix + "卖出数量：2000/2000", kResetLine,
               kPrefix + " 计划完成，因为是全自动参数，继续等待下次的买入时机。", kSaved},
       .orders = {"-2000@0.998"},
       .strategyLog = {kPrefix + "卖出数量：2000/2000",
                       kPrefix + " 计划完成，因为是全自动参数，继续等待下次的买入时机。"},
       .plan1 = {{"basePrice", 2.25}, {"planPositionAmount", 0}},
       .sys1 = after_sell(2.25, 1, "半坡累计")},
      {.name = "the host places no order: only the order line",
       .plan0 = {{"upGridRate", 0.25}},
       .sys0 = high,
       .curPrice = 2.25,
       .orderResults = {Value()},
       .log = {pulled("25.0"), sold("2000")},
       .orders = {"-2000@0.998"}},
      {.name = "backtest never clips to the host's position",
       .plan0 = {{"upGridRate", 0.25}},
       .sys0 = high,
       .curPrice = 2.25,
       .enable = 0,
       .orderResults = {Value()},
       .log = {pulled("25.0"), sold("2000")},
       .orders = {"-2000@0.998"}},
  };
  // A row that sets no orderResults relies on the bench's host accepting the order.
  for (const auto& c : cases) run_sell_case(c);
}

// The table checks the records in memory; this test checks that the same booking also reaches the
// disk, in the files of the backtest mode.
TEST(FallbackSell, BacktestBookingSavesBothRecordFiles) {
  // The numbers repeat the 700.0 case: five lots of 1000 exceed the 1000 held, 30 % is kept, and
  // 300.0 remains.
  StageBench bench(false, {{"upGridRate", 0.25}, {"planPositionAmount", 1000}, {"minHoldPercent", 30}},
                   {{"max_price", 3.0}});
  engine::DecisionCall call = bench.call(2.25, Value(2.26), Value(2.24));
  // A booked sell ends the call, so no buy can follow it on the same bar.
  EXPECT_EQ(engine::fallback_sell(call), StageExit::EndCall);
  const std::string planFile = bench.host.read_file("test_velmora_config.txt");
  // The closing comma belongs to the search: without it 2.25 would also match a longer number such
  // as 2.251.
  EXPECT_NE(planFile.find("\"basePrice\":2.25,"), std::string::npos) << planFile;
  // The ".0" must survive the save, otherwise the position would come back as an integer after a
  // reload.
  EXPECT_NE(planFile.find("\"planPositionAmount\":300.0,"), std::string::npos) << planFile;
  // The run of sells goes from 0 to 1; the comma again rules out values such as 10.
  EXPECT_NE(bench.host.read_file("test_velmora_param.tmp").find("\"contiuneSellCnt\":1,"), std::string::npos);
  // A backtest must not touch the plan file of live trading, whose name differs only by the
  // missing prefix.
  EXPECT_FALSE(bench.host.file_exists("velmora_config.txt"));
}

}  // namespace
}  // namespace velmora
