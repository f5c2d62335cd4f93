// The small computations behind the day's statistics: moving means of daily
// closes, the price percentile, the recent daily volatility, the 14-day
// drawdown, a code's place in the volatility ranking and the number of days
// of an MA setting.
//
// All work in double precision, in the order written below; every rounding
// goes through round_to / round_double (core/number.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/value.hpp"

namespace velmora {

// One entry of the volatility ranking: a code and its avgRate (fractional).
using DailyVolatility = std::pair<std::string, double>;
using VolatilityRanking = std::vector<DailyVolatility>;

// The mean of the last k values (all of them when there are fewer than k),
// summed oldest first and divided by their count. Error when `values` is
// empty or k < 1.
double mean_of_last(std::span<const double> values, std::int64_t k);

// The mean of the last k closes rounded to 3 decimals, a fractional value.
Value rounded_mean_of_last(std::span<const double> closes, std::int64_t k);

// The percentile of `score` within `sample`: with L the number of values
// strictly below it and R the number at or below it, (L + R + 1) × 50 / n,
// computed in this order, not yet rounded. Error when the sample is empty.
double price_percentile(std::span<const double> sample, double score);

// The mean of the last five |(close − open) / open| × 100 of a daily table
// (fewer when the table holds fewer bars), not yet rounded. Opens and closes
// must have the same, non-zero length. May be infinite or NaN (an open of 0).
double mean_daily_move_of_last_five(std::span<const double> opens, std::span<const double> closes);

// Sorts the pairs by avgRate from low to high, keeping the order of equal
// rates. Error, before any sorting, when a rate is not finite: the day's
// statistics drop every such code before it ranks.
void sort_by_volatility(VolatilityRanking& ranking);

// A code's place in the ranking: a record of `sortedIndex` (the 0-based
// position, an integer) and `avgRate` (that pair's rate); −1 and the integer
// 0 when the code is not ranked.
Record get_sorted_index(const std::string& code, const VolatilityRanking& sortedAryDailyVolat);

// The drawdown of the last 14 prices: (lowest of the last 7 − highest of the
// 7 before them) / that highest, rounded to 3 decimals; the integer 0 for
// fewer than 14 prices. Error when that highest is 0.
Value max_drawdown(std::span<const double> prices);

// The unrounded drawdown ratio max_drawdown rounds, for a check beforehand;
// 0 for fewer than 14 prices. Infinite or NaN when the highest is 0.
double raw_drawdown(std::span<const double> prices);

// The number of days of an MA setting: every decimal digit of the text (ASCII
// or full-width), in order, read as one number, clamped to 1..120 with a host
// log line at each clamp. A digit string of any length clamps to 120; it never
// overflows. Error for a value that is not a text or a text without a digit.
std::int64_t getStringInter(const Value& s);

}  // namespace velmora
