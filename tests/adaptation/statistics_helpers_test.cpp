// The small computations of the day's statistics: MA settings, the 14-day
// drawdown, the price percentile, moving means, the recent daily move and the
// volatility ranking.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "adaptation/daily_fixture.hpp"
#include "adaptation/statistics_helpers.hpp"
#include "core/error.hpp"
#include "core/number.hpp"

namespace velmora {
namespace {

using testing::Lines;
using testing::Same;
using testing::ScriptedHost;

// The log comparison takes these texts whole, so the trailing space in each counts; trimming it
// here makes every clamped case fail.
const std::string kBelowOne = "MA值的配置不能小于1，已自动修改为 1 ";
const std::string kAboveMax = "MA值的配置不能大于120，已自动修改为 120 ";

TEST(MaSettingDays, DigitsReadTogetherAndClampedWithTheirMessage) {
  ScriptedHost host;
  host.bind();
  // Each row holds the setting text, the days it must give and the exact log lines. An unclamped
  // setting must log nothing, so its list is empty. The mixed row splits its literal after \x91
  // because a hex escape takes every hex digit that follows, and the ASCII 5 would be swallowed
  // into it.
  struct Case {
    const char* name;
    std::string text;
    std::int64_t days;
    Lines log;
  } cases[] = {
      {"plain", "MA10", 10, {}},
      {"leading zero", "MA05", 5, {}},
      {"digits anywhere are read together", "M1A2", 12, {}},
      {"one", "MA1", 1, {}},
      {"zero clamps up", "MA0", 1, {kBelowOne}},
      {"many zeros clamp up", "MA0000", 1, {kBelowOne}},
      {"exactly 120", "MA120", 120, {}},
      {"121 clamps down", "MA121", 120, {kAboveMax}},
      {"250 clamps down", "MA250", 120, {kAboveMax}},
      {"full-width digits", "MA\xEF\xBC\x91\xEF\xBC\x92", 12, {}},
      {"full-width mixed with ASCII", "MA\xEF\xBC\x91" "5", 15, {}},
      {"long leading zeros", "MA" + std::string(40, '0') + "7", 7, {}},
      {"20 digits saturate at 120", "MA99999999999999999999", 120, {kAboveMax}},
      {"a thousand digits saturate at 120", "MA" + std::string(1000, '9'), 120, {kAboveMax}},
      {"a digit after saturation keeps 120", "MA1000000000000000000000000001", 120, {kAboveMax}},
  };
  for (const auto& c : cases) {
    // The host is shared by all rows, so the log is emptied first; otherwise one row's clamp
    // message would count against the next.
    host.clear_log();
    // No row expects -1, so a call that throws also shows up as a wrong number of days.
    std::int64_t days = -1;
    EXPECT_NO_THROW(days = getStringInter(Value(c.text))) << c.name;
    EXPECT_EQ(days, c.days) << c.name << ": " << c.text;
    EXPECT_EQ(host.log_texts(), c.log) << c.name << ": " << c.text;
  }
}

TEST(MaSettingDays, ATextWithoutDigitOrAValueThatIsNoTextFails) {
  ScriptedHost host;
  host.bind();
  for (const Value& v : {Value("MA"), Value(""), Value("均线"), Value(5), Value(5.0), Value()}) {
    EXPECT_THROW(getStringInter(v), Error) << repr_text(v);
  }
  // All six failures above leave the log empty: a setting that cannot be read is reported by the
  // error alone, with no clamp message.
  EXPECT_TRUE(host.log_texts().empty());
}

TEST(MaxDrawdown, OnlyTheLastFourteenPricesCount) {
  const std::vector<double> firstSeven{9.0, 9.5, 10.0, 9.8, 9.7, 9.9, 9.6};
  const std::vector<double> lowLastSeven{9.6, 9.5, 9.3, 9.4, 9.8, 9.9, 9.7};
  const std::vector<double> highLastSeven{11.5, 11.2, 11.0, 11.3, 11.4, 11.6, 11.1};
  // The first vector is taken by value and extended as a copy, so firstSeven can serve as the
  // start of both price series.
  auto concat = [](std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The result is the low of the later seven against the high of the earlier seven. Here that is
  // (9.3 - 10.0) / 10.0 = -0.07. In the rising series it is (11.0 - 10.0) / 10.0 = 0.1, so a
  // positive result is valid and is not cut to zero.
  std::vector<double> fourteenDown = concat(firstSeven, lowLastSeven);
  std::vector<double> fourteenUp = concat(firstSeven, highLastSeven);
  // six older prices with a far higher peak and a far lower trough change nothing
  std::vector<double> twentyDown = concat({50.0, 1.0, 40.0, 2.0, 30.0, 3.0}, fourteenDown);
  // Only the oldest price, 9.0, is dropped. The high of 10.0 and the low of 9.3 are still present,
  // so the 0 expected for this series can come only from its length being one short of fourteen.
  std::vector<double> thirteen(fourteenDown.begin() + 1, fourteenDown.end());
  struct Case {
    const char* name;
    std::vector<double> prices;
    Value expected;
  } cases[] = {
      {"13 prices give the integer 0", thirteen, Value(0)},
      {"no prices give the integer 0", {}, Value(0)},
      {"14 prices: 10.0 down to 9.3", fourteenDown, Value(-0.07)},
      {"14 prices: all of the last seven above the high", fourteenUp, Value(0.1)},
      {"20 prices: the six oldest do not count", twentyDown, Value(-0.07)},
      {"flat prices", std::vector<double>(14, 2.0), Value(0.0)},
  };
  for (const auto& c : cases) EXPECT_TRUE(Same(c.expected, max_drawdown(c.prices))) << c.name;
}

TEST(MaxDrawdown, AZeroHighIsAnErrorAndItsRawRatioIsNotFinite) {
  // With every price 0 the ratio is 0 / 0, which is NaN. The raw function hands that back, while
  // max_drawdown turns it into an error.
  std::vector<double> prices(14, 0.0);
  EXPECT_THROW(max_drawdown(prices), Error);
  EXPECT_FALSE(std::isfinite(raw_drawdown(prices)));
  // Index 10 lies in the later seven, so the high stays 0 and only the low changes. The ratio
  // becomes -1 / 0, an infinity instead of a NaN.
  prices[10] = -1.0;
  EXPECT_FALSE(std::isfinite(raw_drawdown(prices)));
}

// A sample of `below` closes of 1.0, `equal` closes of 2.0 and `above` closes
// of 3.0, its last close 2.0 (the score); `equal` >= 1.
std::vector<double> sample_of(int below, int equal, int above) {
  std::vector<double> s;
  s.insert(s.end(), static_cast<std::size_t>(below), 1.0);
  s.insert(s.end(), static_cast<std::size_t>(above), 3.0);
  // The 2.0 block goes in last because the percentile test reads the score with back(). The sample
  // is therefore not sorted, and the counting must not depend on its order.
  s.insert(s.end(), static_cast<std::size_t>(equal), 2.0);
  return s;
}

TEST(PricePercentile, RowsRoundedToTwoDecimalsInTheFormulasOrder) {
  // With L closes below the score and R closes at or below it, the percentile is (L + R + 1) × 50
  // / n. For 99 below, 1 equal and 100 above, that is (99 + 100 + 1) × 50 / 200 = 50.0. For 33
  // below and 2 equal out of 240, it is (33 + 35 + 1) × 50 / 240 = 14.375, which rounds to 14.38.
  struct Case {
    const char* name;
    std::vector<double> sample;
    double expected;
    const char* text;
  } cases[] = {
      {"720: the single highest", sample_of(719, 1, 0), 100.0, "100.0"},
      {"720: the single lowest", sample_of(0, 1, 719), 0.14, "0.14"},
      {"720: all equal", sample_of(0, 720, 0), 50.07, "50.07"},
      {"200: 99 below, 100 above", sample_of(99, 1, 100), 50.0, "50.0"},
      {"200: the lowest of two equal lowest", sample_of(0, 2, 198), 0.75, "0.75"},
      // exact decimal ties, which go to the even neighbour
      {"400: 0.375 is a tie", sample_of(0, 2, 398), 0.38, "0.38"},
      {"400: 0.625 is a tie", sample_of(1, 2, 397), 0.62, "0.62"},
      {"720: 0.625 is a tie", sample_of(3, 2, 715), 0.62, "0.62"},
      // (L + R + 1) × 50 / n is exactly on the tie; (L + R + 1) / n × 50 would
      // fall just beside it and round the other way (14.37, 30.63)
      {"240: 14.375 in this order", sample_of(33, 2, 205), 14.38, "14.38"},
      {"240: 30.625 in this order", sample_of(72, 2, 166), 30.62, "30.62"},
  };
  for (const auto& c : cases) {
    const double score = c.sample.back();
    const Value curPer(round_double(price_percentile(c.sample, score), 2));
    EXPECT_TRUE(Same(Value(c.expected), curPer)) << c.name << " (n=" << c.sample.size() << ")";
    EXPECT_EQ(number_text(curPer), c.text) << c.name;
  }
  // An empty sample would make the divisor n zero, so it has to fail and not yield a percentile.
  EXPECT_THROW(price_percentile(std::vector<double>{}, 1.0), Error);
}

TEST(MovingMean, OfTheLastClosesOrOfAllWhenFewer) {
  // For k = 5 the first close is left out: (2 + 3 + 4 + 5 + 6) / 5 = 4.0. For k = 120 only six
  // closes exist, so the divisor must be 6 and not k, giving 21 / 6 = 3.5.
  const std::vector<double> closes{1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  struct Case {
    std::int64_t k;
    Value expected;
  } cases[] = {{1, Value(6.0)}, {2, Value(5.5)}, {5, Value(4.0)}, {6, Value(3.5)}, {120, Value(3.5)}};
  for (const auto& c : cases) EXPECT_TRUE(Same(c.expected, rounded_mean_of_last(closes, c.k))) << "k=" << c.k;
  // rounding to 3 decimals of the double mean: (1.0 + 1.0 + 1.0005) / 3 = 1.00016...
  EXPECT_TRUE(Same(Value(1.0), rounded_mean_of_last(std::vector<double>{1.0, 1.0, 1.0005}, 3)));
  EXPECT_THROW(mean_of_last(std::vector<double>{}, 5), Error);
}

TEST(DailyMove, MeanOfTheLastFiveAbsoluteOpenToCloseMoves) {
  // older bars move a lot and do not count
  const std::vector<double> opens{1.0, 1.0, 2.0, 2.0, 2.0, 2.0, 2.0};
  // The last five moves go up and down in equal amounts. Without the absolute value they would
  // cancel to 0 instead of averaging 1.2.
  const std::vector<double> closes{5.0, 0.1, 2.02, 1.98, 2.04, 1.96, 2.0};
  // 1, 1, 2, 2, 0 percent -> 1.2 (the double sum, not rounded here)
  EXPECT_EQ(round_double(mean_daily_move_of_last_five(opens, closes), 2), 1.2);
  // fewer than five bars: the mean of all
  EXPECT_EQ(round_double(mean_daily_move_of_last_five(std::vector<double>{2.0, 2.0}, std::vector<double>{2.04, 2.0}), 2),
            1.0);
  // an open of 0 among the last five is not finite
  EXPECT_FALSE(std::isfinite(
      mean_daily_move_of_last_five(std::vector<double>{2.0, 0.0}, std::vector<double>{2.0, 2.0})));
}

TEST(VolatilityRanking, StableSortAndPlacesInIt) {
  // A and C share one rate, B and D another, so the expected order also proves that equal rates
  // keep the order they came in.
  VolatilityRanking ranking{{"A", 1.2}, {"B", 0.8}, {"C", 1.2}, {"D", 0.8}, {"E", 0.5}};
  sort_by_volatility(ranking);
  VolatilityRanking expected{{"E", 0.5}, {"B", 0.8}, {"D", 0.8}, {"A", 1.2}, {"C", 1.2}};
  EXPECT_EQ(ranking, expected);

  struct Case {
    const char* code;
    Value index;
    Value rate;
  } cases[] = {{"E", Value(0), Value(0.5)},
               {"B", Value(1), Value(0.8)},
               {"D", Value(2), Value(0.8)},
               {"C", Value(4), Value(1.2)},
               {"X", Value(-1), Value(0)}};
  for (const auto& c : cases) {
    Record r = get_sorted_index(c.code, ranking);
    // A wrong size stops the test here, before the fields are read by name.
    ASSERT_EQ(r.size(), 2u) << c.code;
    EXPECT_EQ(r.keys(), (std::vector<std::string>{"sortedIndex", "avgRate"})) << c.code;
    EXPECT_TRUE(Same(c.index, r.at("sortedIndex"))) << c.code;
    EXPECT_TRUE(Same(c.rate, r.at("avgRate"))) << c.code;
  }
  // NaN has no place in an ordering and would break what a standard sort requires of its
  // comparison. The error must come before anything moves: a sorted list would begin with C, at
  // 0.5.
  VolatilityRanking withNaN{{"A", 1.0}, {"B", std::numeric_limits<double>::quiet_NaN()}, {"C", 0.5}};
  EXPECT_THROW(sort_by_volatility(withNaN), Error);
  EXPECT_EQ(withNaN[0].first, "A");  // left as it was

  // An empty ranking answers like an unknown code, with place -1 and rate 0, and is not an error.
  Record none = get_sorted_index("A", {});
  EXPECT_TRUE(Same(Value(-1), none.at("sortedIndex")));
  EXPECT_TRUE(Same(Value(0), none.at("avgRate")));
}

}  // namespace
}  // namespace velmora
