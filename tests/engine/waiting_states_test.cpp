// The waiting states: the specified-price wait, the sleep below the grid
// floor, the missing base price and the automatic plan's wait, in that order;
// the first that holds ends the call after its own line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/number.hpp"
#include "engine/engine_fixture.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::EngineDay;
using testing::kCode;
using testing::kName;
using testing::status_line;
using Lines = std::vector<std::string>;

// The specified-price line is built from the code alone, the other three from name and code. The
// leading spaces belong to the message.
const std::string kSpecifiedWait = " 为指定价格进行首次买入，等待价格小于：";
const std::string kSleep = " 休眠：价格低于网格下限 ";
// This text has no leading space, so it follows the code directly.
const std::string kNoBase = "错误：没有最后交易价格，请手工修改";
const std::string kAutoWait = " 全自动参数模式等待首次买入！";
// A bar that passes every waiting state goes on to the trailing extremes.
const std::string kPassedOn = "passed on";

TEST(WaitingStates, TheFirstStateThatHoldsEndsTheCallWithItsLine) {
  struct Case {
    const char* name;
    const char* flag;
    const char* autoParam;
    Value base, floor, position;
    double price;
    std::string line;  // the line after the status line, or kPassedOn
    bool to_strategy_log;
  } cases[] = {
      {"specified price above the base", "指定价格", "否", Value(1.0), Value(0.84), Value(2000), 1.05,
       kCode + kSpecifiedWait + "1.0元", false},
      {"specified price without a position", "指定价格", "是", Value(1.0), Value(0.84), Value(0), 1.05,
       kCode + kSpecifiedWait + "1.0元", false},
      {"specified price wins over the floor", "指定价格", "否", Value(0.5), Value(0.84), Value(2000), 0.8,
       kCode + kSpecifiedWait + "0.5元", false},
      {"an integer base prints without a point", "指定价格", "否", Value(5), Value(0.84), Value(2000), 6.0,
       kCode + kSpecifiedWait + "5元", false},
      {"the base unrounded", "指定价格", "否", Value(1.23456), Value(0.84), Value(2000), 1.3,
       kCode + kSpecifiedWait + "1.23456元", false},
      {"below the floor with a position", "手工填写", "否", Value(1.0), Value(0.84), Value(2000), 0.83,
       kName + kCode + kSleep + "0.84", false},
      {"the floor rounded to 3 decimals", "手工填写", "否", Value(1.0), Value(0.84449), Value(2000), 0.83,
       kName + kCode + kSleep + "0.844", false},
      {"an integer floor", "手工填写", "否", Value(5.0), Value(4), Value(2000), 3.9, kName + kCode + kSleep + "4",
       false},
      {"sleep wins over a negative base", "手工填写", "否", Value(-1.0), Value(0.84), Value(2000), 0.83,
       kName + kCode + kSleep + "0.84", false},
      {"sleep wins over the automatic wait", "手工填写", "是", Value(1.0), Value(0.84), Value(100), 0.83,
       kName + kCode + kSleep + "0.84", false},
      {"exactly at the floor", "手工填写", "否", Value(1.0), Value(0.84), Value(2000), 0.84, kPassedOn, false},
      {"below the floor without a position", "手工填写", "否", Value(1.0), Value(0.84), Value(0), 0.83, kPassedOn,
       false},
      {"below the floor with a negative position", "手工填写", "否", Value(1.0), Value(0.84), Value(-5), 0.83,
       kPassedOn, false},
      {"an automatic plan below the floor without a position", "手工填写", "是", Value(1.0), Value(0.84), Value(0),
       0.83, kName + kCode + kAutoWait, false},
      {"a negative base", "手工填写", "否", Value(-1.0), Value(0.84), Value(2000), 1.0, kName + kCode + kNoBase, true},
      {"a negative base wins over the automatic wait", "手工填写", "是", Value(-0.5), Value(0.84), Value(0), 1.0,
       kName + kCode + kNoBase, true},
      {"an automatic plan without a position", "手工填写", "是", Value(1.0), Value(0.84), Value(0), 1.0,
       kName + kCode + kAutoWait, false},
      {"an automatic plan with a position", "手工填写", "是", Value(1.0), Value(0.84), Value(2000), 1.0, kPassedOn,
       false},
      {"a plan without automatic parameters and no position", "手工填写", "否", Value(1.0), Value(0.84), Value(0), 1.0,
       kPassedOn, false},
      {"any other first-buy text", "指定价格 ", "否", Value(1.0), Value(0.84), Value(2000), 1.0, kPassedOn, false},
  };
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      EngineDay day(live);
      day.plan().set("firstBuyFlag", c.flag);
      day.plan().set("isAutoParam", c.autoParam);
      day.plan().set("basePrice", c.base);
      day.plan().set("downPrice", c.floor);
      day.plan().set("planPositionAmount", c.position);
      day.bar(c.price, c.price, c.price);
      const Record plan = day.plan(), sys = day.sys();
      day.decide();
      const std::string where = std::string(live ? "live " : "backtest ") + c.name;
      const Lines log = day.log();
      ASSERT_GE(log.size(), 2u) << where;
      if (c.line == kPassedOn) {
        // the trailing extremes ran: the fresh record took the bar's high
        EXPECT_TRUE(day.sys().at("max_price").identical(Value(c.price))) << where;
        bool forecast = false;
        for (const auto& line : log) forecast = forecast || line.rfind(kName + kCode + " 当前增长率：", 0) == 0;
        EXPECT_TRUE(forecast) << where << ": no forecast line";
        continue;
      }
      EXPECT_EQ(log.size(), 2u) << where << ": more than the state's line";
      EXPECT_EQ(log[1], c.line) << where;
      EXPECT_EQ(day.strategy_log(), c.to_strategy_log ? Lines{c.line} : Lines{}) << where;
      // The missing base price says the plan cannot trade as written: an
      // error entry; the waits are reports.
      EXPECT_EQ(day.host.log_entries.at(1).level, c.line == kName + kCode + kNoBase ? "error" : "info") << where;
      EXPECT_EQ(day.plan(), plan) << where;
      EXPECT_EQ(day.sys(), sys) << where;  // no trailing extremes taken
      EXPECT_TRUE(day.host.order_calls.empty()) << where;
      EXPECT_EQ(day.plan_file(), "") << where;
    }
  }
}

// The status line comes before the waiting checks, so the growth is still computed from the
// negative base: (1.0 − (−1.0)) / −1.0 is -200 %. The log is not cleared between the two bars, and
// the repeated pair shows that the error is not reported just once.
TEST(WaitingStates, ANegativeBaseIsMeasuredThenReportedOnEveryBar) {
  EngineDay day(false);
  day.plan().set("basePrice", -1.0);
  for (int bar = 0; bar < 2; ++bar) day.decide();
  const std::string status = status_line("-1.0", "1.0", "-200.0");
  EXPECT_EQ(day.log(), (Lines{status, kName + kCode + kNoBase, status, kName + kCode + kNoBase}));
}

// The current price decides the sleep, not the bar's range: the high of 0.86 is above the floor of
// 0.85, yet 0.84 sleeps. The depth is (0.85 − 0.84) / 0.85, about 1.2 %, so no order goes out and
// nothing is left pending.
TEST(WaitingStates, TheSleepHandsTheBarsBuyPriceToTheLowLevelBuysAndEnds) {
  // The order book's configured ask level reaches the low-level buys; with a
  // depth of less than 3 % below the floor they do nothing, and the call ends
  // after the sleep line whatever they did.
  for (bool live : {false, true}) {
    EngineDay day(live);
    day.plan().set("downPrice", 0.85);
    day.bar(0.84, 0.86, 0.83);
    day.decide();
    EXPECT_EQ(day.log(), (Lines{status_line("1.0", "0.84", "-16.0"), kName + kCode + kSleep + "0.85"}));
    EXPECT_TRUE(day.host.order_calls.empty());
    EXPECT_TRUE(g().order_status.empty());
  }
}

}  // namespace
}  // namespace velmora
