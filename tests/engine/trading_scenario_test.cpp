// A day of bars through the trading pass in both modes: the first buy booked
// at once in backtest, and in live trading left pending, refused while it is
// pending and booked from the trade report; afterwards both modes hold the
// same records, apart from the fields where the two bookings differ.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/number.hpp"
#include "engine/engine_fixture.hpp"
#include "lifecycle/callbacks.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::EngineDay;
using testing::kCode;
using testing::kName;
using testing::kSaved;
using testing::status_line;
using Lines = std::vector<std::string>;

const std::string kClosing = "------------\n ";

Value filled_report(const std::string& code) {
  Record r;
  r.set("entrust_no", "E-1");
  r.set("stock_code", code);
  r.set("business_amount", 2000);
  r.set("business_price", 1.01);
  r.set("status", "8");
  return Value(List{Value(std::move(r))});
}

struct Outcome {
  Record plan, sys;
  std::string plan_file, system_file;
  Lines strategy_log;
  Lines last_bar_log;
};

// One day: the plan armed for an automatic first buy, then a quiet bar and a
// bar with a new high and low.
Outcome run_day(bool live, const char* isAutoParam) {
  EngineDay day(live);
  day.plan().set("firstBuyFlag", "自动买入");
  day.plan().set("isAutoParam", isAutoParam);
  day.plan().set("planPositionAmount", 0);
  auto pass = [&] {
    day.host.clear_log();
    handle_data(day.host.context, day.host.data);
    return day.log();
  };

  // bar 1: the first buy at the current price 1.0, ordered at the ask 1.02
  day.bar(1.0, 1.0, 1.0);
  Lines log = pass();
  EXPECT_EQ(day.host.order_calls.size(), 1u);
  EXPECT_TRUE(day.host.order_calls[0].amount.identical(Value(2000)));
  EXPECT_TRUE(day.host.order_calls[0].price.identical(Value(1.02)));
  const std::string status = status_line("1.0", "1.0", "0.0");
  if (live) {
    EXPECT_EQ(log, (Lines{"NO:1", status, kClosing}));
    EXPECT_EQ(day.plan().at("firstBuyFlag"), Value("自动买入"));
    EXPECT_NE(g().order_status.find(kCode), nullptr);

    // bar 2: the order is still in flight
    log = pass();
    EXPECT_EQ(log, (Lines{"NO:1", status, kCode + " 有未成交的委托，一只基金同时只能有一个委托！", kClosing}));
    EXPECT_EQ(day.host.order_calls.size(), 1u);

    // the trade report books it
    day.host.clear_log();
    on_trade_response(day.host.context, filled_report(kCode));
    EXPECT_TRUE(g().order_status.empty());
  } else {
    EXPECT_EQ(log, (Lines{"NO:1", status, kName + kCode + "首次买入股数：2000", kName + kCode + " 复原回落、反弹参数",
                          kSaved, kClosing}));
    EXPECT_TRUE(g().order_status.empty());

    // bar 2: nothing new; the extremes restarted at the trade price
    log = pass();
    EXPECT_EQ(log, (Lines{"NO:1", status, kName + kCode + " 当前增长率：0.0%，回撤参数：0.2%%", kClosing}));
  }
  EXPECT_EQ(day.plan().at("firstBuyFlag"), Value("手工填写"));

  // bar 3: a new high and a new low
  day.bar(1.005, 1.006, 0.998);
  Outcome out;
  out.last_bar_log = pass();
  EXPECT_EQ(day.host.order_calls.size(), 1u);
  out.plan = day.plan();
  out.sys = day.sys();
  out.plan_file = day.plan_file();
  out.system_file = day.system_file();
  out.strategy_log = day.strategy_log();
  return out;
}

TEST(TradingScenario, AFirstBuyIsBookedAtOnceInBacktestAndFromTheReportInLiveTrading) {
  struct Case {
    const char* isAutoParam;
    // fields where the backtest booking differs: live value, backtest value
    std::vector<std::tuple<std::string, Value, Value>> differ;
  } cases[] = {
      {"否", {{"firstBuyGrids", Value(1), Value(2)}}},
      {"是",
       {{"firstBuyGrids", Value(1), Value(2)},
        {"upPrice", Value(1.2), Value(1.1)},
        {"downPrice", Value(0.84), Value(0.976)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("isAutoParam ") + c.isAutoParam);
    Outcome live = run_day(true, c.isAutoParam);
    Outcome backtest = run_day(false, c.isAutoParam);

    EXPECT_TRUE(live.plan.at("basePrice").identical(Value(1.0)));
    EXPECT_TRUE(live.plan.at("planPositionAmount").identical(Value(2000)));
    EXPECT_TRUE(live.sys.at("contiuneBuyCnt").identical(Value(1)));
    EXPECT_TRUE(live.sys.at("max_price").identical(Value(1.006)));
    EXPECT_TRUE(live.sys.at("min_price").identical(Value(0.998)));

    std::string live_plan_file = live.plan_file, backtest_plan_file = backtest.plan_file;
    for (const auto& [field, live_value, backtest_value] : c.differ) {
      EXPECT_TRUE(live.plan.at(field).identical(live_value)) << field << " live " << repr_text(live.plan.at(field));
      EXPECT_TRUE(backtest.plan.at(field).identical(backtest_value))
          << field << " backtest " << repr_text(backtest.plan.at(field));
      live.plan.erase(field);
      backtest.plan.erase(field);
      const std::string live_text = "\"" + field + "\":" + number_text(live_value);
      const std::string backtest_text = "\"" + field + "\":" + number_text(backtest_value);
      const auto at = live_plan_file.find(live_text);
      ASSERT_NE(at, std::string::npos) << live_plan_file;
      live_plan_file.replace(at, live_text.size(), backtest_text);
    }
    EXPECT_EQ(live.plan, backtest.plan);
    EXPECT_EQ(live.sys, backtest.sys);
    EXPECT_EQ(live_plan_file, backtest_plan_file);
    EXPECT_EQ(live.system_file, backtest.system_file);
    EXPECT_EQ(live.strategy_log, backtest.strategy_log);
    EXPECT_EQ(live.strategy_log, Lines{kName + kCode + "首次买入股数：2000"});
    EXPECT_EQ(live.last_bar_log, backtest.last_bar_log);
    EXPECT_EQ(live.last_bar_log,
              (Lines{"NO:1", status_line("1.0", "1.005", "0.5"), kName + kCode + " 低波动精细化回落，阈值改为：0.2%",
                     kSaved, kName + kCode + " 低波动精细化反弹，阈值改为：0.2%", kSaved,
                     kName + kCode + " 当前增长率：0.5%，回撤参数：0.2%%", kClosing}));
  }
}

}  // namespace
}  // namespace velmora
