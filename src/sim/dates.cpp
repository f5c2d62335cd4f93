/*
 * Converts between day counts and fixed-width date or time texts, leaving the calendar arithmetic
 * to the date library. Parsing checks length and separators first, then reads digit groups by
 * position and lets the library decide whether the day exists; formatting overwrites the zeros of
 * a template text. Nothing is shared between calls, and a text that does not parse gives an empty
 * optional, not an exception.
 */
#include "sim/dates.hpp"

#include <date/date.h>

namespace velmora::sim {

namespace {
// Does not check that the range lies inside `s`, so callers test the size first; `out` is written
// only on success.
bool digits(std::string_view s, std::size_t from, std::size_t n, int& out) {
  int v = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

std::optional<Day> make_day(int y, int m, int d) {
  date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)}, date::day{static_cast<unsigned>(d)}};
  // Digits alone let 2023-02-29 or month 13 through; this stops them before the conversion to a
  // day count.
  if (!ymd.ok()) return std::nullopt;
  return static_cast<Day>(date::sys_days{ymd}.time_since_epoch().count());
}

// Holds for `v` from 0 to 99 only.
void put2(std::string& s, std::size_t at, int v) {
  s[at] = static_cast<char>('0' + v / 10);
  s[at + 1] = static_cast<char>('0' + v % 10);
}
}  // namespace

std::optional<Day> parse_date(std::string_view s) {
  int y, m, d;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return std::nullopt;
  return make_day(y, m, d);
}

std::optional<Day> parse_date_loose(std::string_view s) {
  if (s.size() == 8) {
    int y, m, d;
    if (!digits(s, 0, 4, y) || !digits(s, 4, 2, m) || !digits(s, 6, 2, d)) return std::nullopt;
    return make_day(y, m, d);
  }
  return parse_date(s);
}

std::string date_text(Day day) {
  date::year_month_day ymd{date::sys_days{date::days{day}}};
  std::string s = "0000-00-00";
  int y = static_cast<int>(ymd.year());
  put2(s, 0, y / 100);
  put2(s, 2, y % 100);
  put2(s, 5, static_cast<int>(static_cast<unsigned>(ymd.month())));
  put2(s, 8, static_cast<int>(static_cast<unsigned>(ymd.day())));
  return s;
}

std::int64_t date_number(Day day) {
  date::year_month_day ymd{date::sys_days{date::days{day}}};
  return static_cast<std::int64_t>(static_cast<int>(ymd.year())) * 10000 +
         static_cast<unsigned>(ymd.month()) * 100 + static_cast<unsigned>(ymd.day());
}

bool is_weekend(Day day) {
  date::weekday wd{date::sys_days{date::days{day}}};
  return wd == date::Saturday || wd == date::Sunday;
}

std::optional<int> parse_minute(std::string_view s) {
  int h, m;
  if (s.size() != 5 || s[2] != ':' || !digits(s, 0, 2, h) || !digits(s, 3, 2, m) || h > 23 || m > 59)
    return std::nullopt;
  // "09:31" gives 9 * 60 + 31 = 571.
  return h * 60 + m;
}

std::string time_text(Day day, int minute, int second) {
  std::string s = date_text(day) + " 00:00:00";
  put2(s, 11, minute / 60);
  put2(s, 14, minute % 60);
  put2(s, 17, second);
  return s;
}

}  // namespace velmora::sim
