// The day's statistics: a first pass asks the host for every planned code's
// listing, trading days and daily bars and measures its recent volatility; the
// codes are ranked by it; a second pass gives every ranked code its run-time
// fields and calibrates plans with automatic parameters.
#include "adaptation/day_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "adaptation/calibration.hpp"
#include "adaptation/statistics_helpers.hpp"
#include "core/number.hpp"
#include "host/binding.hpp"
#include "params/records.hpp"
#include "state/state.hpp"

namespace velmora {

namespace {

constexpr std::int64_t kMostTradeDays = 720;
constexpr std::int64_t kLeastTradeDays = 200;
// The longest window any mean takes (an MA setting is clamped to 1..120).
constexpr std::size_t kLongestMean = 120;

void log_info(const std::string& text) { host::log().info(Value(text)); }

// The daily table of one code as the second pass uses it.
struct DailyHistory {
  std::vector<double> closes;  // oldest first, at least one
  std::int64_t trade_days = 0;
};

// The closes of the percentile sample: the last trade_days of the table.
std::span<const double> percentile_sample(const DailyHistory& h) {
  std::span<const double> all(h.closes);
  const auto n = std::min<std::size_t>(all.size(), static_cast<std::size_t>(h.trade_days));
  return all.subspan(all.size() - n);
}

// Whether every value the statistics will take from this table is finite: the
// last five daily moves (their mean, avgRate), the closes of the percentile
// sample, every mean (each sum is bounded by the sum of the magnitudes of the
// last 120 closes) and, when bottom-fishing is on, the drawdown. Values that
// nothing uses (an open of 0 long ago) do not count. A value that is not
// finite must never reach the ranking's sort or a comparison.
bool statistics_are_finite(const DailyHistory& h, const Record* system, double avgRate) {
  if (!std::isfinite(avgRate)) return false;
  for (double c : percentile_sample(h))
    if (!std::isfinite(c)) return false;
  const std::span<const double> all(h.closes);
  double magnitude = 0.0;
  for (double c : all.subspan(all.size() - std::min(all.size(), kLongestMean))) magnitude += std::fabs(c);
  if (!(magnitude < std::numeric_limits<double>::max() / 2)) return false;
  const Value* flag = system != nullptr ? system->find("bottomUpFlag") : nullptr;
  if (flag != nullptr && is_yes(*flag)) {
    const std::size_t n = std::min<std::size_t>(all.size(), 20);
    if (!std::isfinite(raw_drawdown(all.subspan(all.size() - n)))) return false;
  }
  return true;
}

}  // namespace

void updateUpPriceForAutoP(host::Context& context, host::Data&) {
  const std::string strDate = context.blotter.current_dt.str().substr(0, 10);
  log_info("开盘前全自动参数检测及调整...");

  State& s = g();
  VolatilityRanking aryDailyVolat;
  std::map<std::string, DailyHistory> codeDF;

  // First pass: listing, trading days, daily bars and the recent volatility.
  for (const std::string& code : s.security) {
    const Value info = host::get_stock_info(code, {"listed_date"});
    const Value& listed = info.map().at(code).map().at("listed_date");
    const std::string& listedDate = listed.text();
    auto trade_days = static_cast<std::int64_t>(host::get_trade_days(listedDate, strDate).size());
    if (trade_days > kMostTradeDays) trade_days = kMostTradeDays;
    if (trade_days < kLeastTradeDays) {
      log_info(code + " 上市日期" + listedDate + "，历史记录太少，不进行自动参数调整！\n");
      continue;
    }
    const auto table = host::get_history(trade_days, "1d", {"open", "close"}, code, host::HistoryOptions{"dypre", false});
    if (!table) {
      log_info(code + " 没有历史价格，不进行自动参数调整！");
      continue;
    }
    if (table->rows() == 0) {
      log_info(code + " 历史价格数据异常，不进行自动参数调整！");
      continue;
    }
    const std::vector<double>& opens = table->column("open");
    DailyHistory history{table->column("close"), trade_days};
    const double avgRate = round_double(mean_daily_move_of_last_five(opens, history.closes), 2);
    if (!statistics_are_finite(history, s.otherParamObj.find(code), avgRate)) {
      log_info(code + " 历史价格数据异常，不进行自动参数调整！");
      continue;
    }
    aryDailyVolat.emplace_back(code, avgRate);
    codeDF[code] = std::move(history);
  }

  // Ranking, calmest first; equal rates keep the order of the code list.
  VolatilityRanking sortedAryDailyVolat = aryDailyVolat;
  sort_by_volatility(sortedAryDailyVolat);
  const auto allCodeCnt = static_cast<std::int64_t>(s.security.size());

  // Second pass: the run-time fields, then the calibration, then the separator.
  for (const std::string& code : s.security) {
    auto found = codeDF.find(code);
    if (found == codeDF.end()) continue;
    const DailyHistory& history = found->second;
    const std::int64_t codeIndex = get_sorted_index(code, sortedAryDailyVolat).at("sortedIndex").as_int();
    if (codeIndex < 0) continue;
    const std::span<const double> closes(history.closes);
    const double curPrice = closes.back();

    Record& user = s.paramObj.at(code);
    const Record& system = s.otherParamObj.at(code);
    user.set("ma5", rounded_mean_of_last(closes, 5));
    user.set("bottomUpStartMA", Value(static_cast<std::int64_t>(1)));
    user.set("bottomUpEndMA", Value(static_cast<std::int64_t>(1)));
    user.set("maxDrawdownRate14", Value(static_cast<std::int64_t>(1)));
    if (is_yes(system.at("bottomUpFlag"))) {
      const Value& bottomUpStart = system.at("bottomUpStart");
      const Value& bottomUpEnd = system.at("bottomUpEnd");
      const std::int64_t k1 = getStringInter(bottomUpStart);
      const std::int64_t k2 = getStringInter(bottomUpEnd);
      user.set("bottomUpStartMA", rounded_mean_of_last(closes, k1));
      user.set("bottomUpEndMA", rounded_mean_of_last(closes, k2));
      log_info(code + " 抄底均值：" + bottomUpStart.text() + "=" + number_text(user.at("bottomUpStartMA")) + "，" +
               bottomUpEnd.text() + "=" + number_text(user.at("bottomUpEndMA")));
      user.set("maxDrawdownRate14", max_drawdown(closes.subspan(closes.size() - std::min<std::size_t>(closes.size(), 20))));
    }
    user.set("curPer", Value(round_double(price_percentile(percentile_sample(history), curPrice), 2)));
    log_info(code + " 当前百分位：" + number_text(user.at("curPer")) + "%");
    const std::int64_t k3 = getStringInter(system.at("lowLevelHorStart"));
    const std::int64_t k4 = getStringInter(system.at("lowLevelHorEnd"));
    user.set("lowLevelHorStartValue", rounded_mean_of_last(closes, k3));
    user.set("lowLevelHorEndValue", rounded_mean_of_last(closes, k4));

    calibrate_auto_params(context, CalibrationInput{code, codeIndex, allCodeCnt, curPrice, closes});
    log_info("------------------------\n");
  }
}

}  // namespace velmora
