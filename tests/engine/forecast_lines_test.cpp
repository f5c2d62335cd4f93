// The forecast line of a bar: which variant a gain takes, the lot and money
// estimates with their zone notes, the exact texts, and a zero grid step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/number.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/stages.hpp"
#include "lifecycle/callbacks.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::EngineDay;
using testing::kCode;
using testing::kName;
using Lines = std::vector<std::string>;

// The sell, buy and plain forecast lines all begin with this text. The messages for a zero step
// begin with the name and code alone, so they are spelled out where they are expected.
const std::string kHead = kName + kCode + " 当前增长率：";

// The numbers come in as text because their format is part of what is checked. A gain is a
// percentage with at least one decimal ("5.0"), while the lots to sell are cut to a whole number
// ("2"). The default "0.2" is the 0.002 of Inputs as a percentage.
std::string sell_line(const std::string& gain, const std::string& lots, const std::string& money,
                      const std::string& fallback = "0.2") {
  return kHead + gain + "%（准备数钱啦，预计需卖出" + lots + "份、" + money + "元！），回撤参数：" + fallback + "%";
}
// Lots to buy are rounded rather than cut and keep a decimal, as in "4.0". The single lot of the
// high zone is the exception and prints as "1".
std::string buy_line(const std::string& gain, const std::string& lots, const std::string& money,
                     const std::string& rebound = "0.2") {
  return kHead + gain + "%（等着捡筹码啦，预计需买入" + lots + "份、" + money + "元！），反弹参数：" + rebound + "%";
}

struct Inputs {
  double gain;
  double price = 1.0;
  Value upGridRate = Value(0.02);
  Value downGridRate = Value(0.008);
  Value oneGridAmount = Value(1000);
  Value curPer = Value(50);
  const char* sellOnlyOneAtLoss = "否";
  double upPrice = 1.1;
  Value fallbackRate = Value(0.002);
  Value reboundRate = Value(0.002);
};

// The stage alone, with the gain given exactly.
Lines forecast(const Inputs& in) {
  EngineDay day(false);
  Record& plan = day.plan();
  Record& sys = day.sys();
  plan.set("upGridRate", in.upGridRate);
  plan.set("downGridRate", in.downGridRate);
  plan.set("oneGridAmount", in.oneGridAmount);
  plan.set("curPer", in.curPer);
  plan.set("sellOnlyOneAtLoss", in.sellOnlyOneAtLoss);
  plan.set("upPrice", in.upPrice);
  sys.set("fallbackRate", in.fallbackRate);
  sys.set("reboundRate", in.reboundRate);
  // The two book prices lie 0.01 on either side of the price, so an estimate made from one of them
  // would show. The worked buy example expects 4.0 * 1000 * 0.97 = 3880, where 0.98 would give
  // 3920.
  engine::DecisionCall call{
      day.host.context, day.host.data, kCode,           plan,   sys, Value(in.price - 0.01), Value(in.price + 0.01),
      in.price,         in.price,      Value(in.price), in.gain};
  // Copies taken before the call, because plan and sys are references to the day's own records.
  // The stage may write to the host log only: records, orders and the strategy log must stay as
  // they were in every case.
  const Record planBefore = plan, sysBefore = sys;
  engine::forecast_lines(call);
  EXPECT_EQ(plan, planBefore);
  EXPECT_EQ(sys, sysBefore);
  EXPECT_TRUE(day.host.order_calls.empty());
  EXPECT_TRUE(day.strategy_log().empty());
  return day.log();
}

// Sell steps are cut: 0.07 / 0.02 = 3.5 gives 3. Buy steps are rounded with halves to the even
// number: 3.75 gives 4.0, 2.5 gives 2.0 and 7.5 gives 8.0. A zone that reduces the lots to one
// logs its note before the forecast line. Money is cut as well: 3 * 1000 * 1.001 falls just under
// 3003 in binary and prints as 3002.
TEST(ForecastLines, EachGainTakesOneVariantWithItsExactLine) {
  // Computed rather than typed as a rounded decimal, so the case sits on the threshold itself,
  // about 0.03236. The comparison is strict: the edge still gives the plain line, while 0.0324 is
  // past it and counts 1.62 steps, cut to one lot.
  const double kSellEdge = 0.02 / 0.618;
  // About -0.012945, again with the edge itself left plain. A gain of -0.013 is past it, and 0.013
  // / 0.008 = 1.625 rounds to 2.0 lots.
  const double kBuyEdge = -0.008 / 0.618;
  struct Case {
    const char* name;
    Inputs in;
    Lines expected;
  } cases[] = {
      {"worked sell example", {.gain = (1.05 - 1.0) / 1.0, .price = 1.05}, {sell_line("5.0", "2", "2100")}},
      {"worked buy example", {.gain = (0.97 - 1.0) / 1.0, .price = 0.97}, {buy_line("-3.0", "4.0", "3880")}},
      {"a gain exactly at the sell edge", {.gain = kSellEdge}, {kHead + "3.24%，回撤参数：0.2%%"}},
      {"a gain exactly at the buy edge", {.gain = kBuyEdge}, {kHead + "-1.29%，反弹参数：0.2%"}},
      {"no gain", {.gain = 0.0}, {kHead + "0.0%，回撤参数：0.2%%"}},
      {"a tiny loss prints as -0.0", {.gain = -0.00004}, {kHead + "-0.0%，反弹参数：0.2%"}},
      {"the printed thresholds",
       {.gain = 0.01, .fallbackRate = Value(0.0336), .reboundRate = Value(0.05)},
       {kHead + "1.0%，回撤参数：3.36%%"}},
      {"the rebound threshold rounded",
       {.gain = -0.01, .reboundRate = Value(0.012345)},
       {kHead + "-1.0%，反弹参数：1.23%"}},
      {"just past the sell edge: one lot and no note in the low zone",
       {.gain = 0.0324, .price = 1.0324, .curPer = Value(10), .sellOnlyOneAtLoss = "是"},
       {sell_line("3.24", "1", "1032")}},
      {"three and a half steps in the low zone",
       {.gain = 0.07, .price = 1.07, .curPer = Value(10), .sellOnlyOneAtLoss = "是"},
       {"低位少卖，本次即将卖出！", sell_line("7.0", "1", "1070")}},
      {"a percentile of exactly 30 is outside the low zone",
       {.gain = 0.07, .price = 1.07, .curPer = Value(30), .sellOnlyOneAtLoss = "是"},
       {sell_line("7.0", "3", "3210")}},
      {"the low zone needs the setting",
       {.gain = 0.07, .price = 1.07, .curPer = Value(10)},
       {sell_line("7.0", "3", "3210")}},
      {"the sell threshold printed",
       {.gain = 0.07, .price = 1.07, .fallbackRate = Value(0.0792)},
       {sell_line("7.0", "3", "3210", "7.92")}},
      {"the money truncates the product", {.gain = 0.065, .price = 1.001}, {sell_line("6.5", "3", "3002")}},
      {"fractional lots of shares",
       {.gain = 0.065, .price = 1.001, .oneGridAmount = Value(1000.0)},
       {sell_line("6.5", "3", "3002")}},
      {"just past the buy edge: two lots", {.gain = -0.013, .price = 0.987}, {buy_line("-1.3", "2.0", "1974")}},
      {"a ratio of exactly 2.5 rounds to 2.0",
       {.gain = -0.625, .price = 1.0, .downGridRate = Value(0.25)},
       {buy_line("-62.5", "2.0", "2000")}},
      {"a ratio of exactly 7.5 rounds to 8.0",
       {.gain = -1.875, .price = 1.0, .downGridRate = Value(0.25)},
       {buy_line("-187.5", "8.0", "8000")}},
      {"a negative buy step counts as its absolute value",
       {.gain = (0.97 - 1.0) / 1.0, .price = 0.97, .downGridRate = Value(-0.008)},
       {buy_line("-3.0", "4.0", "3880")}},
      {"the high zone buys one lot",
       {.gain = -0.05, .price = 1.25, .curPer = Value(80), .upPrice = 1.2},
       {kCode + " 高位少买，本次即将买入！", buy_line("-5.0", "1", "1250")}},
      {"a percentile of exactly 70 is outside the high zone",
       {.gain = -0.05, .price = 1.25, .curPer = Value(70), .upPrice = 1.2},
       {buy_line("-5.0", "6.0", "7500")}},
      {"a price exactly at the upper bound is outside the high zone",
       {.gain = -0.05, .price = 1.2, .curPer = Value(80), .upPrice = 1.2},
       {buy_line("-5.0", "6.0", "7200")}},
      {"a negative sell step keeps its sign", {.gain = 0.0, .upGridRate = Value(-0.02)}, {sell_line("0.0", "0", "0")}},
      {"the estimates ignore the position", {.gain = 0.05, .price = 1.05}, {sell_line("5.0", "2", "2100")}},
  };
  for (const auto& c : cases) {
    // Prints the gain too, since a case name does not show on which side of an edge the computed
    // value fell.
    EXPECT_EQ(forecast(c.in), c.expected) << c.name << " (gain " << double_text(c.in.gain) << ")";
  }
}

// Only the step on the side of the gain matters, and the message then replaces the forecast line.
// A gain of 0.0 is not above a sell edge of 0 / 0.618 = 0, so it stays plain. The step 1e-300 is
// not zero, but 0.05 / 1e-300 is far too large for a count of lots and gets the same message.
TEST(ForecastLines, AZeroOrUnusableGridStepSkipsTheEstimateWithAMessage) {
  struct Case {
    const char* name;
    Inputs in;
    Lines expected;
  } cases[] = {
      {"a zero sell step with a gain",
       {.gain = 0.001, .upGridRate = Value(0.0)},
       {kName + kCode + " 错误：upGridRate为0，跳过本次判断"}},
      {"an integer zero sell step",
       {.gain = 0.05, .upGridRate = Value(0)},
       {kName + kCode + " 错误：upGridRate为0，跳过本次判断"}},
      {"a zero buy step with a loss",
       {.gain = -0.001, .downGridRate = Value(0.0)},
       {kName + kCode + " 错误：downGridRate为0，跳过本次判断"}},
      {"a negative zero buy step",
       {.gain = -0.05, .downGridRate = Value(-0.0)},
       {kName + kCode + " 错误：downGridRate为0，跳过本次判断"}},
      {"a sell step too small to count lots",
       {.gain = 0.05, .upGridRate = Value(1e-300)},
       {kName + kCode + " 错误：upGridRate为0，跳过本次判断"}},
      {"a zero sell step without a gain is neutral",
       {.gain = 0.0, .upGridRate = Value(0.0)},
       {kHead + "0.0%，回撤参数：0.2%%"}},
      {"a zero sell step with a loss forecasts the buy",
       {.gain = -0.03, .upGridRate = Value(0.0)},
       {buy_line("-3.0", "4.0", "4000")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(forecast(c.in), c.expected) << c.name;
  }
}

TEST(ForecastLines, AZeroGridStepNeverFailsTheTradingPass) {
  for (bool live : {false, true}) {
    for (const char* field : {"upGridRate", "downGridRate"}) {
      EngineDay day(live);
      day.plan().set(field, 0.0);
      // The price moves to the side whose step is zero: up for upGridRate, down for downGridRate.
      // On the other side the zero step would go unnoticed.
      const double price = std::string(field) == "upGridRate" ? 1.05 : 0.95;
      // A floor of 0.5 keeps the price 0.95 well above it, out of reach of the low-level buys.
      day.plan().set("downPrice", 0.5);
      day.bar(price, price, price);
      g().curCodePlanCompleted = {};
      handle_data(day.host.context, day.host.data);
      const Lines log = day.log();
      bool reported = false;
      // A whole pass logs lines from other stages too, so the message is searched for among them
      // all.
      for (const auto& line : log)
        reported = reported || line == kName + kCode + " 错误：" + field + "为0，跳过本次判断";
      EXPECT_TRUE(reported) << field;
      // The separator must still be the last line, which shows that the pass went on after the
      // message.
      EXPECT_EQ(log.back(), "------------\n ") << field;
    }
  }
}

}  // namespace
}  // namespace velmora
