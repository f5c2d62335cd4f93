// A trading day through handle_data, bar by bar, in both modes: a rise with
// new trailing highs, a fall-back that sells, a fall with new trailing lows,
// a rebound that buys and raises the grid floor, and a drop below the new
// floor that makes a sideways low-level buy. Backtest books each trade in
// its bar; live trading leaves a pending order that the host's trade report
// books before the next bar. The records agree between the modes after every
// bar, except for the count of consecutive buys after the low-level buy,
// which only the live booking counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/number.hpp"
#include "engine/order_stage_fixture.hpp"
#include "lifecycle/callbacks.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::Fields;
using testing::kCode;
using testing::kPrefix;
using testing::StageBench;
using Lines = std::vector<std::string>;

struct Bar {
  const char* time;
  double price;       // current price, and the minute bar's high and low
  double bid, ask;    // every level of the book
  const char* order;  // the order this bar sends, "" for none
  const char* tradeType;
  Lines lines;  // lines this bar's host log holds, in this order
};

// Base 1.0, steps 0.01 both ways, lots of 1000, 10000 held, floor 0.84,
// bound 1.2; a sideways market below 0.9 in the day's statistics.
const Fields kPlan = {{"downGridRate", 0.01},
                      {"planPositionAmount", 10000},
                      {"lowLevelHorStartValue", 0.9},
                      {"lowLevelHorEndValue", 0.85}};

std::vector<Bar> day() {
  const std::string sold = kCode + " 卖出指令下达：卖出3000股";
  const std::string bought = kCode + " 买入指令下达：买入2000.0股";
  return {
      {"10:00:00", 1.00, 0.999, 1.001, "", "", {}},
      {"10:01:00",
       1.02,
       1.019,
       1.021,
       "",
       "",
       {kPrefix + " 低波动精细化回落，阈值改为：0.46%", kPrefix + " 累计回落：0.0%"}},
      {"10:02:00", 1.05, 1.049, 1.051, "", "", {kPrefix + " 正常回落，阈值改为：1.82%", kPrefix + " 累计回落：0.0%"}},
      {"10:03:00", 1.04, 1.039, 1.041, "", "", {kPrefix + " 累计回落：0.95%"}},
      {"10:04:00", 1.03, 1.029, 1.031, "-3000@1.029", "回落卖出", {kPrefix + " 累计回落：1.9%", sold}},
      {"10:05:00", 1.02, 1.019, 1.021, "", "", {kPrefix + " 低波动精细化反弹，阈值改为：0.23%"}},
      {"10:06:00", 1.00, 0.999, 1.001, "", "", {kPrefix + " 正常反弹，阈值改为：1.15%", kPrefix + " 累计反弹：0.0%"}},
      {"10:07:00", 0.99, 0.989, 0.991, "", "", {kPrefix + " 正常反弹，阈值改为：1.54%", kPrefix + " 累计反弹：0.0%"}},
      {"10:08:00", 1.00, 0.999, 1.001, "", "", {kPrefix + " 累计反弹：1.01%"}},
      {"10:09:00",
       1.01,
       1.009,
       1.011,
       "2000.0@1.011",
       "反弹买入",
       {kPrefix + " 累计反弹：2.02%", bought, kPrefix + " 区间反弹买入，网格下限修改为：0.909"}},
      {"10:10:00", 0.88, 0.879, 0.881, "12000@0.881", "低位横盘买入", {kPrefix + " 休眠：价格低于网格下限 0.909"}},
  };
}

// The strategy log file of the day. Live trading raises the floor when the
// rebound buy is ordered, before its trade report is booked.
Lines strategy_log_of_day(bool live) {
  const std::string sell = kPrefix + "卖出数量：3000/10000";
  const std::string rebound = kPrefix + "反弹买入:2000.0股";
  const std::string floor = kPrefix + " 区间反弹买入，网格下限修改为：0.909";
  const std::string lowLevel = kPrefix + "低位横盘买入12000股，网格下限修改为：0.854";
  if (live) return {sell, floor, rebound, lowLevel};
  return {sell, rebound, floor, lowLevel};
}

// `expected` appear in `actual` in this order (other lines between them).
bool in_order(const Lines& actual, const Lines& expected) {
  auto it = actual.begin();
  for (const auto& e : expected) {
    it = std::find(it, actual.end(), e);
    if (it == actual.end()) return false;
    ++it;
  }
  return true;
}

std::string joined(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += "  " + l + "\n";
  return s;
}

// One trading pass on `bar`, with the host log cleared before it.
void play(StageBench& bench, const Bar& bar) {
  auto& h = bench.host;
  h.clear_log();
  h.context.blotter.current_dt.text = std::string("2024-03-05 ") + bar.time;
  h.data.set(kCode, host::SecurityData{bar.price});
  h.history[{kCode, "1m"}] = testing::make_table({"high", "low"}, {Value(bar.time)}, {{bar.price, bar.price}});
  host::GearQuote q;
  for (int k = 1; k <= 5; ++k) {
    q.bid_grp[k] = {bar.bid, 1000.0};
    q.offer_grp[k] = {bar.ask, 1000.0};
  }
  h.live_quotes[kCode] = q;
  h.backtest_quotes[kCode] = q;
  handle_data(h.context, h.data);
}

void report_trade(StageBench& bench) {
  Record report;
  report.set("stock_code", Value(kCode));
  report.set("status", Value("8"));
  on_trade_response(bench.host.context, Value(List{Value(report)}));
}

struct Snapshot {
  Record plan, sys;
};

std::vector<Snapshot> run_day(bool live) {
  SCOPED_TRACE(live ? "live" : "backtest");
  StageBench bench(live, kPlan, {});
  // The host reports the plan's shares as sellable.
  bench.host.positions[kCode] = host::Position{kCode, 10000, 10000};
  std::vector<Snapshot> after;
  std::size_t ordersBefore = 0;
  for (const Bar& bar : day()) {
    SCOPED_TRACE(std::string("bar ") + bar.time + " at " + double_text(bar.price));
    auto& h = bench.host;
    play(bench, bar);

    const Lines orders = bench.orders();
    const Lines sent(orders.begin() + static_cast<std::ptrdiff_t>(ordersBefore), orders.end());
    ordersBefore = orders.size();
    EXPECT_EQ(sent, bar.order[0] ? Lines{bar.order} : Lines{});
    EXPECT_TRUE(in_order(h.log_texts(), bar.lines)) << "expected in order:\n"
                                                    << joined(bar.lines) << "log:\n"
                                                    << joined(h.log_texts());
    // A bar that sold tries no buy.
    if (std::string(bar.tradeType) == "回落卖出") {
      for (const auto& line : h.log_texts()) EXPECT_EQ(line.find("累计反弹"), std::string::npos) << line;
    }
    if (live && bar.order[0]) {
      // The order waits for its trade report; the host reports it before
      // the next bar.
      const Record* p = g().order_status.find(kCode);
      if (p == nullptr) {
        ADD_FAILURE() << "no pending order";
      } else {
        EXPECT_EQ(p->at("tradeType").text(), bar.tradeType);
        EXPECT_TRUE(p->at("price").identical(Value(bar.price))) << repr_text(p->at("price"));
      }
      report_trade(bench);
    }
    EXPECT_TRUE(g().order_status.empty());
    after.push_back({bench.plan(), bench.system()});
  }
  EXPECT_EQ(bench.strategy_log(), strategy_log_of_day(live));
  return after;
}

std::string show(const Record& r) { return repr_text(Value(r)); }

TEST(GridScenario, RiseFallBackFallAndReboundTradeBarByBarInBothModes) {
  const std::vector<Snapshot> backtest = run_day(false);
  const std::vector<Snapshot> live = run_day(true);
  ASSERT_EQ(backtest.size(), 11U);
  ASSERT_EQ(live.size(), 11U);

  // The sell at 1.03: 3 lots, the base moved, the trailing range restarted.
  testing::expect_fields(backtest[4].plan, {{"basePrice", 1.03}, {"planPositionAmount", 7000}}, "after the sell");
  testing::expect_fields(backtest[4].sys,
                         {{"contiuneSellCnt", 1},
                          {"contiuneBuyCnt", 0},
                          {"lastTradeType", "卖出"},
                          {"max_price", 1.03},
                          {"min_price", 1.03},
                          {"fallbackRate", 0.002}},
                         "after the sell");
  // The new low of 0.99 and its threshold.
  testing::expect_fields(backtest[7].sys, {{"min_price", 0.99}, {"reboundRate", 0.0154}}, "at the low");
  // The rebound buy at 1.01: 2.0 lots, the floor ten steps below.
  testing::expect_fields(backtest[9].plan, {{"basePrice", 1.01}, {"planPositionAmount", 9000.0}, {"downPrice", 0.909}},
                         "after the rebound buy");
  testing::expect_fields(backtest[9].sys, {{"contiuneBuyCnt", 1}, {"contiuneSellCnt", 0}, {"lastTradeType", "买入"}},
                         "after the rebound buy");
  // The sideways buy at 0.88: 12 grids from the base 1.01, the floor three
  // steps below the price.
  testing::expect_fields(backtest[10].plan,
                         {{"basePrice", 0.88}, {"planPositionAmount", 21000.0}, {"downPrice", 0.854}},
                         "after the low-level buy");

  for (std::size_t i = 0; i < backtest.size(); ++i) {
    SCOPED_TRACE("after bar " + std::to_string(i + 1));
    EXPECT_TRUE(Value(live[i].plan).identical(Value(backtest[i].plan)))
        << "live " << show(live[i].plan) << "\nbacktest " << show(backtest[i].plan);
    Record liveSys = live[i].sys;
    if (i == 10) {
      // Only the live booking counts a low-level buy as a buy.
      testing::expect_fields(liveSys, {{"contiuneBuyCnt", 2}, {"contiuneSellCnt", 0}}, "live low-level buy");
      testing::expect_fields(backtest[i].sys, {{"contiuneBuyCnt", 1}, {"contiuneSellCnt", 0}},
                             "backtest low-level buy");
      liveSys.set("contiuneBuyCnt", backtest[i].sys.at("contiuneBuyCnt"));
    }
    EXPECT_TRUE(Value(liveSys).identical(Value(backtest[i].sys)))
        << "live " << show(live[i].sys) << "\nbacktest " << show(backtest[i].sys);
  }
}

TEST(GridScenario, LiveSellWaitsForItsTradeReportAndRefusesEveryOrderMeanwhile) {
  StageBench bench(true, kPlan, {});
  bench.host.positions[kCode] = host::Position{kCode, 10000, 10000};
  const std::vector<Bar> bars = day();
  for (std::size_t i = 0; i < 5; ++i) play(bench, bars[i]);
  ASSERT_EQ(bench.orders(), (Lines{"-3000@1.029"}));
  const Record planOrdered = bench.plan();
  const Record sysOrdered = bench.system();

  // The same fall-back on the next bar, the report still out: the sell fires
  // again and is refused; nothing else changes.
  Bar again = bars[4];
  again.time = "10:05:00";
  play(bench, again);
  EXPECT_EQ(bench.orders(), (Lines{"-3000@1.029"}));
  EXPECT_TRUE(in_order(bench.host.log_texts(),
                       {kPrefix + " 累计回落：1.9%", kCode + " 有未成交的委托，一只基金同时只能有一个委托！"}))
      << joined(bench.host.log_texts());
  EXPECT_TRUE(Value(bench.plan()).identical(Value(planOrdered)));
  EXPECT_TRUE(Value(bench.system()).identical(Value(sysOrdered)));

  // The report books the sell at the price of the bar that ordered it.
  report_trade(bench);
  testing::expect_fields(bench.plan(), {{"basePrice", 1.03}, {"planPositionAmount", 7000}}, "booked");
  testing::expect_fields(bench.system(), {{"contiuneSellCnt", 1}, {"contiuneBuyCnt", 0}}, "booked");
  EXPECT_TRUE(g().order_status.empty());

  // From the new base the same price is no gain: no further sell.
  again.time = "10:06:00";
  play(bench, again);
  EXPECT_EQ(bench.orders(), (Lines{"-3000@1.029"}));
  for (const auto& line : bench.host.log_texts()) EXPECT_EQ(line.find("累计回落"), std::string::npos) << line;
}

}  // namespace
}  // namespace velmora
