// The automatic calibration of one plan: the upper-bound raise, the grid
// steps, the sideways-test lengths, the first-buy arming and the three
// switches, each with its messages and the kinds of the values it stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adaptation/calibration.hpp"
#include "adaptation/daily_fixture.hpp"
#include "core/error.hpp"
#include "core/number.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using namespace velmora::testing;

const std::string kCode = "512880.SS";
// Most messages open with this name and code; the ranking line starts with the code alone and the
// sideways line with neither, so their expected texts are built differently.
const std::string kWho = "证券ETF512880.SS";

// Closes 1.0 .. 120.0: the mean of the last k is 120.5 − k / 2, so every short
// mean lies above every long one.
std::vector<double> rising120() {
  std::vector<double> c(120);
  for (int k = 0; k < 120; ++k) c[static_cast<std::size_t>(k)] = k + 1.0;
  return c;
}

// A started backtest with one plan with automatic parameters (curPer as
// given) and the log cleared.
struct Morning {
  ScriptedHost host;
  std::vector<double> closes = rising120();
  explicit Morning(const Value& curPer) {
    start_morning(host);
    plant({{kCode, "证券ETF"}});
    user().set("isAutoParam", "是");
    user().set("curPer", curPer);
  }
  Record& user() { return g().paramObj.at(kCode); }
  Record& system() { return g().otherParamObj.at(kCode); }
  // curPrice is independent of closes: the default series ends at 120.0 while the default last
  // close is 1.0, so bounds and means are checked against unrelated numbers. Rank 0 of 1 adds
  // nothing to the rank factors.
  void calibrate(std::int64_t codeIndex = 0, std::int64_t allCodeCnt = 1, double curPrice = 1.0) {
    calibrate_auto_params(host.context, CalibrationInput{kCode, codeIndex, allCodeCnt, curPrice, closes});
  }
  [[nodiscard]] Lines lines_with(const std::string& part) const {
    Lines out;
    for (const auto& l : host.log_texts())
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
  // The strategy log file without its start line and time stamps.
  [[nodiscard]] Lines strategy_log() const {
    Lines out;
    std::string text = host.file_exists("test_velmora_log.log") ? host.read_file("test_velmora_log.log") : "";
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.find("开始回测") != std::string::npos) continue;
      // Only the length of the sample stamp counts: 20 characters are cut whatever the time, which
      // leaves name, code and text.
      out.push_back(line.substr(std::string("2024-03-05 09:31:02 ").size()));
    }
    return out;
  }
};

// The expected factors follow 1.1 + 0.3 × codeIndex / allCodeCnt: 3 of 4 gives 1.1 + 0.225 =
// 1.325, and 1 of 3 gives 1.2, so 3.0 × 1.2 = 3.6. A raise needs both a percentile below 70 and a
// bound below the last close; the last two rows each break just one of these.
TEST(Calibration, UpperBoundRaiseWhenTheLastCloseLeftItBelowThe70Percentile) {
  struct Case {
    const char* name;
    double curPer, upPrice, curPrice;
    std::int64_t codeIndex, allCodeCnt;
    Value expectedUp;
    const char* text;  // after the name and the code, or nothing
  } cases[] = {
      {"calmest code: 10 % room", 69.99, 0.9, 1.0, 0, 1, Value(1.1), " 网格上限提高到：1.1 向上空间为：10.0%"},
      {"fourth of four: incFactor 1.325", 69.99, 0.9, 1.0, 3, 4, Value(1.325), " 网格上限提高到：1.325 向上空间为：32.5%"},
      {"second of three", 10.0, 2.0, 3.0, 1, 3, Value(3.6), " 网格上限提高到：3.6 向上空间为：20.0%"},
      {"percentile exactly 70 raises nothing", 70.0, 0.9, 1.0, 0, 1, Value(0.9), nullptr},
      {"last close on the bound raises nothing", 69.99, 1.0, 1.0, 0, 1, Value(1.0), nullptr},
  };
  for (const auto& c : cases) {
    Morning m{Value(c.curPer)};
    m.user().set("upPrice", c.upPrice);
    m.calibrate(c.codeIndex, c.allCodeCnt, c.curPrice);
    EXPECT_TRUE(Same(c.expectedUp, m.user().at("upPrice"))) << c.name;
    const Lines expected = c.text ? Lines{kWho + c.text} : Lines{};
    EXPECT_EQ(m.lines_with("网格上限提高到"), expected) << c.name;
    // The raise is the one message of these runs that reaches the strategy log file, so a row
    // without a raise expects no entry there, although the host log has others.
    EXPECT_EQ(m.strategy_log(), expected) << c.name;
  }
}

TEST(Calibration, DownStepLadderScaledByRankAndCapped) {
  // 0.01 × 1.25 × 1000 and 0.015 × 1.5 × 1000 are exact ties in doubles
  EXPECT_EQ(0.01 * 1.25 * 1000, 12.5);
  EXPECT_EQ(0.015 * 1.5 * 1000, 22.5);
  // The step of the percentile band is multiplied by 1 + codeIndex / allCodeCnt, rounded to
  // thousandths and held to at most 0.02. For 69.99 at rank 1 of 10: 0.018 × 1.1 × 1000 = 19.8,
  // rounded to 20, stored as 0.02. Pairs such as 89.99 and 90.0 sit on either side of a band edge.
  struct Case {
    double curPer;
    std::int64_t codeIndex, allCodeCnt;
    double downGridRate;
    const char* percent;
  } cases[] = {
      {25.0, 1, 4, 0.012, "1.2"},  // 12.5 rounds to 12
      {45.0, 2, 4, 0.02, "2.0"},   // 22.5 rounds to 22, 0.022 capped
      {100.0, 0, 1, 0.02, "2.0"},   {90.0, 0, 1, 0.02, "2.0"},   {89.99, 0, 1, 0.019, "1.9"},
      {79.99, 0, 1, 0.019, "1.9"},  {69.99, 0, 1, 0.018, "1.8"}, {59.99, 0, 1, 0.018, "1.8"},
      {49.99, 0, 1, 0.015, "1.5"},  {39.99, 0, 1, 0.011, "1.1"}, {29.99, 0, 1, 0.01, "1.0"},
      {19.99, 0, 1, 0.009, "0.9"},  {9.99, 0, 1, 0.008, "0.8"},  {0.0, 0, 1, 0.008, "0.8"},
      {9.99, 5, 6, 0.015, "1.5"},   // 0.008 × 11/6 × 1000 = 14.67 -> 15
      {69.99, 1, 10, 0.02, "2.0"},  // 19.8 -> 20: exactly 0.02 stays
  };
  for (const auto& c : cases) {
    Morning m{Value(c.curPer)};
    m.calibrate(c.codeIndex, c.allCodeCnt, 1.0);
    const std::string name = "curPer " + double_text(c.curPer) + " rank " + std::to_string(c.codeIndex) + "/" +
                             std::to_string(c.allCodeCnt);
    EXPECT_TRUE(Same(Value(c.downGridRate), m.user().at("downGridRate"))) << name;
    EXPECT_TRUE(Same(Value(0.02), m.user().at("upGridRate"))) << name;
    EXPECT_EQ(m.lines_with("自动设置网格粒度"),
              (Lines{kWho + " 自动设置网格粒度，涨幅为：2.0%，跌幅为：" + std::string(c.percent) + "%"}))
        << name;
    EXPECT_EQ(m.lines_with("性格综合排序"),
              (Lines{kCode + " 性格综合排序：" + std::to_string(c.codeIndex) + "/" + std::to_string(c.allCodeCnt) +
                     "，排序越靠前、越温和。"}))
        << name;
  }
}

TEST(Calibration, SidewaysTestLengthsByPercentileAndRank) {
  // From percentile 30 to below 90 the end length grows with rank by 30 × codeIndex / allCodeCnt:
  // 55.0 at rank 2 of 4 gives 50 + 15 = 65. From 90 on it stays 120, even at rank 4 of 5. The
  // start length is 3 below percentile 5 and 5 from there on.
  struct Case {
    double curPer;
    std::int64_t codeIndex, allCodeCnt;
    int start, end;
  } cases[] = {
      {4.99, 0, 1, 3, 10},   {5.0, 0, 1, 5, 10},    {9.99, 0, 1, 5, 10},   {10.0, 0, 1, 5, 12},
      {14.99, 0, 1, 5, 12},  {15.0, 0, 1, 5, 15},   {19.99, 0, 1, 5, 15},  {20.0, 0, 1, 5, 18},
      {24.99, 0, 1, 5, 18},  {25.0, 0, 1, 5, 20},   {29.99, 0, 1, 5, 20},  {30.0, 0, 1, 5, 30},
      {39.99, 1, 3, 5, 40},  {45.0, 3, 7, 5, 52},   // 40 + 30/7 × 3 = 52.86, truncated
      {55.0, 2, 4, 5, 65},   {65.0, 0, 1, 5, 60},   {69.99, 1, 2, 5, 75},  {75.0, 0, 1, 5, 80},
      {79.99, 2, 3, 5, 100}, {85.0, 2, 3, 5, 110},  {89.99, 0, 1, 5, 90},  {90.0, 0, 1, 5, 120},
      {100.0, 4, 5, 5, 120},
  };
  for (const auto& c : cases) {
    Morning m{Value(c.curPer)};
    m.calibrate(c.codeIndex, c.allCodeCnt, 1.0);
    const std::string name = "curPer " + double_text(c.curPer) + " rank " + std::to_string(c.codeIndex) + "/" +
                             std::to_string(c.allCodeCnt);
    const std::string start = "MA" + std::to_string(c.start), end = "MA" + std::to_string(c.end);
    EXPECT_EQ(m.system().at("lowLevelHorStart").text(), start) << name;
    EXPECT_EQ(m.system().at("lowLevelHorEnd").text(), end) << name;
    // The stored value reveals how many closes were averaged: with the rising series MA5 gives
    // 118.0 and MA52 gives 94.5.
    EXPECT_TRUE(Same(Value(120.5 - c.start / 2.0), m.user().at("lowLevelHorStartValue"))) << name;
    EXPECT_TRUE(Same(Value(120.5 - c.end / 2.0), m.user().at("lowLevelHorEndValue"))) << name;
    EXPECT_EQ(m.lines_with("自动调整低位横盘判断"),
              (Lines{"自动调整低位横盘判断（lowLevelHorStart > lowLevelHorEnd）：" + start + " > " + end}))
        << name;
  }
}

TEST(Calibration, ShortDailyTableGivesTheMeanOfAllItsCloses) {
  Morning m{Value(95.0)};
  // Percentile 95 asks for MA5 and MA120, both longer than these four closes, so each mean covers
  // them all: (1 + 2 + 3 + 4) / 4 = 2.5.
  m.closes = {1.0, 2.0, 3.0, 4.0};
  m.calibrate();
  EXPECT_TRUE(Same(Value(2.5), m.user().at("lowLevelHorStartValue")));
  EXPECT_TRUE(Same(Value(2.5), m.user().at("lowLevelHorEndValue")));
}

// A lot size of 0 becomes 1 % of the planned shares, rounded half to even to whole hundreds and
// kept as a floating value: 25000 gives 250, or 2.5 hundreds, so 200.0. A lot below 10, computed
// or given, is replaced by the integer 10. The first-buy grids are the plan's whole lots times the
// percentile's factor, truncated, and at least 1: 25000 / 200 = 125 lots, × 0.1 = 12.5, so 12.
TEST(Calibration, FirstBuyArmingSetsBoundsLotsAndTheFlagWithTheirKinds) {
  struct Case {
    const char* name;
    double curPer;
    Value planTotalShares, oneGridAmount;
    Value expectedTotal, expectedLot, expectedGrids;
  } cases[] = {
      {"no cap and no lot size", 42.0, Value(0), Value(0), Value(100000), Value(1000.0), Value(10)},
      {"25000 shares: 2.5 rounds to 2", 42.0, Value(25000), Value(0), Value(25000), Value(200.0), Value(12)},
      {"5000 shares: 0.5 rounds to 0, raised to 10", 42.0, Value(5000), Value(0), Value(5000), Value(10), Value(50)},
      {"70 lots at 47: 3.5 truncates to 3", 47.0, Value(70000), Value(1000), Value(70000), Value(1000), Value(3)},
      {"3 shares of lots of 10: no lot, at least 1", 42.0, Value(3), Value(10), Value(3), Value(10), Value(1)},
      {"a lot size below 10 is raised", 42.0, Value(1000), Value(5), Value(1000), Value(10), Value(10)},
      {"a negative cap is replaced", 42.0, Value(-1), Value(1000), Value(100000), Value(1000), Value(10)},
      {"percentile 9: factor 0.4", 9.0, Value(100000), Value(1000), Value(100000), Value(1000), Value(40)},
      {"percentile 12: factor 0.35", 12.0, Value(100000), Value(1000), Value(100000), Value(1000), Value(35)},
      {"percentile 17: no test at 15", 17.0, Value(100000), Value(1000), Value(100000), Value(1000), Value(35)},
      {"percentile 22: factor 0.3", 22.0, Value(100000), Value(1000), Value(100000), Value(1000), Value(30)},
      {"percentile 27: factor 0.25", 27.0, Value(100000), Value(1000), Value(100000), Value(1000), Value(25)},
      {"percentile 32: factor 0.2", 32.0, Value(100000), Value(1000), Value(100000), Value(1000), Value(20)},
      {"percentile 37: factor 0.15", 37.0, Value(100000), Value(1000), Value(100000), Value(1000), Value(15)},
      {"percentile 49.99: factor 0.05", 49.99, Value(100000), Value(1000), Value(100000), Value(1000), Value(5)},
      {"fractional lot size", 42.0, Value(10000.0), Value(250.0), Value(10000.0), Value(250.0), Value(4)},
  };
  for (const auto& c : cases) {
    Morning m{Value(c.curPer)};
    Record& u = m.user();
    u.set("planPositionAmount", 0);
    u.set("upPrice", 9.9);  // above the last close: no raise
    u.set("downPrice", 5.0);
    u.set("planTotalShares", c.planTotalShares);
    u.set("oneGridAmount", c.oneGridAmount);
    // The new bounds are the last close × 1.1 and × 0.976, rounded to three decimals, while
    // basePrice takes the close unrounded. The bounds set above, 9.9 and 5.0, must both be
    // replaced.
    m.calibrate(0, 1, 1.2345);
    EXPECT_TRUE(Same(c.expectedTotal, u.at("planTotalShares"))) << c.name;
    EXPECT_TRUE(Same(c.expectedLot, u.at("oneGridAmount"))) << c.name;
    EXPECT_TRUE(Same(c.expectedGrids, u.at("firstBuyGrids"))) << c.name;
    EXPECT_TRUE(Same(Value(1.358), u.at("upPrice"))) << c.name;    // 1.35795 stored below the tie
    EXPECT_TRUE(Same(Value(1.205), u.at("downPrice"))) << c.name;  // 1.204872
    EXPECT_TRUE(Same(Value(1.2345), u.at("basePrice"))) << c.name;
    EXPECT_EQ(u.at("firstBuyFlag").text(), "自动买入") << c.name;
    EXPECT_EQ(m.lines_with("达到首次买入条件"), (Lines{kWho + " 达到首次买入条件，设置自动买入"})) << c.name;
  }
}

// Each row breaks a single condition and keeps the others as arming needs them: no position, the
// flag 手工填写, a percentile below 50 and a short mean above the long one. Exactly 50 or equal means
// are not enough.
TEST(Calibration, NoArmingUnlessEveryTestHolds) {
  struct Case {
    const char* name;
    Value position;
    const char* flag;
    double curPer;
    bool flatCloses;  // equal short and long means
  } cases[] = {
      {"a position is held", Value(100), "手工填写", 42.0, false},
      {"price given", Value(0), "指定价格", 42.0, false},
      {"already armed", Value(0), "自动买入", 42.0, false},
      {"percentile 50", Value(0), "手工填写", 50.0, false},
      {"short mean equals long mean", Value(0), "手工填写", 42.0, true},
  };
  for (const auto& c : cases) {
    Morning m{Value(c.curPer)};
    if (c.flatCloses) m.closes.assign(120, 2.0);
    Record& u = m.user();
    u.set("planPositionAmount", c.position);
    u.set("firstBuyFlag", c.flag);
    // Above the last close, so the separate upper-bound raise cannot change upPrice and blur the
    // comparison.
    u.set("upPrice", 9.9);
    const Record before = u;
    m.calibrate(0, 1, 1.0);
    for (const char* f : {"upPrice", "downPrice", "basePrice", "planTotalShares", "oneGridAmount", "firstBuyGrids",
                          "firstBuyFlag", "planPositionAmount"})
      EXPECT_TRUE(Same(before.at(f), u.at(f))) << c.name << ": " << f;
    EXPECT_TRUE(m.lines_with("达到首次买入条件").empty()) << c.name;
  }
}

// The raise runs before arming, and its log line stays even though arming then overwrites the
// bound. The arming message goes to the host log only, so the strategy log shows a single entry.
TEST(Calibration, ArmingReplacesARaisedBoundAndBoundsAboveTheClose) {
  {
    // raised to 1.0 × 1.25 first (logged), then replaced by 1.0 × 1.1
    Morning m{Value(42.0)};
    m.user().set("planPositionAmount", 0);
    m.user().set("upPrice", 0.9);
    m.calibrate(1, 2, 1.0);
    EXPECT_EQ(m.strategy_log(), (Lines{kWho + " 网格上限提高到：1.25 向上空间为：25.0%"}));
    EXPECT_TRUE(Same(Value(1.1), m.user().at("upPrice")));
    EXPECT_TRUE(Same(Value(0.976), m.user().at("downPrice")));
  }
  {
    // bounds above the last close move down to it
    Morning m{Value(42.0)};
    m.user().set("planPositionAmount", 0);
    m.user().set("upPrice", 3.0);
    m.user().set("downPrice", 2.5);
    m.calibrate(0, 1, 1.0);
    EXPECT_TRUE(Same(Value(1.1), m.user().at("upPrice")));
    EXPECT_TRUE(Same(Value(0.976), m.user().at("downPrice")));
    EXPECT_TRUE(Same(Value(1.0), m.user().at("basePrice")));
  }
}

TEST(Calibration, LowZoneSellingSwitchByPercentileAndCashShare) {
  struct Case {
    double curPer, cash, portfolioValue;
    const char* expected;
  } cases[] = {
      {29.99, 1.0, 4.0, "否"},        // cash share exactly 0.2
      {29.99, 21.0, 99.0, "是"},      // 0.21
      {30.0, 1000.0, 0.0, "否"},      // percentile 30, whatever the cash
      {5.0, 100000.0, 100000.0, "是"},
      {5.0, 0.0, 100000.0, "否"},
  };
  for (const auto& c : cases) {
    Morning m{Value(c.curPer)};
    m.host.context.portfolio.cash = c.cash;
    m.host.context.portfolio.portfolio_value = c.portfolioValue;
    m.calibrate();
    const std::string name = "curPer " + double_text(c.curPer) + " cash " + double_text(c.cash) + " of " +
                             double_text(c.portfolioValue);
    EXPECT_EQ(m.user().at("sellOnlyOneAtLoss").text(), c.expected) << name;
    // The setting is logged in each case, for 否 as well as for 是.
    EXPECT_EQ(m.lines_with("低位少卖"), (Lines{kWho + " 低位少卖sellOnlyOneAtLoss设置为：" + c.expected})) << name;
  }
}

TEST(Calibration, KeptShareOnlyForCalmCodesHighUpAmongMoreThanFive) {
  // The 30 % share needs three things together: a percentile above 70, more than five codes, and
  // codeIndex / allCodeCnt below 0.2. Rank 1 of 6 is 0.167 and passes; 2 of 6 is 0.333 and does
  // not. The rows with 70.0 and with five codes fail exactly at their limits.
  struct Case {
    double curPer;
    std::int64_t codeIndex, allCodeCnt;
    std::int64_t expected;
  } cases[] = {
      {99.0, 0, 5, 0},  {70.01, 0, 6, 30}, {70.01, 1, 6, 30}, {70.01, 2, 6, 0},
      {70.0, 0, 6, 0},  {80.0, 1, 10, 30}, {80.0, 2, 10, 0},  // 0.2 is not below 0.2
  };
  for (const auto& c : cases) {
    Morning m{Value(c.curPer)};
    // A starting value of 10.0 matches neither outcome, so an expected 0 proves the field was
    // written and not just left alone.
    m.user().set("minHoldPercent", 10.0);
    m.calibrate(c.codeIndex, c.allCodeCnt, 1.0);
    const std::string name = "curPer " + double_text(c.curPer) + " rank " + std::to_string(c.codeIndex) + "/" +
                             std::to_string(c.allCodeCnt);
    EXPECT_TRUE(Same(Value(c.expected), m.user().at("minHoldPercent"))) << name;
    EXPECT_EQ(m.lines_with("最少持仓比例"),
              (Lines{kWho + " 最少持仓比例设置为：" + std::to_string(c.expected) + "%"}))
        << name;
  }
}

TEST(Calibration, BottomFishingSwitchOnEveryMorningAndTheMessagesInOrder) {
  for (const char* before : {"否", "是"}) {
    Morning m{Value(42.0)};
    m.system().set("bottomUpFlag", before);
    m.calibrate();
    EXPECT_EQ(m.system().at("bottomUpFlag").text(), "是") << before;
    Lines log = m.host.log_texts();
    // Exactly seven entries also means that this run logs no raise and no arming. It is an ASSERT
    // because log[6] below would read past the end of a shorter list.
    ASSERT_EQ(log.size(), 7u) << joined(log);
    EXPECT_EQ(log[0], kWho + " 全自动参数修改开始...");
    EXPECT_NE(log[1].find("性格综合排序"), std::string::npos);
    EXPECT_NE(log[2].find("自动设置网格粒度"), std::string::npos);
    EXPECT_NE(log[3].find("自动调整低位横盘判断"), std::string::npos);
    EXPECT_NE(log[4].find("低位少卖"), std::string::npos);
    EXPECT_NE(log[5].find("最少持仓比例"), std::string::npos);
    EXPECT_EQ(log[6], kWho + " 打开抄底开关，但一天只允许一只抄底");
  }
}

TEST(Calibration, OnlyExactlyYesCalibrates) {
  // Near misses: a trailing space, empty text, the number 1 and true. The flag is neither trimmed
  // nor tested for truth.
  for (const Value& flag : {Value("否"), Value("是 "), Value(""), Value(1), Value(true)}) {
    Morning m{Value(42.0)};
    m.user().set("isAutoParam", flag);
    // At percentile 42 a calibration would raise this bound, which lies below the last close of
    // 1.0, so unchanged records mean that no step ran.
    m.user().set("upPrice", 0.5);
    const Record user = m.user();
    const Record system = m.system();
    m.calibrate();
    EXPECT_EQ(m.user(), user) << repr_text(flag);
    EXPECT_EQ(m.system(), system) << repr_text(flag);
    EXPECT_TRUE(m.host.log_texts().empty()) << repr_text(flag);
  }
}

// An error rolls nothing back, so what is left behind shows the order of the steps: bound raise,
// grid steps, lengths, arming, switches.
TEST(Calibration, AFieldHoldingNoNumberEndsItWithEarlierStepsKept) {
  {
    Morning m{Value(42.0)};
    m.user().set("upPrice", "高");
    // Text in upPrice fails at the raise, after the opening message and before the ranking line.
    EXPECT_THROW(m.calibrate(), Error);
    EXPECT_EQ(m.host.log_texts(), (Lines{kWho + " 全自动参数修改开始..."}));
    // At percentile 42 the grid step would have stored 0.015 here.
    EXPECT_TRUE(Same(Value(0.008), m.user().at("downGridRate")));  // untouched
  }
  {
    Morning m{Value(42.0)};
    m.user().set("planPositionAmount", "无");
    // The position text fails at the arming test, which comes after the lengths and before the
    // switches. MA40 is the end length for percentile 42 at rank 0.
    EXPECT_THROW(m.calibrate(), Error);
    // the grid steps and lengths are set; the switches are not
    EXPECT_TRUE(Same(Value(0.015), m.user().at("downGridRate")));
    EXPECT_EQ(m.system().at("lowLevelHorEnd").text(), "MA40");
    EXPECT_EQ(m.system().at("bottomUpFlag").text(), "否");
  }
  {
    // a position text is not read when the flag already fails the test
    Morning m{Value(42.0)};
    m.user().set("planPositionAmount", "无");
    // This flag already rules out arming, so the position is not compared; checking the position
    // first would throw here.
    m.user().set("firstBuyFlag", "指定价格");
    EXPECT_NO_THROW(m.calibrate());
  }
}

}  // namespace
}  // namespace velmora
