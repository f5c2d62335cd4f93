// The day's statistics over scripted daily bars: which codes get them, the
// volatility ranking, the run-time fields and their messages, the codes left
// without statistics, and the failures that end the pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "adaptation/daily_fixture.hpp"
#include "adaptation/day_statistics.hpp"
#include "core/error.hpp"
#include "core/number.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using namespace velmora::testing;

const std::string kOpening = "开盘前全自动参数检测及调整...";
// The newline is part of the logged text, so exact comparison needs it. One such line closes each
// code that gets through the second pass, which is why tests count separators to see how many
// codes were finished.
const std::string kSeparator = "------------------------\n";
// Starts with a space because the tests put the bare code in front of it, as in "X.SS" +
// kAbnormal.
const std::string kAbnormal = " 历史价格数据异常，不进行自动参数调整！";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The pass takes its plans from g(), so start_morning and plant must both have run before this.
void run(ScriptedHost& host) { updateUpPriceForAutoP(host.context, host.data); }

// A freshly planted plan has no ma5, and it is the first run-time field written. Its presence
// therefore proves only that the second pass reached the code; a pass that fails later on the same
// code still leaves it behind.
bool has_statistics(const std::string& code) { return g().paramObj.at(code).find("ma5") != nullptr; }

// Closes 1.0, 2.0, ... n.0: the last is the single highest.
std::vector<double> rising(std::size_t n) {
  std::vector<double> c(n);
  for (std::size_t k = 0; k < n; ++k) c[k] = static_cast<double>(k + 1);
  return c;
}

// The listing date is counted in trading days, today included. Below 200 the code is skipped
// before any history is requested; from 200 on, the count itself is the number of bars asked for,
// up to a cap of 720.
TEST(DayStatistics, TradingDaysSinceListingDecideAndCapTheDailyRequest) {
  struct Case {
    const char* name;
    int tradingDays;
    bool statistics;
    const char* request;  // the daily request, or nothing
  } cases[] = {
      {"199 days are too few", 199, false, nullptr},
      {"exactly 200 are enough", 200, true, "512880.SS 1d 200 open close fq=dypre include=False"},
      {"1500 days ask for 720 bars", 1500, true, "512880.SS 1d 720 open close fq=dypre include=False"},
  };
  // g() outlives each case, so plant has to clear the plan list and both record sets before the
  // next host is used.
  for (const auto& c : cases) {
    ScriptedHost host;
    start_morning(host);
    plant({{"512880.SS", "证券ETF"}});
    // 1500 bars of which the host serves the last `count`; the oldest bar is
    // the lowest of all, the last bar the lowest of the last 1499
    std::vector<double> closes(1500, 2.0);
    // This bar would push the last close off the lowest place if it were ever served. Neither 200
    // nor 720 bars reach back to it, so a wrong request size shows up in the percentile too.
    closes[0] = 0.5;
    closes.back() = 1.0;
    script_code(host, "512880.SS", flat_daily(closes), c.tradingDays);
    run(host);
    EXPECT_EQ(has_statistics("512880.SS"), c.statistics) << c.name;
    const Record& user = g().paramObj.at("512880.SS");
    if (!c.statistics) {
      const std::string listed = host.listed_dates.at("512880.SS");
      EXPECT_EQ(host.log_texts(),
                (Lines{kOpening, "512880.SS 上市日期" + listed + "，历史记录太少，不进行自动参数调整！\n"}))
          << c.name;
      // The skip is decided from the trading-day count alone, so no daily request may have been
      // made.
      EXPECT_TRUE(host.history_calls.empty()) << c.name;
      // The integer 50 comes with the loaded plan. A computed percentile is fractional, so the
      // kind check also shows that nothing was written here.
      EXPECT_TRUE(Same(Value(50), user.at("curPer"))) << c.name;
      continue;
    }
    EXPECT_EQ(host.history_calls, (Lines{c.request})) << c.name;
    // the single lowest of the sample: 2 × 50 / n
    const std::string per = c.tradingDays == 200 ? "0.5" : "0.14";
    EXPECT_EQ(host.log_texts(), (Lines{kOpening, "512880.SS 当前百分位：" + per + "%", kSeparator})) << c.name;
  }
}

// Rising closes make every mean different, so a value stored under the wrong field or taken over
// the wrong length cannot pass unnoticed.
TEST(DayStatistics, RunTimeFieldsInOrderWithTheirKinds) {
  ScriptedHost host;
  start_morning(host);
  plant({{"512880.SS", "证券ETF"}});
  std::vector<double> closes = rising(300);
  script_code(host, "512880.SS", flat_daily(closes), 300);
  run(host);
  const Record& user = g().paramObj.at("512880.SS");
  Lines keys = user.keys();
  // curPer keeps its place from the load; the new fields follow in order
  const Lines tail(keys.end() - 6, keys.end());
  EXPECT_EQ(tail, (Lines{"ma5", "bottomUpStartMA", "bottomUpEndMA", "maxDrawdownRate14", "lowLevelHorStartValue",
                         "lowLevelHorEndValue"}));
  // Mean of the last five closes, 296 to 300. The computed means are fractional, while the neutral
  // bottom-fishing values below are the integer 1.
  EXPECT_TRUE(Same(Value(298.0), user.at("ma5")));
  // The default system record has bottom-fishing off, so the three fields are still written, but
  // with the neutral 1 in place of a mean or a drawdown.
  EXPECT_TRUE(Same(Value(1), user.at("bottomUpStartMA")));
  EXPECT_TRUE(Same(Value(1), user.at("bottomUpEndMA")));
  EXPECT_TRUE(Same(Value(1), user.at("maxDrawdownRate14")));
  EXPECT_TRUE(Same(Value(100.0), user.at("curPer")));
  EXPECT_TRUE(Same(Value(298.0), user.at("lowLevelHorStartValue")));  // MA5
  // Mean of the last ten closes: (291 + 300) / 2 = 295.5.
  EXPECT_TRUE(Same(Value(295.5), user.at("lowLevelHorEndValue")));    // MA10
  EXPECT_EQ(host.log_texts(), (Lines{kOpening, "512880.SS 当前百分位：100.0%", kSeparator}));
}

TEST(DayStatistics, BottomFishingMeansAndDrawdownOnlyWhenSwitchedOn) {
  // 200 closes: flat 10.0, then the last seven fall to 9.3
  std::vector<double> closes(200, 10.0);
  // They sum to 67.2. The low of 9.3 lies in the middle, so the drawdown has to be found inside
  // the window and cannot be read off the last close.
  const double lastSeven[] = {9.6, 9.5, 9.3, 9.4, 9.8, 9.9, 9.7};
  std::copy(std::begin(lastSeven), std::end(lastSeven), closes.end() - 7);
  {
    ScriptedHost host;
    start_morning(host);
    plant({{"512880.SS", "证券ETF"}});
    Record& system = g().otherParamObj.at("512880.SS");
    system.set("bottomUpFlag", "是");
    system.set("bottomUpStart", "MA1");
    system.set("bottomUpEnd", "MA200");
    script_code(host, "512880.SS", flat_daily(closes), 200);
    run(host);
    const Record& user = g().paramObj.at("512880.SS");
    // MA1 is a mean over one close, so it equals the last one.
    EXPECT_TRUE(Same(Value(9.7), user.at("bottomUpStartMA")));
    // MA200 is clamped to the mean of 120 closes: (113 × 10.0 + 67.2) / 120
    EXPECT_TRUE(Same(Value(9.977), user.at("bottomUpEndMA")));
    // The deepest fall runs from the flat 10.0 to 9.3: -0.7 / 10.0 = -0.07. The later recovery to
    // 9.9 does not shrink it.
    EXPECT_TRUE(Same(Value(-0.07), user.at("maxDrawdownRate14")));
    EXPECT_EQ(system.at("bottomUpEnd").text(), "MA200");  // the setting itself stays
    // The clamping message comes first, as the length is settled before the means are taken. For
    // the percentile, four closes lie below 9.7 and it is itself the fifth: 5 / 200 = 2.5%.
    EXPECT_EQ(host.log_texts(), (Lines{kOpening, "MA值的配置不能大于120，已自动修改为 120 ",
                                       "512880.SS 抄底均值：MA1=9.7，MA200=9.977", "512880.SS 当前百分位：2.5%",
                                       kSeparator}));
  }
  {
    // switched off: the settings are not read, so even unreadable ones pass
    ScriptedHost host;
    start_morning(host);
    plant({{"512880.SS", "证券ETF"}});
    Record& system = g().otherParamObj.at("512880.SS");
    // With the flag on, a setting without a digit ends the pass, as
    // AFailingMaSettingEndsThePassAndKeepsWhatWasSetBeforeIt shows.
    system.set("bottomUpStart", "MA");
    system.set("bottomUpEnd", 7);
    script_code(host, "512880.SS", flat_daily(closes), 200);
    run(host);
    const Record& user = g().paramObj.at("512880.SS");
    for (const char* f : {"bottomUpStartMA", "bottomUpEndMA", "maxDrawdownRate14"})
      EXPECT_TRUE(Same(Value(1), user.at(f))) << f;
    // This is the last run-time field written, so finding it means the code went through all of
    // its steps.
    EXPECT_TRUE(user.find("lowLevelHorEndValue") != nullptr);
    EXPECT_EQ(host.log_texts(), (Lines{kOpening, "512880.SS 当前百分位：2.5%", kSeparator}));
  }
}

// Ranking needs every code's average move, so the work is split: a first pass gathers bars for all
// plans, and only then does a second pass write fields and calibrate plan by plan.
TEST(DayStatistics, RankingIsStableAndCountsEveryPlannedCode) {
  // A, B, C with avgRate 1.2, 0.8, 1.2: B, A, C. Every plan has automatic
  // parameters, so the calibration's ranking line shows each place.
  ScriptedHost host;
  start_morning(host);
  plant({{"A.SS", "甲"}, {"B.SS", "乙"}, {"C.SS", "丙"}, {"D.SS", "丁"}, {"E.SS", "戊"}});
  // Without this flag a plan is not calibrated and logs no ranking line, which would leave its
  // place invisible.
  for (const auto& code : g().security) g().paramObj.at(code).set("isAutoParam", "是");
  script_code(host, "A.SS", daily_with_move(250, 1.012, 1.0));
  script_code(host, "B.SS", daily_with_move(250, 1.008, 1.0));
  list_with_trading_days(host, "C.SS", 199);  // skipped: too few days
  script_code(host, "D.SS", daily_with_move(250, 1.012, 1.0));
  // 400 days pass the length check, so this code is dropped only when its daily request brings
  // nothing back.
  list_with_trading_days(host, "E.SS", 400);  // skipped: no daily bars
  run(host);
  Lines ranking;
  for (const auto& line : host.log_texts())
    if (line.find(" 性格综合排序：") != std::string::npos) ranking.push_back(line);
  // Places start at 0. A.SS and D.SS tie at 1.2 and keep their plan order, hence 1 and 2. The
  // total stays 5 although two codes were skipped, and the lines appear in plan order, not in
  // ranking order.
  EXPECT_EQ(ranking, (Lines{"A.SS 性格综合排序：1/5，排序越靠前、越温和。", "B.SS 性格综合排序：0/5，排序越靠前、越温和。",
                            "D.SS 性格综合排序：2/5，排序越靠前、越温和。"}));
  EXPECT_FALSE(has_statistics("C.SS"));
  EXPECT_FALSE(has_statistics("E.SS"));
  // every first-pass message comes before the second pass
  Lines log = host.log_texts();
  auto firstSecond = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.find("当前百分位") != std::string::npos; });
  auto noHistory = std::find(log.begin(), log.end(), "E.SS 没有历史价格，不进行自动参数调整！");
  ASSERT_NE(noHistory, log.end());
  // E.SS is the last plan and A.SS the first, so this order can only hold if the first pass has
  // ended for all codes before any percentile is logged.
  EXPECT_LT(noHistory, firstSecond);
  // One for each of A.SS, B.SS and D.SS; skipped codes get no separator.
  EXPECT_EQ(std::count(log.begin(), log.end(), kSeparator), 3);
}

// Pins the order within one code: percentile first, then the calibration, then the low-level
// means, which must use the lengths that the calibration has just chosen.
TEST(DayStatistics, OnePlanWithAutomaticParametersLogsItsWholeMorning) {
  ScriptedHost host;
  start_morning(host);
  plant({{"512880.SS", "证券ETF"}});
  g().paramObj.at("512880.SS").set("isAutoParam", "是");
  std::vector<double> closes(720, 1.0);
  closes.back() = 1.5;
  script_code(host, "512880.SS", flat_daily(closes));
  run(host);
  const std::string who = "证券ETF512880.SS";
  EXPECT_EQ(host.log_texts(), (Lines{kOpening, "512880.SS 当前百分位：100.0%", who + " 全自动参数修改开始...",
                                     "512880.SS 性格综合排序：0/1，排序越靠前、越温和。",
                                     who + " 自动设置网格粒度，涨幅为：2.0%，跌幅为：2.0%",
                                     "自动调整低位横盘判断（lowLevelHorStart > lowLevelHorEnd）：MA5 > MA120",
                                     who + " 低位少卖sellOnlyOneAtLoss设置为：否", who + " 最少持仓比例设置为：0%",
                                     who + " 打开抄底开关，但一天只允许一只抄底", kSeparator}))
      << joined(host.log_texts());
  const Record& user = g().paramObj.at("512880.SS");
  // (4 × 1.0 + 1.5) / 5 = 1.1.
  EXPECT_TRUE(Same(Value(1.1), user.at("lowLevelHorStartValue")));
  EXPECT_TRUE(Same(Value(1.004), user.at("lowLevelHorEndValue")));  // 120.5 / 120, calibrated length
  // The calibration rewrites the system record itself, replacing the default MA10 by MA120. With
  // the old length the value above would have been 10.5 / 10 = 1.05.
  EXPECT_EQ(g().otherParamObj.at("512880.SS").at("lowLevelHorEnd").text(), "MA120");
  EXPECT_EQ(g().otherParamObj.at("512880.SS").at("bottomUpFlag").text(), "是");
  // switched on today: the bottom-fishing fields stay neutral until tomorrow
  EXPECT_TRUE(Same(Value(1), user.at("maxDrawdownRate14")));
}

TEST(DayStatistics, ValuesThatAreNotFiniteLeaveOnlyThatCodeWithoutStatistics) {
  // Each case spoils the table of X.SS; Y.SS, a plan with automatic
  // parameters and a clean table, shows that X still counts in allCodeCnt.
  auto spoiled = [](std::size_t at, double open, double close) {
    std::vector<double> opens(300, 1.0), closes(300, 1.0);
    opens[at] = open;
    closes[at] = close;
    return daily_table(opens, closes);
  };
  struct Case {
    const char* name;
    host::Table table;
    const char* bottomUpFlag;
    bool abnormal;
  } cases[] = {
      {"an open of 0 among the last five", spoiled(297, 0.0, 1.0), "否", true},
      {"an open of 0 and a close of 0 among the last five", spoiled(299, 0.0, 0.0), "否", true},
      {"a NaN open among the last five", spoiled(296, kNaN, 1.0), "否", true},
      {"a NaN close in the percentile sample", spoiled(10, 1.0, kNaN), "否", true},
      {"an infinite close in the percentile sample", spoiled(150, 1.0, kInf), "否", true},
      {"an empty daily table", daily_table({}, {}), "否", true},
      {"an open of 0 long ago changes nothing", spoiled(3, 0.0, 1.0), "否", false},
      {"a NaN open long ago changes nothing", spoiled(200, kNaN, 1.0), "否", false},
      {"closes of 0 in the drawdown window with bottom-fishing on",
       daily_table(std::vector<double>(300, 1.0), std::vector<double>(300, 0.0)), "是", true},
      {"closes of 0 with bottom-fishing off: no drawdown is taken",
       daily_table(std::vector<double>(300, 1.0), std::vector<double>(300, 0.0)), "否", false},
  };
  for (auto& c : cases) {
    ScriptedHost host;
    start_morning(host);
    plant({{"X.SS", "甲"}, {"Y.SS", "乙"}});
    g().otherParamObj.at("X.SS").set("bottomUpFlag", c.bottomUpFlag);
    g().paramObj.at("Y.SS").set("isAutoParam", "是");
    script_code(host, "X.SS", c.table, 300);
    script_code(host, "Y.SS", daily_with_move(300, 1.05, 1.0), 300);
    // Bad prices are confined to their own code, unlike unreadable settings, which end the whole
    // pass.
    EXPECT_NO_THROW(run(host)) << c.name;
    Lines log = host.log_texts();
    const bool logged = std::find(log.begin(), log.end(), "X.SS" + kAbnormal) != log.end();
    EXPECT_EQ(logged, c.abnormal) << c.name << "\n" << joined(log);
    // No field at all may be written for an abnormal code, not even ma5. This includes the
    // drawdown case, so the values have to be checked before the first one is stored.
    EXPECT_EQ(has_statistics("X.SS"), !c.abnormal) << c.name;
    if (c.abnormal) {
      EXPECT_TRUE(Same(Value(50), g().paramObj.at("X.SS").at("curPer"))) << c.name;
      // With the NaN close at index 10, X.SS still has a finite move of 0 and would rank ahead of
      // Y.SS with its 5%. Place 0 shows that X.SS left the ranking, and the total of 2 that it is
      // still counted.
      EXPECT_NE(std::find(log.begin(), log.end(), "Y.SS 性格综合排序：0/2，排序越靠前、越温和。"), log.end()) << c.name;
    }
    EXPECT_TRUE(has_statistics("Y.SS")) << c.name;
  }
}

// The fields present after a failure reveal the order of the second pass: ma5, the neutral
// bottom-fishing values, the bottom-fishing settings, the percentile, and last the low-level
// settings. Nothing is rolled back when an error leaves the pass.
TEST(DayStatistics, AFailingMaSettingEndsThePassAndKeepsWhatWasSetBeforeIt) {
  struct Case {
    const char* name;
    const char* field;
    Value setting;
    bool bottomUp;
    Lines present, absent;
  } cases[] = {
      {"bottomUpEnd without a digit", "bottomUpEnd", Value("MA"), true,
       {"ma5", "bottomUpStartMA", "bottomUpEndMA", "maxDrawdownRate14"},
       {"lowLevelHorStartValue", "lowLevelHorEndValue"}},
      {"lowLevelHorEnd without a digit", "lowLevelHorEnd", Value("均线"), false,
       {"ma5", "bottomUpStartMA", "maxDrawdownRate14"},
       {"lowLevelHorStartValue", "lowLevelHorEndValue"}},
      {"lowLevelHorStart that is no text", "lowLevelHorStart", Value(5), false, {"ma5"},
       {"lowLevelHorStartValue", "lowLevelHorEndValue"}},
  };
  for (const auto& c : cases) {
    ScriptedHost host;
    start_morning(host);
    plant({{"A.SS", "甲"}, {"B.SS", "乙"}});
    Record& system = g().otherParamObj.at("A.SS");
    if (c.bottomUp) system.set("bottomUpFlag", "是");
    system.set(c.field, c.setting);
    script_code(host, "A.SS", flat_daily(rising(250)));
    script_code(host, "B.SS", flat_daily(rising(250)));
    EXPECT_THROW(run(host), Error) << c.name;
    const Record& a = g().paramObj.at("A.SS");
    for (const auto& f : c.present) EXPECT_NE(a.find(f), nullptr) << c.name << ": " << f;
    for (const auto& f : c.absent) EXPECT_EQ(a.find(f), nullptr) << c.name << ": " << f;
    // Holds even with bottom-fishing on, where MA1 would give 250.0. The start mean is not stored
    // when the end setting fails, so the neutral value stays.
    EXPECT_TRUE(Same(Value(1), a.at("bottomUpStartMA"))) << c.name;
    // curPer is set only when the failure comes after the percentile
    EXPECT_TRUE(Same(c.bottomUp ? Value(50) : Value(100.0), a.at("curPer"))) << c.name;
    // B.SS comes after A.SS in the plan order, so its second pass never starts even though its
    // data is good.
    EXPECT_FALSE(has_statistics("B.SS")) << c.name;
    Lines log = host.log_texts();
    EXPECT_EQ(std::count(log.begin(), log.end(), kSeparator), 0) << c.name;
  }
}

// A.SS has good bars in each case, yet ends up without fields, since nothing is written until the
// first pass has gone through every code.
TEST(DayStatistics, AFailingFirstPassLeavesEveryCodeWithoutStatistics) {
  struct Case {
    const char* name;
    const char* failing;
  } cases[] = {
      {"no listing date for the second code", nullptr},
      {"the daily request fails", "get_history"},
      {"the trading days fail", "get_trade_days"},
  };
  for (const auto& c : cases) {
    ScriptedHost host;
    start_morning(host);
    plant({{"A.SS", "甲"}, {"B.SS", "乙"}});
    script_code(host, "A.SS", flat_daily(rising(250)));
    // In the first case B.SS is not scripted at all, so it has no listing date and the lookup
    // itself fails.
    if (c.failing != nullptr) {
      script_code(host, "B.SS", flat_daily(rising(250)));
      host.fail_operation = c.failing;
      host.fail_skip_calls = 1;  // the second code's request fails
    }
    EXPECT_THROW(run(host), Error) << c.name;
    EXPECT_FALSE(has_statistics("A.SS")) << c.name;
    EXPECT_FALSE(has_statistics("B.SS")) << c.name;
    // A.SS logs nothing here either; its percentile line belongs to the second pass.
    EXPECT_EQ(host.log_texts(), (Lines{kOpening})) << c.name;
  }
}

TEST(DayStatistics, NoPlansLogOnlyTheOpeningLine) {
  ScriptedHost host;
  start_morning(host);
  // An empty plan list must get through the ranking and the second pass without an error, and
  // without a separator.
  plant({});
  run(host);
  EXPECT_EQ(host.log_texts(), (Lines{kOpening}));
}

}  // namespace
}  // namespace velmora
