// The frame of every decision: the statistics gate, the order-book levels,
// the guarded read of the last minute bar, the zero base price and the status
// line, checked on the host log, the orders and the files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/number.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/quote_levels.hpp"
#include "lifecycle/callbacks.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::EngineDay;
using testing::kCode;
using testing::kName;
using testing::status_line;
using Lines = std::vector<std::string>;

// Starts with a space because the log line puts it straight after the code. The tests compare
// whole entries, so a changed character here or in the engine's text fails them.
const std::string kFewData = " 历史数据太少，不能进行velmora，请选择别的标的";
// Has no leading space, unlike the text above: it follows name and code directly.
const std::string kNoBase = "错误：没有最后交易价格，请手工修改";

std::string mode_name(bool live) { return live ? "live" : "backtest"; }

// Bids run from 11 to 15 and asks from 21 to 25, so a price alone tells which side and level it
// came from. Levels count from 1; index 0 is not set here.
host::GearQuote distinct_book() {
  host::GearQuote q;
  for (int k = 1; k <= 5; ++k) {
    q.bid_grp[k] = {10.0 + k, 100.0};
    q.offer_grp[k] = {20.0 + k, 100.0};
  }
  return q;
}

// Every setting goes to both functions, so a row that names a level on one side also checks the
// other side's fallback: "买五价" gives the fifth bid, 15, for selling, but the second ask, 22, for
// buying. The rows with a stray space show that the text is not trimmed before matching.
TEST(QuoteLevels, EachSideTakesItsNamedLevelByExactTextAndLevelTwoOtherwise) {
  struct Case {
    // Nothing here means no setting at all, which is a separate case from the empty text; both end
    // at level two.
    std::optional<std::string> setting;
    double sell;  // bid price chosen when the setting is the sell level
    double buy;   // ask price chosen when the setting is the buy level
  } cases[] = {
      {"买一价", 11, 22},  {"买二价", 12, 22},  {"买三价", 13, 22}, {"买四价", 14, 22}, {"买五价", 15, 22},
      {"卖一价", 12, 21},  {"卖二价", 12, 22},  {"卖三价", 12, 23}, {"卖四价", 12, 24}, {"卖五价", 12, 25},
      {"买五价 ", 12, 22}, {" 卖一价", 12, 22}, {"", 12, 22},       {"买1价", 12, 22},  {std::nullopt, 12, 22},
  };
  const host::GearQuote q = distinct_book();
  for (const auto& c : cases) {
    const std::string name = c.setting ? "'" + *c.setting + "'" : "no setting";
    const Value sell = engine::sell_price_at_level(q, c.setting);
    const Value buy = engine::buy_price_at_level(q, c.setting);
    // The kind is checked as well as the number, so an integer 12 would not pass for 12.0.
    EXPECT_TRUE(sell.is_float() && sell.as_float() == c.sell) << name << ": sell price " << repr_text(sell);
    EXPECT_TRUE(buy.is_float() && buy.as_float() == c.buy) << name << ": buy price " << repr_text(buy);
  }
}

// Follows the buy level through a whole decision to the order price. An order priced from the
// other mode's book, which is left empty, could not match the expected ask.
TEST(DecisionFrame, BuysArePricedAtTheConfiguredAskLevelOfTheModesBook) {
  struct Case {
    const char* buyLevel;
    double expected;
  } cases[] = {{"卖一价", 21}, {"卖二价", 22}, {"卖五价", 25}, {"买五价", 22}, {"卖三价 ", 22}};
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      EngineDay day(live);
      g().buyPriceLevel = c.buyLevel;
      // Set to a bid level on purpose: a buy priced through the sell side would come out at 15,
      // which no case expects.
      g().sellPriceLevel = "买五价";
      (live ? day.host.live_quotes : day.host.backtest_quotes)[kCode] = distinct_book();
      (live ? day.host.backtest_quotes : day.host.live_quotes)[kCode] =
          host::GearQuote{};  // the other mode's book is empty
      day.plan().set("firstBuyFlag", "自动买入");
      day.decide();
      ASSERT_EQ(day.host.order_calls.size(), 1u) << mode_name(live) << " " << c.buyLevel;
      EXPECT_TRUE(day.host.order_calls[0].price.identical(Value(c.expected)))
          << mode_name(live) << " '" << c.buyLevel << "': ordered at " << repr_text(day.host.order_calls[0].price);
    }
  }
}

TEST(DecisionFrame, APlanWithoutTheDaysStatisticsIsRefusedBeforeAnyHostRequest) {
  struct Case {
    const char* name;
    bool remove;
    // Used when the field stays in the plan; the row that removes the field ignores it.
    Value ma5;
  } cases[] = {{"no ma5 field", true, Value()}, {"ma5 holding nothing", false, Value()}};
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      EngineDay day(live);
      if (c.remove) {
        day.plan().erase("ma5");
      } else {
        day.plan().set("ma5", c.ma5);
      }
      // The plan asks for an automatic buy, so the missing order below comes from the refusal and
      // not from a plan with nothing to do.
      day.plan().set("firstBuyFlag", "自动买入");
      // Taken after the set-up, so the comparisons at the end show what decide() itself changed.
      const Record plan = day.plan(), sys = day.sys();
      day.decide();
      EXPECT_EQ(day.host.log_entries, (std::vector<testing::LogEntry>{{"error", kCode + kFewData}}))
          << mode_name(live) << " " << c.name;
      // Both modes' request lists are checked whichever mode runs, so a request to the wrong book
      // is caught too.
      EXPECT_TRUE(day.host.live_gear_calls.empty() && day.host.backtest_gear_calls.empty()) << c.name;
      EXPECT_TRUE(day.host.history_calls.empty()) << c.name;
      EXPECT_TRUE(day.host.order_calls.empty()) << c.name;
      EXPECT_EQ(day.plan(), plan) << c.name;
      EXPECT_EQ(day.sys(), sys) << c.name;
    }
  }
}

// Zero and even a text pass the gate, so a test for a non-zero or numeric ma5 would break this.
// The price of 1.05 lies above the 1.0 limit, so the call gets as far as the waiting line and
// stops there, which shows that the gate let it through.
TEST(DecisionFrame, OnlyThePresenceOfMa5IsTested) {
  for (const Value& ma5 : {Value(0), Value(0.0), Value("x")}) {
    EngineDay day(false);
    day.plan().set("ma5", ma5);
    day.plan().set("firstBuyFlag", "指定价格");
    day.bar(1.05, 1.05, 1.05);
    day.decide();
    EXPECT_EQ(day.log(),
              (Lines{status_line("1.0", "1.05", "5.0"), kCode + " 为指定价格进行首次买入，等待价格小于：1.0元"}))
        << "ma5 " << repr_text(ma5);
  }
}

// The refused security still uses up its number, NO:1, and the second one is handled as NO:2
// before the closing line. A refusal must therefore end that security's decision and not the pass.
TEST(DecisionFrame, RefusedAndUnreadableSecuritiesLeaveTheRestOfThePassToRun) {
  const std::string kOther = "159915.SZ";
  for (bool live : {false, true}) {
    EngineDay day(live);
    day.add_plan(kOther, "创业板ETF");
    day.plan(kOther).set("firstBuyFlag", "指定价格");
    day.bar(1.05, 1.05, 1.05, kOther);
    day.plan().erase("ma5");
    g().curCodePlanCompleted = {};
    handle_data(day.host.context, day.host.data);
    EXPECT_EQ(day.log(),
              (Lines{"NO:1", kCode + kFewData, "NO:2", status_line("1.0", "1.05", "5.0", kOther, "创业板ETF"),
                     kOther + " 为指定价格进行首次买入，等待价格小于：1.0元", "------------\n "}))
        << mode_name(live);

    // an unreadable bar of the first security likewise
    day.plan().set("ma5", 1.0);
    day.host.history.erase({kCode, "1m"});
    // Drops the first pass's entries, so the comparison below covers the second pass alone.
    day.host.clear_log();
    handle_data(day.host.context, day.host.data);
    EXPECT_EQ(day.log(), (Lines{"NO:1", kName + kCode + " 价格错误！", "None", "NO:2",
                                status_line("1.0", "1.05", "5.0", kOther, "创业板ETF"),
                                kOther + " 为指定价格进行首次买入，等待价格小于：1.0元", "------------\n "}))
        << mode_name(live);
  }
}

// Covers results that came back but cannot be used: no table, no rows, or a missing column. Each
// gives an error entry followed by an info entry with the result as text, and leaves plan and
// state as they were.
TEST(DecisionFrame, AnUnreadableLastBarIsReportedWithTheRequestsResultAndEndsTheCall) {
  struct Case {
    const char* name;
    std::optional<host::Table> table;  // nothing: no entry in the host's history
    std::string shown;                 // the host's text form of the result
  } cases[] = {
      {"no data at all", std::nullopt, "None"},
      {"a table without rows", testing::make_table({"high", "low"}, {}, {}), "index high low"},
      {"no low column", testing::make_table({"high"}, {Value("2024-03-05 09:31:00")}, {{1.01}}),
       "index high\n2024-03-05 09:31:00 1.01"},
      {"no high column", testing::make_table({"low"}, {Value("2024-03-05 09:31:00")}, {{0.99}}),
       "index low\n2024-03-05 09:31:00 0.99"},
      {"no columns", testing::make_table({}, {}, {}), "index"},
  };
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      EngineDay day(live);
      day.plan().set("firstBuyFlag", "自动买入");
      if (c.table) {
        day.host.history[{kCode, "1m"}] = *c.table;
      } else {
        // Without an entry the host's answer is logged as "None", whereas a table without rows
        // still shows its header, "index high low".
        day.host.history.erase({kCode, "1m"});
      }
      const Record plan = day.plan(), sys = day.sys();
      day.decide();
      EXPECT_EQ(day.host.log_entries,
                (std::vector<testing::LogEntry>{{"error", kName + kCode + " 价格错误！"}, {"info", c.shown}}))
          << mode_name(live) << " " << c.name;
      EXPECT_TRUE(day.host.order_calls.empty()) << c.name;
      EXPECT_EQ(day.plan(), plan) << c.name;
      EXPECT_EQ(day.sys(), sys) << c.name;
      // Exactly one request, for one bar with high and low together: an unreadable answer is not
      // asked for again.
      EXPECT_EQ(day.host.history_calls, Lines{kCode + " 1m 1 high low fq=dypre include=False"}) << c.name;
    }
  }
}

// Unlike an unreadable result, a failed request is not turned into a log entry: the Error leaves
// decide(). The log is still empty then, so not even the status line comes before these requests.
TEST(DecisionFrame, HostRequestsThatFailEndTheCallUnguarded) {
  for (const char* operation : {"get_history", "get_gear_price"}) {
    for (bool live : {false, true}) {
      EngineDay day(live);
      day.host.fail_operation = operation;
      EXPECT_THROW(day.decide(), Error) << operation << " " << mode_name(live);
      EXPECT_TRUE(day.log().empty()) << operation;
    }
  }
  // a code the host serves no price for
  EngineDay day(false);
  // No failure is switched on here; the missing price entry alone must raise the Error.
  day.host.data.clear();
  EXPECT_THROW(day.decide(), Error);
}

TEST(DecisionFrame, AZeroBasePriceIsReportedOnEveryBarAndNeverTraded) {
  for (bool live : {false, true}) {
    for (const Value& base : {Value(0), Value(0.0), Value(-0.0)}) {
      EngineDay day(live);
      day.plan().set("basePrice", base);
      day.plan().set("firstBuyFlag", "自动买入");
      const Record plan = day.plan(), sys = day.sys();
      for (int bar = 0; bar < 2; ++bar) day.decide();
      const std::string where = mode_name(live) + " base " + repr_text(base);
      EXPECT_EQ(day.log(), (Lines{kName + kCode + kNoBase, kName + kCode + kNoBase})) << where;
      EXPECT_EQ(day.strategy_log(), (Lines{kName + kCode + kNoBase, kName + kCode + kNoBase})) << where;
      for (const auto& entry : day.host.log_entries) EXPECT_EQ(entry.level, "error") << where << ": " << entry.text;
      EXPECT_TRUE(day.host.order_calls.empty()) << where;
      EXPECT_EQ(day.plan(), plan) << where;
      EXPECT_EQ(day.sys(), sys) << where;
      EXPECT_EQ(day.plan_file(), "") << where;
    }
  }
}

// Base 1.2 and price 1.25 gain 4.1666 percent, printed as 4.17. Base 1.23456 is shown as 1.235,
// while the price keeps all its digits. An integer base prints without a decimal point, and a tiny
// loss of 0.004 percent rounds to "-0.0" with its sign kept.
TEST(DecisionFrame, StatusLinePrintsBaseRoundedPriceAsGivenAndGainInPercent) {
  struct Case {
    Value base;
    double price;
    std::string base_text, price_text, gain_text;
  } cases[] = {
      {Value(1.2), 1.25, "1.2", "1.25", "4.17"},
      {Value(9999), 9999.0, "9999", "9999.0", "0.0"},
      {Value(1.0), 1.0, "1.0", "1.0", "0.0"},
      {Value(1.23456), 1.0, "1.235", "1.0", "-19.0"},
      {Value(1), 1.1, "1", "1.1", "10.0"},
      {Value(2.0004), 2.0004, "2.0", "2.0004", "0.0"},
      {Value(2.0005), 2.0005, "2.001", "2.0005", "0.0"},  // the double of 2.0005 lies above the tie
      {Value(1.0), 0.99996, "1.0", "0.99996", "-0.0"},
  };
  for (const auto& c : cases) {
    EngineDay day(false);
    day.plan().set("basePrice", c.base);
    day.plan().set("downPrice", 0.5);
    day.bar(c.price, c.price, c.price);
    day.decide();
    // Stops the test on an empty log, because the next check reads the first entry.
    ASSERT_FALSE(day.log().empty());
    EXPECT_EQ(day.log()[0], status_line(c.base_text, c.price_text, c.gain_text))
        << "base " << repr_text(c.base) << " price " << c.price;
  }
}

// The high of 1.01 is handled and saved first, then the low of 0.99, each with its own threshold
// message; the forecast comes last and shows 0.23, the threshold from the high. Its two percent
// signs are literal text.
TEST(DecisionFrame, ABarWithBothNewExtremesUpdatesBothBeforeTheForecastLine) {
  EngineDay day(false);
  day.bar(1.0, 1.01, 0.99);
  day.decide();
  EXPECT_EQ(day.log(), (Lines{status_line("1.0", "1.0", "0.0"), kName + kCode + " 低波动精细化回落，阈值改为：0.23%",
                              testing::kSaved, kName + kCode + " 低波动精细化反弹，阈值改为：0.24%", testing::kSaved,
                              kName + kCode + " 当前增长率：0.0%，回撤参数：0.23%%"}));
  // The extremes come from the bar's high and low, not from its price of 1.0.
  EXPECT_TRUE(day.sys().at("max_price").identical(Value(1.01)));
  EXPECT_TRUE(day.sys().at("min_price").identical(Value(0.99)));
}

}  // namespace
}  // namespace velmora
