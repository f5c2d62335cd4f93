// The trailing high and low: each new extreme of the last minute bar, its
// threshold and the save that follows it, and the top-escape shrink of the
// fall-back threshold.
#include <gtest/gtest.h>

#include <algorithm>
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
using testing::kSaved;
using Lines = std::vector<std::string>;

// Counts the log lines that are exactly the save message, so a test can tell one write from two
// without fixing the text of the other lines.
long saves(const Lines& log) { return std::count(log.begin(), log.end(), kSaved); }

// The fixture's record starts with a low of 999999, as the failing-save test at the end shows, so
// a first bar low of 0.99 is a new extreme. Each side computes its own threshold: 0.0023 for the
// high and 0.0024 for the low here.
TEST(TrailingExtremes, AFreshRecordTakesBothExtremesOfTheFirstBarAndSavesTwice) {
  for (bool live : {false, true}) {
    EngineDay day(live);
    day.bar(1.0, 1.01, 0.99);
    day.decide();
    const Record& sys = day.sys();
    EXPECT_TRUE(sys.at("max_price").identical(Value(1.01)));
    EXPECT_TRUE(sys.at("min_price").identical(Value(0.99)));
    EXPECT_TRUE(sys.at("fallbackRate").identical(Value(0.0023)));
    EXPECT_TRUE(sys.at("reboundRate").identical(Value(0.0024)));
    EXPECT_EQ(saves(day.log()), 2);
    // The two prices stand side by side in the file because the second save writes the record
    // after both sides have moved.
    EXPECT_NE(day.system_file().find("\"max_price\":1.01,\"min_price\":0.99"), std::string::npos) << day.system_file();
  }
}

// The comparison is strict. A bar that only touches the stored high of 1.02 or low of 0.98 writes
// nothing and keeps the threshold, so a flat market does not save on every bar.
TEST(TrailingExtremes, OnlyAStrictlyNewExtremeMovesItsSideAndSaves) {
  struct Case {
    const char* name;
    double high, low;
    bool new_high, new_low;
  } cases[] = {
      {"both equal", 1.02, 0.98, false, false},    {"a new high only", 1.03, 0.98, true, false},
      {"a new low only", 1.02, 0.97, false, true}, {"both inside", 1.01, 0.99, false, false},
      {"both new", 1.05, 0.95, true, true},
  };
  for (const auto& c : cases) {
    EngineDay day(false);
    day.sys().set("max_price", 1.02);
    day.sys().set("min_price", 0.98);
    // 0.011 and 0.012 are markers that the threshold calculation does not produce for these bars,
    // so finding one unchanged afterwards proves that its side was not recomputed.
    day.sys().set("fallbackRate", 0.011);
    day.sys().set("reboundRate", 0.012);
    day.bar(1.0, c.high, c.low);
    day.decide();
    const Record& sys = day.sys();
    EXPECT_TRUE(sys.at("max_price").identical(Value(c.new_high ? c.high : 1.02))) << c.name;
    EXPECT_TRUE(sys.at("min_price").identical(Value(c.new_low ? c.low : 0.98))) << c.name;
    // a new high leaves the rebound threshold, a new low the fall-back threshold
    EXPECT_EQ(sys.at("fallbackRate").identical(Value(0.011)), !c.new_high) << c.name;
    EXPECT_EQ(sys.at("reboundRate").identical(Value(0.012)), !c.new_low) << c.name;
    // Each side saves for itself: the bar with both extremes new gives two saves, a bar inside the
    // range none.
    EXPECT_EQ(saves(day.log()), (c.new_high ? 1 : 0) + (c.new_low ? 1 : 0)) << c.name;
  }
}

// The shrink needs four conditions at once, all strict: threshold above 0.06, price above the
// upper bound, percentile above 70 and cash share below 0.3. The last five cases put one condition
// at its limit or beyond it and expect the plain threshold.
TEST(TrailingExtremes, TheTopEscapeShrinkLowersTheFallBackThresholdNearATop) {
  // The expected numbers follow threshold × (1 − percentile/100 × (1 − cash share)), with 0.03 as
  // the least result. First case: 0.8 × (1.0 − 0.85) = 0.12, and 0.12 × (1 − 0.8 × 0.9) = 0.0336.
  // Second case: 0.08 × (1 − 0.9 × 0.95) = 0.0116, which is raised to 0.03. The shown percentage
  // is not rounded, hence 7.920000000000001.
  struct Case {
    const char* name;
    double goldenValue, basePrice;  // the threshold of a new high at 1.0
    Value curPer;
    double cash;            // against a total value of 99999: cash / 100000 is the cash share
    double price, upPrice;  // a pull-back from 1.0 to 0.99 stays below every threshold here
    Value fallbackRate;
    std::string shown;  // the shrink line's number, empty for no shrink
  } cases[] = {
      {"0.12 at percentile 80, cash share 0.1", 0.8, 0.85, Value(80), 10000, 0.99, 0.9, Value(0.0336), "3.36"},
      {"0.08 at percentile 90, cash share 0.05: raised to 0.03", 0.8, 0.9, Value(90), 5000, 0.99, 0.9, Value(0.03),
       "3.0"},
      {"0.2 at percentile 75.5, cash share 0.2", 1.0, 0.8, Value(75.5), 20000, 0.99, 0.9, Value(0.0792),
       "7.920000000000001"},
      {"an integer percentile 71", 0.8, 0.85, Value(71), 10000, 0.99, 0.9, Value(0.0433), "4.33"},
      {"a threshold of exactly 0.06", 0.6, 0.9, Value(80), 10000, 0.99, 0.9, Value(0.06), ""},
      {"the price exactly at the upper bound", 0.8, 0.85, Value(80), 10000, 0.99, 0.99, Value(0.12), ""},
      {"the price below the upper bound", 0.8, 0.85, Value(80), 10000, 0.99, 1.0, Value(0.12), ""},
      {"the percentile exactly 70", 0.8, 0.85, Value(70), 10000, 0.99, 0.9, Value(0.12), ""},
      {"a cash share of exactly 0.3", 0.8, 0.85, Value(80), 30000, 0.99, 0.9, Value(0.12), ""},
  };
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      EngineDay day(live);
      day.sys().set("goldenValue", c.goldenValue);
      day.sys().set("min_price", 0.5);  // no new low on this bar
      day.plan().set("basePrice", c.basePrice);
      day.plan().set("upPrice", c.upPrice);
      day.plan().set("curPer", c.curPer);
      day.host.context.portfolio.cash = c.cash;
      day.host.context.portfolio.portfolio_value = 99999;
      day.bar(c.price, 1.0, 0.9);
      day.decide();
      const std::string where = std::string(live ? "live " : "backtest ") + c.name;
      EXPECT_TRUE(day.sys().at("fallbackRate").identical(c.fallbackRate))
          << where << ": fallbackRate " << repr_text(day.sys().at("fallbackRate"));
      EXPECT_TRUE(day.sys().at("max_price").identical(Value(1.0))) << where;
      const Lines shrink = c.shown.empty() ? Lines{} : Lines{kName + kCode + " 逃顶，收缩回撤参数到：" + c.shown + "%"};
      EXPECT_EQ(day.strategy_log(), shrink) << where;
      // the save follows the shrink line, or the threshold line when none
      const Lines log = day.log();
      // The assertion stops the test before log[3] is read; entry 0 is the status line and entry 1
      // the normal threshold line.
      ASSERT_GE(log.size(), 4u) << where;
      EXPECT_NE(log[1].find(" 正常回落，阈值改为："), std::string::npos) << where << ": " << log[1];
      if (shrink.empty()) {
        EXPECT_EQ(log[2], kSaved) << where;
      } else {
        EXPECT_EQ(log[2], shrink[0]) << where;
        EXPECT_EQ(log[3], kSaved) << where;
      }
      // The shrink changes the threshold before the one save, so the unshrunk value does not reach
      // the file on this bar.
      EXPECT_EQ(saves(log), 1) << where;
      // the saved file holds the shrunk threshold
      EXPECT_NE(day.system_file().find("\"fallbackRate\":" + number_text(c.fallbackRate)), std::string::npos)
          << where << ": " << day.system_file();
    }
  }
}

// A low of zero is still a new extreme and must give a finite threshold, here 0.002. The high of
// 1.0 is new as well, which accounts for the second save.
TEST(TrailingExtremes, ABarLowOfZeroTakesTheLeastReboundThreshold) {
  EngineDay day(false);
  day.bar(1.0, 1.0, 0.0);
  day.decide();
  EXPECT_TRUE(day.sys().at("min_price").identical(Value(0.0)));
  EXPECT_TRUE(day.sys().at("reboundRate").identical(Value(0.002)));
  EXPECT_EQ(saves(day.log()), 2);
}

// The high side stores its extreme before it saves and runs before the low side. A failing save
// therefore leaves 1.01 in memory with no rollback, and the exception reaches the caller.
TEST(TrailingExtremes, AFailingSaveEndsThePassWithTheNewExtremeInMemory) {
  EngineDay day(false);
  day.bar(1.0, 1.01, 0.99);
  day.host.fail_operation = "get_research_path";
  EXPECT_THROW(day.decide(), Error);
  EXPECT_TRUE(day.sys().at("max_price").identical(Value(1.01)));
  EXPECT_TRUE(day.sys().at("min_price").identical(Value(999999)));  // the low side never ran
}

}  // namespace
}  // namespace velmora
