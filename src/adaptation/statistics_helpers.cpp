/*
 * Computes the figures of the day's statistics from price series, a ranking of codes and MA texts.
 * Price windows are counted from the end, so the input must run oldest first. The mean daily move
 * supplies the rate that sort_by_volatility orders, and get_sorted_index then reads a position
 * from the sorted list. Both drawdown functions share one window, so the check beforehand and the
 * stored value look at the same prices.
 */
#include "adaptation/statistics_helpers.hpp"

#include <algorithm>
#include <cmath>

#include "core/error.hpp"
#include "core/number.hpp"
#include "host/binding.hpp"

namespace velmora {

double mean_of_last(std::span<const double> values, std::int64_t k) {
  if (values.empty()) throw Error("mean of no values");
  if (k < 1) throw Error("mean of fewer than one value");
  // The cast relies on the check above, since a negative k would turn into a huge count. Three
  // values with k = 5 give the mean of all three.
  const std::size_t n = std::min<std::size_t>(values.size(), static_cast<std::size_t>(k));
  double sum = 0.0;
  for (std::size_t i = values.size() - n; i < values.size(); ++i) sum += values[i];
  return sum / static_cast<double>(n);
}

Value rounded_mean_of_last(std::span<const double> closes, std::int64_t k) {
  return Value(round_double(mean_of_last(closes, k), 3));
}

double price_percentile(std::span<const double> sample, double score) {
  if (sample.empty()) throw Error("percentile of an empty sample");
  std::int64_t left = 0, right = 0;
  for (double x : sample) {
    // A value equal to the score counts only on the right. For 1, 2, 3, 4 and a score of 3, left
    // is 2 and right is 3, so the result is 6 × 50 / 4 = 75.
    if (x < score) ++left;
    if (x <= score) ++right;
  }
  // (L + R + 1) × 50 / n: the whole numbers are exact, one rounding at the end.
  const double scaled = static_cast<double>(left + right + 1) * 50.0;
  return scaled / static_cast<double>(sample.size());
}

double mean_daily_move_of_last_five(std::span<const double> opens, std::span<const double> closes) {
  if (opens.size() != closes.size() || opens.empty()) throw Error("daily table without matching open and close");
  const std::size_t n = std::min<std::size_t>(opens.size(), 5);
  double sum = 0.0;
  // Taking the magnitude per day stops rises and falls from cancelling: an open of 10 with closes
  // of 11 and 9 gives 10 for both days.
  for (std::size_t i = opens.size() - n; i < opens.size(); ++i) sum += std::fabs((closes[i] - opens[i]) / opens[i]) * 100.0;
  return sum / static_cast<double>(n);
}

void sort_by_volatility(VolatilityRanking& ranking) {
  // A NaN breaks the ordering the sort relies on; refuse it before sorting.
  for (const auto& [code, rate] : ranking)
    if (!std::isfinite(rate)) throw Error("the daily volatility of " + code + " is not a finite number");
  std::stable_sort(ranking.begin(), ranking.end(),
                   [](const DailyVolatility& a, const DailyVolatility& b) { return a.second < b.second; });
}

Record get_sorted_index(const std::string& code, const VolatilityRanking& sortedAryDailyVolat) {
  std::int64_t position = -1;
  double rate = 0.0;
  // After a search without a match, position and rate still hold the last pair, so this flag
  // decides whether they may be used.
  bool matched = false;
  for (const auto& [pairCode, pairRate] : sortedAryDailyVolat) {
    rate = pairRate;
    ++position;
    if (pairCode == code) {
      matched = true;
      break;
    }
  }
  Record out;
  if (matched) {
    out.set("sortedIndex", Value(position));
    out.set("avgRate", Value(rate));
  } else {
    out.set("sortedIndex", Value(static_cast<std::int64_t>(-1)));
    out.set("avgRate", Value(static_cast<std::int64_t>(0)));
  }
  return out;
}

namespace {

struct DrawdownWindow {
  double high_price;
  double low_price;
};

DrawdownWindow window_of(std::span<const double> prices) {
  // Needs at least 14 prices, as the unsigned subtraction would wrap otherwise; both callers test
  // the size first.
  auto last14 = prices.subspan(prices.size() - 14);
  // The high comes from the older seven prices and the low from the newer seven. A high of 10 and
  // a low of 9 give -0.1, while a low of 11 gives a positive 0.1.
  return {*std::max_element(last14.begin(), last14.begin() + 7), *std::min_element(last14.begin() + 7, last14.end())};
}

}  // namespace

double raw_drawdown(std::span<const double> prices) {
  if (prices.size() < 14) return 0.0;
  const DrawdownWindow w = window_of(prices);
  return (w.low_price - w.high_price) / w.high_price;
}

Value max_drawdown(std::span<const double> prices) {
  if (prices.size() < 14) return Value(static_cast<std::int64_t>(0));
  const DrawdownWindow w = window_of(prices);
  // Division on Value throws for a zero high, where the plain doubles in raw_drawdown yield
  // infinity or NaN.
  return round_to((Value(w.low_price) - Value(w.high_price)) / Value(w.high_price), 3);
}

namespace {

// The value of the decimal digit that starts at s[i] and its length in bytes,
// or -1: ASCII 0-9 and the full-width digits U+FF10..U+FF19 (EF BC 90..99).
int digit_at(const std::string& s, std::size_t i, std::size_t& length) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c >= '0' && c <= '9') {
    length = 1;
    return c - '0';
  }
  if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBC) {
    const auto d = static_cast<unsigned char>(s[i + 2]);
    if (d >= 0x90 && d <= 0x99) {
      length = 3;
      return d - 0x90;
    }
  }
  // Stepping one byte is enough for other UTF-8 characters, because their remaining bytes cannot
  // pass for a digit either.
  length = 1;
  return -1;
}

}  // namespace

std::int64_t getStringInter(const Value& s) {
  if (!s.is_text()) throw Error("TypeError: an MA setting must be a text, not " + repr_text(s));
  const std::string& text = s.text();
  // Saturating: once above 120 the number only grows with more digits, so it
  // is held at 121 and clamps like any larger number.
  constexpr std::int64_t kCap = 120;
  std::int64_t number = 0;
  bool any_digit = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const int d = digit_at(text, i, length);
    i += length;
    if (d < 0) continue;
    any_digit = true;
    // Digits join across whatever stands between them: "MA5-10" gives 5, then 51, then 510, which
    // is held at 121.
    number = std::min<std::int64_t>(number * 10 + d, kCap + 1);
  }
  if (!any_digit) throw Error("ValueError: the MA setting " + repr_text(s) + " holds no digit");
  if (number < 1) {
    host::log().info(Value("MA值的配置不能小于1，已自动修改为 1 "));
    number = 1;
  }
  if (number > kCap) {
    host::log().info(Value("MA值的配置不能大于120，已自动修改为 120 "));
    number = kCap;
  }
  return number;
}

}  // namespace velmora
