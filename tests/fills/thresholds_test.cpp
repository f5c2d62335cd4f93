// The shared rules after a trade and on a new extreme: the trailing-extreme
// reset, the fall-back and rebound thresholds and the grid-floor ratchet.
#include <gtest/gtest.h>

#include "core/number.hpp"
#include "fills/plan_fixture.hpp"
#include "fills/thresholds.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::kCode;
using testing::ScriptedHost;

std::string show(const Value& v) { return repr_text(v) + " (" + std::string(v.kind_name()) + ")"; }

// Same kind and same value: 0.002 must stay fractional, 999999 an integer.
::testing::AssertionResult Same(const Value& expected, const Value& actual) {
  if (expected.identical(actual)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << show(expected) << ", got " << show(actual);
}

// --- trailing-extreme reset ---------------------------------------------------

TEST(TrailingExtremeReset, OutcomesByPriceAgainstUpperBoundAndDirection) {
  const char* kLine = "证券ETF512880.SS 复原回落、反弹参数";
  // A price at or below upPrice gives 半坡重启 and a reset; above it the mark is 半坡累计 and the reset
  // happens only if the direction differs from lastTradeType. A reset sets both extremes to the
  // trade price and both rates to 0.002. Without one, a buy still sets fallbackRate to 0.002 and a
  // sell reboundRate, while the other rate stays. So a second buy at 1.25 against 1.2 keeps 1.5
  // and 1.3 and ends with the rates 0.002 and 0.0456.
  struct Case {
    const char* name;
    Value upPrice;
    Value lastTradeType;
    const char* direction;
    Value price;
    Value max0, min0;  // trailing extremes before the trade
    const char* inflect;
    Value max1, min1, fallback, rebound;
    // True exactly where the extremes are reset; a trade that carries them on must stay silent.
    bool logged;
  } cases[] = {
      {"buy exactly at the upper bound counts as not above", 1.2, "买入", "买入", 1.2, 1.5, 1.3, "半坡重启", 1.2, 1.2,
       0.002, 0.002, true},
      {"buy below the bound after a buy", 1.2, "买入", "买入", 1.05, 1.5, 1.3, "半坡重启", 1.05, 1.05, 0.002, 0.002,
       true},
      {"sell below the bound after a sell", 1.2, "卖出", "卖出", 1.1, 1.5, 1.3, "半坡重启", 1.1, 1.1, 0.002, 0.002,
       true},
      {"sell above the bound after a buy", 1.2, "买入", "卖出", 1.35, 1.5, 1.3, "半坡累计", 1.35, 1.35, 0.002, 0.002,
       true},
      {"buy above the bound after a sell", 1.2, "卖出", "买入", 1.25, 1.5, 1.3, "半坡累计", 1.25, 1.25, 0.002, 0.002,
       true},
      {"second buy above the bound carries the extremes on", 1.2, "买入", "买入", 1.25, 1.5, 1.3, "半坡累计", 1.5, 1.3,
       0.002, 0.0456, false},
      {"second sell above the bound carries the extremes on", 1.2, "卖出", "卖出", 1.25, 1.5, 1.3, "半坡累计", 1.5,
       1.3, 0.0123, 0.002, false},
      {"first buy above the bound of a fresh record keeps 0 and 999999", 1.2, "买入", "买入", 1.3, 0, 999999,
       "半坡累计", 0, 999999, 0.002, 0.0456, false},
      {"an edited direction text counts as a change", 1.2, "持有", "买入", 1.3, 1.5, 1.3, "半坡累计", 1.3, 1.3, 0.002,
       0.002, true},
      {"a number in lastTradeType counts as a change", 1.2, 1, "卖出", 1.3, 1.5, 1.3, "半坡累计", 1.3, 1.3, 0.002,
       0.002, true},
      {"integer prices compare exactly", 10, "买入", "买入", 10, 12, 9, "半坡重启", 10, 10, 0.002, 0.002, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host(true);
    testing::start(host);
    // install_plan takes its records by value, so this local plan stays as it was and serves as
    // the reference after the call.
    Record plan = testing::loaded_plan();
    plan.set("upPrice", c.upPrice);
    Record sys = testing::loaded_system();
    sys.set("lastTradeType", c.lastTradeType);
    // The mark starts as 半坡累计, so trades at or below the bound have to change it. The two rates
    // below differ from 0.002 and from each other, which shows which of them the call rewrote.
    sys.set("inflectPointRestart", Value("半坡累计"));
    sys.set("max_price", c.max0);
    sys.set("min_price", c.min0);
    sys.set("fallbackRate", Value(0.0123));
    sys.set("reboundRate", Value(0.0456));
    testing::install_plan(kCode, plan, sys);
    // Key order is taken before the call: the update has to overwrite fields in place, not remove
    // and append them.
    const std::vector<std::string> keys = g().otherParamObj.at(kCode).keys();

    updateMaxMinPrice(kCode, c.direction, c.price);

    const Record& after = g().otherParamObj.at(kCode);
    EXPECT_TRUE(Same(Value(c.inflect), after.at("inflectPointRestart")));
    EXPECT_TRUE(Same(c.max1, after.at("max_price"))) << "max_price";
    EXPECT_TRUE(Same(c.min1, after.at("min_price"))) << "min_price";
    EXPECT_TRUE(Same(c.fallback, after.at("fallbackRate"))) << "fallbackRate";
    EXPECT_TRUE(Same(c.rebound, after.at("reboundRate"))) << "reboundRate";
    EXPECT_TRUE(Same(Value(c.direction), after.at("lastTradeType")));
    EXPECT_EQ(after.keys(), keys) << "fields keep their places";
    EXPECT_EQ(host.log_texts(), c.logged ? std::vector<std::string>{kLine} : std::vector<std::string>{});
    EXPECT_TRUE(g().paramObj.at(kCode) == plan) << "the plan record is only read";
    EXPECT_FALSE(host.file_exists("velmora_param.tmp")) << "the reset does not save";
  }
}

// The first call finds a plan but no system record, the second code has neither. Both must throw
// before they log, and the key checks catch a lookup that creates an entry.
TEST(TrailingExtremeReset, MissingRecordsAreAnErrorAndInsertNothing) {
  ScriptedHost host(false);
  testing::start(host);
  testing::install_plan(kCode, testing::loaded_plan(), testing::loaded_system());
  g().otherParamObj.erase(kCode);
  EXPECT_THROW(updateMaxMinPrice(kCode, "买入", Value(1.0)), Error);
  EXPECT_THROW(updateMaxMinPrice("159915.SZ", "买入", Value(1.0)), Error);
  EXPECT_EQ(g().paramObj.keys(), std::vector<std::string>{kCode});
  EXPECT_TRUE(g().otherParamObj.empty());
  EXPECT_TRUE(host.log_entries.empty());
}

// --- fall-back and rebound thresholds ------------------------------------------

enum class Twin { Fallback, Rebound };

// Prices are Values so that a case can pass integers, while result is a double: the returned
// threshold has to be fractional even for the inputs 97 and 100.
struct ThresholdCase {
  const char* name;
  Twin twin;
  Value minPrice, maxPrice;
  Value goldenValue, gridGrowthPercent;
  double result;
  const char* line;  // after the name, the code and the blank; "" for none
};

// Takes a half-open range, so tables of different length share one loop. Each case gets a new host
// and freshly installed records, which keeps logs and changes from leaking into the next.
void run_threshold_cases(const ThresholdCase* begin, const ThresholdCase* end) {
  for (const ThresholdCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->name) + ": min " + repr_text(c->minPrice) + ", max " + repr_text(c->maxPrice) +
                 ", goldenValue " + repr_text(c->goldenValue) + ", gridGrowthPercent " +
                 repr_text(c->gridGrowthPercent));
    ScriptedHost host(false);
    testing::start(host);
    Record sys = testing::loaded_system();
    sys.set("goldenValue", c->goldenValue);
    sys.set("gridGrowthPercent", c->gridGrowthPercent);
    testing::install_plan(kCode, testing::loaded_plan(), sys);
    const Record planBefore = g().paramObj.at(kCode);
    const Record sysBefore = g().otherParamObj.at(kCode);

    Value got = c->twin == Twin::Fallback ? updateFallbackRate(kCode, c->minPrice, c->maxPrice)
                                          : updateReboundRate(kCode, c->minPrice, c->maxPrice);

    EXPECT_TRUE(Same(Value(c->result), got));
    std::vector<std::string> expected;
    if (*c->line) expected.push_back("证券ETF512880.SS " + std::string(c->line));
    EXPECT_EQ(host.log_texts(), expected);
    EXPECT_TRUE(g().paramObj.at(kCode) == planBefore && g().otherParamObj.at(kCode) == sysBefore)
        << "a threshold is returned, never stored";
  }
}

TEST(FallbackAndReboundThresholds, WorkedExamples) {
  const Value g382(0.382);
  // A swing above 0.2 or below 0.03 uses a share of 0.236 in place of goldenValue: 0.3 / 1.3 *
  // 0.236 = 0.0545 and 0.02 / 1.02 * 0.236 = 0.0046. A gridGrowthPercent of 0.1 switches the
  // small-swing rule off for fall-backs only, so the same swing then gives 0.02 / 1.02 * 0.382 =
  // 0.0075. Results are rounded to four decimals and held at 0.002 or more; a low above the high
  // gives 0.002 without a log line.
  const ThresholdCase cases[] = {
      {"normal fall-back", Twin::Fallback, 1.0, 1.05, g382, 0, 0.0182, "正常回落，阈值改为：1.82%"},
      {"large fall-back", Twin::Fallback, 1.0, 1.3, g382, 0, 0.0545, "大振幅回落，阈值改为：5.45%"},
      {"large fall-back, 100 %", Twin::Fallback, 1.0, 2.0, g382, 0, 0.118, "大振幅回落，阈值改为：11.8%"},
      {"small fall-back", Twin::Fallback, 1.0, 1.02, g382, 0, 0.0046, "低波动精细化回落，阈值改为：0.46%"},
      {"small fall-back with grid growth", Twin::Fallback, 1.0, 1.02, g382, 0.1, 0.0075, "正常回落，阈值改为：0.75%"},
      {"small fall-back floored", Twin::Fallback, 1.0, 1.005, g382, 0, 0.002, "低波动精细化回落，阈值改为：0.2%"},
      {"normal rebound", Twin::Rebound, 0.95, 1.0, g382, 0, 0.0201, "正常反弹，阈值改为：2.01%"},
      {"normal rebound, growth", Twin::Rebound, 0.95, 1.0, g382, 0.1, 0.0201, "正常反弹，阈值改为：2.01%"},
      {"large rebound", Twin::Rebound, 0.7, 1.0, g382, 0, 0.1011, "大振幅反弹，阈值改为：10.11%"},
      {"large rebound, growth", Twin::Rebound, 0.7, 1.0, g382, 0.1, 0.1011, "大振幅反弹，阈值改为：10.11%"},
      {"small rebound", Twin::Rebound, 0.98, 1.0, g382, 0, 0.0048, "低波动精细化反弹，阈值改为：0.48%"},
      {"small rebound keeps its rule under growth", Twin::Rebound, 0.98, 1.0, g382, 0.1, 0.0048,
       "低波动精细化反弹，阈值改为：0.48%"},
      {"fall-back, low above high", Twin::Fallback, 1.1, 1.0, g382, 0, 0.002, ""},
      {"rebound, low above high", Twin::Rebound, 1.1, 1.0, g382, 0.1, 0.002, ""},
  };
  run_threshold_cases(std::begin(cases), std::end(cases));
}

// A goldenValue of zero, integer or fractional, and a zero base price return 0.002 and log
// nothing. A zero swing also ends at 0.002 but passes through the rules and logs, so an early
// return must keep the two apart.
TEST(FallbackAndReboundThresholds, BoundsDegenerateInputAndShares) {
  const Value g382(0.382);
  // Both limits are strict. 1.25 - 1.0 and 100 - 97 are exact in binary, so the quotients are the
  // doubles nearest to 0.2 and 0.03 and land on the limit itself; 1.0 and 0.97 would miss it
  // through rounding. Outside the middle range a goldenValue of 0.2 gives way to 0.236, so a swing
  // of 0.5 yields 0.118 and not 0.1.
  const ThresholdCase cases[] = {
      {"no swing, fall-back", Twin::Fallback, 1.0, 1.0, g382, 0, 0.002, "低波动精细化回落，阈值改为：0.2%"},
      {"no swing, fall-back with growth", Twin::Fallback, 1.0, 1.0, g382, 0.1, 0.002, "正常回落，阈值改为：0.2%"},
      {"no swing, rebound", Twin::Rebound, 1.0, 1.0, g382, 0, 0.002, "低波动精细化反弹，阈值改为：0.2%"},
      {"a swing of exactly 0.2 is not large, fall-back", Twin::Fallback, 1.0, 1.25, g382, 0, 0.0764,
       "正常回落，阈值改为：7.64%"},
      {"a swing of exactly 0.2 is not large, rebound", Twin::Rebound, 1.25, 1.5, g382, 0, 0.0764,
       "正常反弹，阈值改为：7.64%"},
      {"a swing of exactly 0.03 is not small, fall-back", Twin::Fallback, 97, 100, g382, 0, 0.0115,
       "正常回落，阈值改为：1.15%"},
      {"a swing of exactly 0.03 is not small, rebound", Twin::Rebound, 100, 103, g382, 0, 0.0115,
       "正常反弹，阈值改为：1.15%"},
      {"a small share is raised by the large-swing rule", Twin::Fallback, 1.0, 2.0, 0.2, 0, 0.118,
       "大振幅回落，阈值改为：11.8%"},
      {"a small share is raised by the small-swing rule", Twin::Fallback, 1.0, 1.02, 0.2, 0, 0.0046,
       "低波动精细化回落，阈值改为：0.46%"},
      {"goldenValue 0, fall-back", Twin::Fallback, 1.0, 1.3, 0, 0, 0.002, ""},
      {"goldenValue 0.0, rebound", Twin::Rebound, 0.7, 1.0, 0.0, 0, 0.002, ""},
      {"base price 0, rebound", Twin::Rebound, 0, 1.0, g382, 0, 0.002, ""},
      {"base price 0, fall-back", Twin::Fallback, 0, 0, g382, 0, 0.002, ""},
  };
  run_threshold_cases(std::begin(cases), std::end(cases));
}

// --- grid-floor ratchet ---------------------------------------------------------

TEST(GridFloorRatchet, WorkedExamplesAndEdges) {
  // The candidate is curPrice * (1 - n * |downGridRate|), with n ten, or five when goldenValue is
  // 0: 1.0 * (1 - 10 * 0.008) = 0.92 and 1.0 * (1 - 5 * 0.008) = 0.96. It replaces downPrice only
  // if it is higher and the price is below upPrice. A step of 0.1 makes the candidate 0 and a step
  // of 0.2 makes it -1, so the floor of 0.5 stays.
  struct Case {
    const char* name;
    Value curPrice, downGridRate, goldenValue, floor0;
    Value floor1;
    bool logged;
  } cases[] = {
      {"ten steps below the price", 1.0, 0.008, 0.382, 0.84, 0.92, true},
      {"five steps when goldenValue is 0", 1.0, 0.008, 0, 0.84, 0.96, true},
      {"three decimals", 1.25, 0.01, 0.382, 0.84, 1.125, true},
      {"not below the bound", 1.4, 0.01, 0.382, 0.84, 0.84, false},
      {"a negative step counts by its size", 1.0, -0.008, 0.382, 0.84, 0.92, true},
      {"a candidate equal to the floor leaves it", 1.0, 0.008, 0.382, 0.92, 0.92, false},
      {"never lowers the floor", 1.0, 0.008, 0.382, 0.95, 0.95, false},
      {"a step factor of 0 raises nothing", 1.0, 0.1, 0.382, 0.5, 0.5, false},
      {"a negative step factor raises nothing", 1.0, 0.2, 0.382, 0.5, 0.5, false},
      {"a floor of 0 is raised", 1.0, 0.008, 0.382, 0, 0.92, true},
      {"a whole candidate prints with one decimal", 1.25, 0.02, 0.382, 0.84, 1.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": curPrice " + repr_text(c.curPrice) + ", downGridRate " +
                 repr_text(c.downGridRate) + ", goldenValue " + repr_text(c.goldenValue));
    for (bool live : {true, false}) {
      ScriptedHost host(live);
      testing::start(host);
      Record plan = testing::loaded_plan();
      // Raised from the 1.2 of the loaded plan, so that the cases at 1.25 lie below the bound and
      // the one at 1.4 above it.
      plan.set("upPrice", Value(1.3));
      plan.set("downGridRate", c.downGridRate);
      plan.set("downPrice", c.floor0);
      Record sys = testing::loaded_system();
      sys.set("goldenValue", c.goldenValue);
      testing::install_plan(kCode, plan, sys);

      updateDownPriceForNormal(kCode, c.curPrice);

      EXPECT_TRUE(Same(c.floor1, g().paramObj.at(kCode).at("downPrice")));
      // The rate counts by its size but must be left as stored: -0.008 stays negative.
      EXPECT_TRUE(Same(c.downGridRate, g().paramObj.at(kCode).at("downGridRate")));
      const std::string text = "证券ETF512880.SS 区间反弹买入，网格下限修改为：" + number_text(c.floor1);
      EXPECT_EQ(host.log_texts(), c.logged ? std::vector<std::string>{text} : std::vector<std::string>{});
      EXPECT_EQ(testing::strategy_log_lines(host), c.logged ? std::vector<std::string>{text} : std::vector<std::string>{});
      EXPECT_FALSE(host.file_exists(live ? "velmora_config.txt" : "test_velmora_config.txt")) << "no save";
    }
  }
}

}  // namespace
}  // namespace velmora
