// Calendar dates and bar times of the host engine.
//
// A date is held as the number of days since 1970-01-01 (`Day`), a bar time
// as the minute of the day (0..1439). Texts are "YYYY-MM-DD" and
// "YYYY-MM-DD HH:MM:SS"; parsing is strict (a valid calendar date, exactly
// these digits and separators).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::sim {

using Day = std::int32_t;

// "YYYY-MM-DD" → day; nothing when the text is not a valid date.
std::optional<Day> parse_date(std::string_view text);
// Also accepts "YYYYMMDD".
std::optional<Day> parse_date_loose(std::string_view text);
std::string date_text(Day d);
// The date as the integer YYYYMMDD.
std::int64_t date_number(Day d);
// Saturday or Sunday.
bool is_weekend(Day d);
// "HH:MM" → minute of the day.
std::optional<int> parse_minute(std::string_view text);
// "YYYY-MM-DD HH:MM:SS" of a day and a minute of the day.
std::string time_text(Day d, int minute, int second = 0);

}  // namespace velmora::sim
