// The market data of a run, read from a directory in the documented layout:
//
//   securities.csv        code,name,type,listed_date
//   daily/CODE.csv        date,open,high,low,close,volume        (raw prices, oldest first)
//   minute/CODE.csv       datetime,open,high,low,close,volume    (bar end time "YYYY-MM-DD HH:MM")
//   exrights.csv          code,date,exer_forward_a,exer_forward_b   (optional)
//
// Loading checks every file and every row before anything runs (what the
// file is and its size, numbers, dates, order, the bounds below); the first
// fault is a DataError naming the file and the line. Daily bars and the
// calendar are held in memory as typed columns. Minute files are checked at
// load and indexed by day (byte offset and length of each day's rows); a
// day's bars are read when that day comes, so memory does not grow with the
// length of the minute history.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/line_reader.hpp"
#include "sim/dates.hpp"

namespace velmora::sim {

struct DataError : Error {
  using Error::Error;
};

// Bounds that real Shanghai and Shenzhen data never leaves, checked at load
// so that no price, volume or factor can take the host's arithmetic out of
// range: prices above 0 and at most kMaxPrice, volumes from 0 to below
// kVolumeLimit, exer_forward_a above 0 and at most kMaxFactorA, exer_forward_b
// at most kMaxFactorB in magnitude.
inline constexpr double kMaxPrice = 1e6;
inline constexpr double kVolumeLimit = 1e15;
inline constexpr double kMaxFactorA = 1000;
inline constexpr double kMaxFactorB = 1e6;

// The largest files read: far more than real data holds (a minute file of
// one code over 30 years is about 100 MB, a daily file under 1 MB, a
// holdings file a few KB), so that a file that cannot be market data (a huge
// or sparse file) is refused, with its bound, before it is read. Every file
// is read only when it is a regular file (see core/file_guard.hpp): a FIFO
// never blocks the load, a device never feeds it without end.
inline constexpr std::uint64_t kMaxMinuteFileBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxDataFileBytes = std::uint64_t{64} << 20;  // every other file

// The longest line of a market-data or holdings file. A bar row is a date or
// datetime and five numbers, under 100 bytes as real data writes them; a row
// of securities.csv holds a name, a few dozen characters; a holdings row a
// code and a count. 4 KiB leaves room for any name and for numbers written
// with many digits, and a file without line ends (NUL bytes after a crash,
// CR alone) is refused after 4 KiB, not read into memory whole.
inline constexpr std::size_t kMaxDataLineBytes = 4096;

// A market-data or holdings file read line by line (core/line_reader.hpp),
// opened through the file guard: a file that cannot be opened, is no regular
// file or is larger than `max_bytes`, a line longer than kMaxDataLineBytes or
// one that ends in CR alone is a DataError naming the file (and the line).
// `what` names the file where it cannot be opened ("the file", "the holdings
// file").
class DataFileLines : public LineReader {
 public:
  DataFileLines(const std::string& path, std::uint64_t max_bytes, const char* what = "the file");

 protected:
  void raise(const std::string& message) const override;
};

struct Security {
  std::string code;
  std::string name;
  std::string type;  // STOCK, ETF or LOF
  std::string listed_date;
  double tick = 0.01;  // 0.001 for ETF and LOF, 0.01 for stocks
  int decimals = 2;
};

// Daily bars of one security as columns, oldest first.
struct DailySeries {
  std::vector<Day> day;
  std::vector<double> open, high, low, close, volume;
  [[nodiscard]] std::size_t size() const { return day.size(); }
};

// price_before_event × a + b is the price on the scale from `day` on.
struct ExrightsEvent {
  Day day = 0;
  double a = 1.0;
  double b = 0.0;
};

struct MinuteBar {
  int minute = 0;  // minute of the day at which the bar ends
  double open = 0, high = 0, low = 0, close = 0, volume = 0;
};

class MarketData {
 public:
  // Reads and checks the whole directory; DataError on the first fault.
  static MarketData load(const std::string& dir);

  [[nodiscard]] const std::vector<Security>& securities() const { return securities_; }
  // Index of a code in securities(), or -1.
  [[nodiscard]] int find(const std::string& code) const;
  // A security has market data when it has a daily file with at least one bar.
  [[nodiscard]] bool has_market_data(int i) const { return !daily_[i].day.empty(); }
  [[nodiscard]] const DailySeries& daily(int i) const { return daily_[i]; }
  // A security has minute data when it has a minute file.
  [[nodiscard]] bool has_minute_data(int i) const { return !minute_path_[i].empty(); }
  // Events of the security, oldest first.
  [[nodiscard]] const std::vector<ExrightsEvent>& events(int i) const { return events_[i]; }

  // The calendar: every date of any daily file, ascending.
  [[nodiscard]] const std::vector<Day>& calendar() const { return calendar_; }
  [[nodiscard]] const std::vector<std::string>& calendar_text() const { return calendar_text_; }
  // The calendar's dates d with start <= d <= end, as a view into it.
  [[nodiscard]] std::span<const std::string> trade_days(Day start, Day end) const;

  // The first day on which any minute file has bars (nothing without minute data).
  [[nodiscard]] std::optional<Day> first_minute_day() const;
  // Reads the minute bars of a security on one day into `out` (cleared first;
  // empty when there are none).
  void read_minute_day(int i, Day day, std::vector<MinuteBar>& out) const;

  [[nodiscard]] const std::string& dir() const { return dir_; }

 private:
  struct DaySlice {
    Day day;
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t first_line;
  };
  std::string dir_;
  std::vector<Security> securities_;
  std::unordered_map<std::string, int> by_code_;
  std::vector<DailySeries> daily_;
  std::vector<std::vector<ExrightsEvent>> events_;
  std::vector<std::string> minute_path_;
  std::vector<std::vector<DaySlice>> minute_index_;
  std::vector<Day> calendar_;
  std::vector<std::string> calendar_text_;
};

// Session minutes at which a one-minute bar may end: 09:30 (the opening
// bar), 09:31 to 11:30 and 13:01 to 15:00.
bool is_session_minute(int minute);
// The 240 regular bar ends of a day (without the opening bar).
const std::vector<int>& regular_session_minutes();

// A security code of our form: six digits, ".SS" or ".SZ".
bool is_security_code(const std::string& code);

}  // namespace velmora::sim
