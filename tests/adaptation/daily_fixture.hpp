// Small daily-bar fixtures for the pre-open adaptation tests: planted plans,
// a calendar ending on the scripted host's date, listing dates a given number
// of trading days back, and daily tables of opens and closes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/number.hpp"
#include "core/value.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/records.hpp"
#include "state/state.hpp"
#include "support/plan_records.hpp"
#include "support/scripted_host.hpp"

namespace velmora::testing {

using Lines = std::vector<std::string>;

// The scripted host's date ("2024-03-05 09:31:00").
inline const std::string kToday = "2024-03-05";

inline std::string date_text(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// A calendar of `days` consecutive trading days ending on kToday.
inline std::vector<std::string> calendar_ending_today(int days) {
  using namespace std::chrono;
  const sys_days today = sys_days(year{2024} / March / 5);
  std::vector<std::string> out;
  for (int k = days - 1; k >= 0; --k) out.push_back(date_text(today - std::chrono::days(k)));
  return out;
}

// A started strategy on `host` with a calendar of 2000 trading days and the
// log cleared.
inline void start_morning(ScriptedHost& host) {
  host.calendar = calendar_ending_today(2000);
  host.bind();
  initialize(host.context);
  host.clear_log();
}

struct Planned {
  std::string code;
  std::string name;
};

// Replaces the day's plans by these, in this order: loaded user plans and
// default system records.
inline void plant(const std::vector<Planned>& plans) {
  State& s = g();
  s.security.clear();
  s.paramObj.clear();
  s.otherParamObj.clear();
  for (const auto& p : plans) {
    s.security.push_back(p.code);
    s.paramObj.set(p.code, loaded_plan(p.name, 1.05));
    s.otherParamObj.set(p.code, default_system_record(p.code));
  }
}

// Lists `code` so that get_trade_days counts `tradingDays` days up to today.
inline void list_with_trading_days(ScriptedHost& host, const std::string& code, int tradingDays) {
  host.listed_dates[code] = host.calendar[host.calendar.size() - static_cast<std::size_t>(tradingDays)];
}

// A daily table of these opens and closes, oldest first.
inline host::Table daily_table(const std::vector<double>& opens, const std::vector<double>& closes) {
  host::Table t;
  t.columns = {"open", "close"};
  t.values = {opens, closes};
  for (std::size_t r = 0; r < closes.size(); ++r) t.index.emplace_back("bar-" + std::to_string(r));
  return t;
}

// Daily bars whose open equals the close: a daily move of 0.
inline host::Table flat_daily(const std::vector<double>& closes) { return daily_table(closes, closes); }

// Daily bars of constant close `close`, the last five opening at `lastOpen`
// (all others open at the close): avgRate |close − lastOpen| / lastOpen × 100.
inline host::Table daily_with_move(std::size_t bars, double close, double lastOpen) {
  std::vector<double> opens(bars, close), closes(bars, close);
  for (std::size_t k = bars >= 5 ? bars - 5 : 0; k < bars; ++k) opens[k] = lastOpen;
  return daily_table(opens, closes);
}

// Lists the code with enough history and scripts its daily table.
inline void script_code(ScriptedHost& host, const std::string& code, host::Table table, int tradingDays = 720) {
  list_with_trading_days(host, code, tradingDays);
  host.history[{code, "1d"}] = std::move(table);
}

inline std::string show(const Value& v) { return repr_text(v) + " (" + std::string(v.kind_name()) + ")"; }

// Same kind and same value: 1000.0 is not 1000.
inline ::testing::AssertionResult Same(const Value& expected, const Value& actual) {
  if (expected.identical(actual)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << show(expected) << ", got " << show(actual);
}

inline std::string joined(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) out += "[" + l + "]\n";
  return out;
}

}  // namespace velmora::testing
