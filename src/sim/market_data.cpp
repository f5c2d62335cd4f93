#include "sim/market_data.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/file_guard.hpp"
#include "core/shown_text.hpp"

namespace velmora::sim {

namespace fs = std::filesystem;

namespace {

// Opens a market-data file through the file guard: a DataError naming the
// file when it cannot be opened, is no regular file or is larger than
// `max_bytes`.
GuardedFile open_data_file(const std::string& path, std::uint64_t max_bytes, const char* what = "the file") {
  try {
    return GuardedFile(path, FileUse::Read, max_bytes);
  } catch (const FileRefused& e) {
    // The system's reason where the open failed ("No such file or
    // directory" for a dangling link), what the file is where it was refused.
    throw DataError(path + ": " + (e.error() != 0 ? std::string("cannot open ") + what + ": " : "") + e.reason());
  }
}

// Whether the layout's file `p` is there to be read: any entry at the name,
// a dangling link or one the program may not reach included, which is then
// refused by its open with the system's reason rather than taken for a file
// that is missing.
bool present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// Splits a line at commas into exactly `n` fields; false when the count differs.
template <std::size_t N>
bool split(std::string_view line, std::array<std::string_view, N>& out) {
  const char* p = line.data();
  const char* const end = p + line.size();
  for (std::size_t i = 0; i < N; ++i) {
    // With nothing left the search is skipped, and the field is empty: "a,b," splits into three
    // fields, the last one empty. The views in `out` point into `line` and share its lifetime.
    const auto* comma =
        p < end ? static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p))) : nullptr;
    if (i + 1 == N) {
      if (comma != nullptr) return false;  // more than N fields
      out[i] = std::string_view(p, static_cast<std::size_t>(end - p));
      return true;
    }
    if (comma == nullptr) return false;  // fewer than N fields
    out[i] = std::string_view(p, static_cast<std::size_t>(comma - p));
    p = comma + 1;
  }
  return false;
}

// Plain decimals of at most 15 digits ("3.512", "1200"): the digits as an
// integer divided by a power of ten. Both are exact doubles and the division
// is correctly rounded, so this is the nearest double, as from_chars gives.
bool parse_plain_decimal(std::string_view s, double& out) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                      1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Fifteen digits and a point make at most 16 characters, so longer texts go to from_chars, and
  // `digits` cannot overflow.
  if (s.empty() || s.size() > 16) return false;
  std::uint64_t digits = 0;
  int count = 0, decimals = -1;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      ++count;
      // Counts only the digits after the point: "3.512" gives digits = 3512 and decimals = 3,
      // hence 3512 / 1000. A second point or a sign ends in the false below.
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return false;
    }
  }
  // A lone "." has no digit and is refused, while "5." and ".5" pass.
  if (count == 0 || count > 15) return false;
  out = static_cast<double>(digits);
  if (decimals > 0) out /= kPow10[decimals];
  return true;
}

// Tries the fast path first; negative numbers, exponents and longer texts fall through to
// from_chars. That function also reads "inf" and "nan", which the isfinite test turns away, and
// the pointer test refuses trailing characters.
bool parse_number(std::string_view s, double& out) {
  if (parse_plain_decimal(s, out)) return true;
  if (s.empty() || s.front() == '+') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

// A field of a file in quotes, escaped and cut (core/shown_text.hpp): a
// message quotes at most a few hundred characters of a file's bytes.
std::string quoted(std::string_view s) { return "'" + shown_text(s) + "'"; }

void expect_header(LineReader& r, std::string_view header) {
  std::string_view line;
  if (!r.next(line)) throw DataError(r.name() + ": empty file, expected the header '" + std::string(header) + "'");
  if (line != header) r.fail("expected the header '" + std::string(header) + "', found " + quoted(line));
}

// The five numbers of a bar: open, high, low, close, volume.
struct Ohlcv {
  double o, h, l, c, v;
};

// Whether the numbers of a bar stay within the bounds of real data.
bool within_bounds(const Ohlcv& b) {
  // Written as a negated test so that a NaN, for which every comparison is false, would fail too.
  for (double p : {b.o, b.h, b.l, b.c})
    if (!(p > 0 && p <= kMaxPrice)) return false;
  return b.v >= 0 && b.v < kVolumeLimit;
}

// Field 0 is the date or datetime, so number k stands in field k + 1. Both the daily and the
// minute loader use this, so one set of rules covers the two kinds of bar.
template <std::size_t N>
Ohlcv parse_ohlcv(const LineReader& r, const std::array<std::string_view, N>& f) {
  static const char* names[] = {"open", "high", "low", "close", "volume"};
  double x[5];
  for (int k = 0; k < 5; ++k)
    if (!parse_number(f[static_cast<std::size_t>(k) + 1], x[k]))
      r.fail(std::string(names[k]) + " is not a number: " + quoted(f[static_cast<std::size_t>(k) + 1]));
  Ohlcv b{x[0], x[1], x[2], x[3], x[4]};
  if (b.o <= 0 || b.h <= 0 || b.l <= 0 || b.c <= 0) r.fail("prices must be above 0");
  if (b.v < 0) r.fail("volume must not be negative");
  for (int k = 0; k < 4; ++k)
    if (x[k] > kMaxPrice)
      r.fail(std::string(names[k]) + " must be at most 1000000: " + quoted(f[static_cast<std::size_t>(k) + 1]));
  if (b.v >= kVolumeLimit) r.fail("volume must be below 1e15: " + quoted(f[5]));
  // Equality is allowed: a bar with all four prices at 3.512 passes, while a low of 3.52 with an
  // open of 3.51 fails.
  if (b.l > std::min(b.o, b.c) || b.h < std::max(b.o, b.c) || b.l > b.h)
    r.fail("inconsistent bar: low must be at most open and close, high at least open and close");
  return b;
}

const char* kDailyHeader = "date,open,high,low,close,volume";
const char* kMinuteHeader = "datetime,open,high,low,close,volume";

}  // namespace

DataFileLines::DataFileLines(const std::string& path, std::uint64_t max_bytes, const char* what)
    : LineReader(open_data_file(path, max_bytes, what), path, max_bytes, kMaxDataLineBytes) {}

void DataFileLines::raise(const std::string& message) const { throw DataError(message); }

// Minutes count from midnight: 570 is 09:30, 571 to 690 is 09:31 to 11:30, and 781 to 900 is 13:01
// to 15:00. 691 to 780 is the midday gap.
bool is_session_minute(int m) { return m == 570 || (m >= 571 && m <= 690) || (m >= 781 && m <= 900); }

// Two runs of 120 minutes, 240 in all, in ascending order. 570 is accepted by is_session_minute()
// but is not in this list. The vector is built once, at the first call, and the reference stays
// valid until the program ends.
const std::vector<int>& regular_session_minutes() {
  static const std::vector<int> minutes = [] {
    std::vector<int> v;
    for (int m = 571; m <= 690; ++m) v.push_back(m);
    for (int m = 781; m <= 900; ++m) v.push_back(m);
    return v;
  }();
  return minutes;
}

bool is_security_code(const std::string& code) {
  // The length is tested first because the loop and the suffix comparison rely on nine characters.
  if (code.size() != 9) return false;
  for (int i = 0; i < 6; ++i)
    if (code[i] < '0' || code[i] > '9') return false;
  return code.compare(6, 3, ".SS") == 0 || code.compare(6, 3, ".SZ") == 0;
}

// The index found here is valid in all the per-security vectors; -1 means an unlisted code and
// must be tested before indexing.
int MarketData::find(const std::string& code) const {
  auto it = by_code_.find(code);
  return it == by_code_.end() ? -1 : it->second;
}

// Both ends are inclusive. The bounds are searched in the day numbers and applied to the texts,
// which works because the two vectors run in step. The span refers to this object's storage, so it
// must not outlive it.
std::span<const std::string> MarketData::trade_days(Day start, Day end) const {
  auto lo = std::lower_bound(calendar_.begin(), calendar_.end(), start);
  auto hi = std::upper_bound(calendar_.begin(), calendar_.end(), end);
  // Covers a range without trading days as well as a `start` after `end`, where the subtraction
  // below would turn negative.
  if (hi <= lo) return {};
  auto first = static_cast<std::size_t>(lo - calendar_.begin());
  return std::span<const std::string>(calendar_text_).subspan(first, static_cast<std::size_t>(hi - lo));
}

std::optional<Day> MarketData::first_minute_day() const {
  std::optional<Day> first;
  // Each index is in ascending day order, so its front is the earliest day of that security and
  // only the fronts need comparing.
  for (const auto& idx : minute_index_)
    if (!idx.empty() && (!first || idx.front().day < *first)) first = idx.front().day;
  return first;
}

MarketData MarketData::load(const std::string& dir) {
  MarketData md;
  md.dir_ = dir;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) throw DataError("market data directory " + dir + " does not exist");
    throw DataError("market data directory " + dir + ": " + std::strerror(err));
  }
  if (!S_ISDIR(st.st_mode)) throw DataError("market data directory " + dir + " is not a directory");
  std::error_code ec;
  const fs::path root(dir);

  // securities.csv
  {
    std::string shown = (root / "securities.csv").string();
    DataFileLines r(shown, kMaxDataFileBytes);
    expect_header(r, "code,name,type,listed_date");
    std::string_view line;
    while (r.next(line)) {
      if (line.empty()) continue;
      std::array<std::string_view, 4> f;
      if (!split(line, f)) r.fail("expected 4 fields: code,name,type,listed_date");
      Security s;
      s.code = std::string(f[0]);
      if (!is_security_code(s.code)) r.fail("bad code " + quoted(f[0]) + " (six digits and .SS or .SZ)");
      if (md.by_code_.count(s.code)) r.fail("code " + s.code + " is listed twice");
      s.name = std::string(f[1]);
      s.type = std::string(f[2]);
      if (s.type == "ETF" || s.type == "LOF") {
        s.tick = 0.001;
        s.decimals = 3;
      } else if (s.type != "STOCK") {
        r.fail("type must be STOCK, ETF or LOF, not " + quoted(f[2]));
      }
      if (!parse_date(f[3])) r.fail("listed_date is not a date YYYY-MM-DD: " + quoted(f[3]));
      s.listed_date = std::string(f[3]);
      md.by_code_[s.code] = static_cast<int>(md.securities_.size());
      md.securities_.push_back(std::move(s));
    }
  }
  const std::size_t n = md.securities_.size();
  md.daily_.resize(n);
  md.events_.resize(n);
  md.minute_path_.resize(n);
  md.minute_index_.resize(n);

  // Files of codes that securities.csv does not list are faults, not ignored.
  for (const char* sub : {"daily", "minute"}) {
    fs::path d = root / sub;
    if (!fs::is_directory(d, ec)) continue;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".csv") != 0) continue;
      std::string code = name.substr(0, name.size() - 4);
      if (md.find(code) < 0)
        throw DataError((d / name).string() + ": code " + code + " is not listed in securities.csv");
    }
  }

  // daily/CODE.csv
  std::set<Day> calendar;
  for (std::size_t i = 0; i < n; ++i) {
    fs::path p = root / "daily" / (md.securities_[i].code + ".csv");
    if (!present(p)) continue;
    DataFileLines r(p.string(), kMaxDataFileBytes);
    expect_header(r, kDailyHeader);
    DailySeries& s = md.daily_[i];
    std::string_view line;
    while (r.next(line)) {
      if (line.empty()) continue;
      std::array<std::string_view, 6> f;
      if (!split(line, f)) r.fail(std::string("expected 6 fields: ") + kDailyHeader);
      auto day = parse_date(f[0]);
      if (!day) r.fail("date is not a date YYYY-MM-DD: " + quoted(f[0]));
      if (!s.day.empty() && *day <= s.day.back()) r.fail("dates must be ascending, each once: " + quoted(f[0]));
      Ohlcv b = parse_ohlcv(r, f);
      s.day.push_back(*day);
      s.open.push_back(b.o);
      s.high.push_back(b.h);
      s.low.push_back(b.l);
      s.close.push_back(b.c);
      s.volume.push_back(b.v);
      calendar.insert(*day);
    }
  }
  md.calendar_.assign(calendar.begin(), calendar.end());
  md.calendar_text_.reserve(md.calendar_.size());
  for (Day d : md.calendar_) md.calendar_text_.push_back(date_text(d));

  // minute/CODE.csv: checked row by row, indexed by day.
  for (std::size_t i = 0; i < n; ++i) {
    fs::path p = root / "minute" / (md.securities_[i].code + ".csv");
    if (!present(p)) continue;
    md.minute_path_[i] = p.string();
    DataFileLines r(p.string(), kMaxMinuteFileBytes);
    expect_header(r, kMinuteHeader);
    const DailySeries& daily = md.daily_[i];
    auto& index = md.minute_index_[i];
    std::string_view line;
    Day last_day = -1000000;
    int last_minute = -1;
    while (r.next(line)) {
      if (line.empty()) continue;
      std::array<std::string_view, 6> f;
      if (!split(line, f)) r.fail(std::string("expected 6 fields: ") + kMinuteHeader);
      std::string_view dt = f[0];
      std::optional<Day> day;
      std::optional<int> minute;
      if (dt.size() == 16 && dt[10] == ' ') {
        day = parse_date(dt.substr(0, 10));
        minute = parse_minute(dt.substr(11));
      }
      if (!day || !minute) r.fail("datetime is not 'YYYY-MM-DD HH:MM': " + quoted(dt));
      if (!is_session_minute(*minute))
        r.fail("bar end time outside the session (09:30 to 11:30, 13:01 to 15:00): " + quoted(dt));
      if (*day < last_day || (*day == last_day && *minute <= last_minute))
        r.fail("datetimes must be ascending, each once: " + quoted(dt));
      parse_ohlcv(r, f);
      if (*day != last_day) {
        if (daily.day.empty())
          r.fail(md.securities_[i].code + " has minute bars but no daily bars: " +
                 (root / "daily" / (md.securities_[i].code + ".csv")).string() + " is missing or empty");
        if (!std::binary_search(daily.day.begin(), daily.day.end(), *day))
          r.fail("no daily bar of " + md.securities_[i].code + " on " + std::string(dt.substr(0, 10)));
        if (!index.empty()) index.back().length = r.offset() - index.back().offset;
        index.push_back(DaySlice{*day, r.offset(), 0, r.line_no()});
      }
      last_day = *day;
      last_minute = *minute;
    }
    if (!index.empty()) index.back().length = r.end_offset() - index.back().offset;
  }

  // exrights.csv (optional)
  fs::path ex = root / "exrights.csv";
  if (present(ex)) {
    DataFileLines r(ex.string(), kMaxDataFileBytes);
    expect_header(r, "code,date,exer_forward_a,exer_forward_b");
    std::string_view line;
    while (r.next(line)) {
      if (line.empty()) continue;
      std::array<std::string_view, 4> f;
      if (!split(line, f)) r.fail("expected 4 fields: code,date,exer_forward_a,exer_forward_b");
      int i = md.find(std::string(f[0]));
      if (i < 0) r.fail("code " + quoted(f[0]) + " is not listed in securities.csv");
      auto day = parse_date(f[1]);
      if (!day) r.fail("date is not a date YYYY-MM-DD: " + quoted(f[1]));
      ExrightsEvent e{*day, 0, 0};
      if (!parse_number(f[2], e.a) || e.a <= 0) r.fail("exer_forward_a must be a number above 0: " + quoted(f[2]));
      if (e.a > kMaxFactorA) r.fail("exer_forward_a must be at most 1000: " + quoted(f[2]));
      if (!parse_number(f[3], e.b)) r.fail("exer_forward_b is not a number: " + quoted(f[3]));
      if (std::fabs(e.b) > kMaxFactorB)
        r.fail("exer_forward_b must be from -1000000 to 1000000: " + quoted(f[3]));
      auto& ev = md.events_[static_cast<std::size_t>(i)];
      for (const auto& old : ev)
        if (old.day == e.day) r.fail("a second event of " + std::string(f[0]) + " on " + std::string(f[1]));
      ev.push_back(e);
    }
    for (auto& ev : md.events_)
      std::sort(ev.begin(), ev.end(), [](const ExrightsEvent& x, const ExrightsEvent& y) { return x.day < y.day; });
  }
  return md;
}

void MarketData::read_minute_day(int i, Day day, std::vector<MinuteBar>& out) const {
  out.clear();
  const auto& index = minute_index_[static_cast<std::size_t>(i)];
  auto it = std::lower_bound(index.begin(), index.end(), day, [](const DaySlice& s, Day d) { return s.day < d; });
  if (it == index.end() || it->day != day) return;
  const std::string& path = minute_path_[static_cast<std::size_t>(i)];
  thread_local std::string buf;
  buf.resize(it->length);
  std::size_t got = 0;
  {
    // The file may have been replaced since the load: a FIFO there never
    // blocks the run.
    const GuardedFile file = open_data_file(path, kMaxMinuteFileBytes);
    while (got < it->length) {
      ssize_t k = ::pread(file.fd(), buf.data() + got, it->length - got, static_cast<off_t>(it->offset + got));
      if (k <= 0) break;
      got += static_cast<std::size_t>(k);
    }
  }
  if (got != it->length) throw DataError(path + ": the file changed or shrank while the run was reading it");
  std::string_view all(buf);
  std::uint64_t line_no = it->first_line;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t eol = all.find('\n', pos);
    if (eol == std::string_view::npos) eol = all.size();
    std::string_view line = all.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      ++line_no;
      continue;
    }
    std::array<std::string_view, 6> f;
    auto fault = [&](const char* why) {
      throw DataError(path + " line " + std::to_string(line_no) + ": " + why + " (the file changed during the run)");
    };
    if (!split(line, f) || f[0].size() != 16) fault("malformed row");
    auto minute = parse_minute(f[0].substr(11));
    auto d = parse_date(f[0].substr(0, 10));
    if (!minute || !d || *d != day) fault("malformed datetime");
    MinuteBar b;
    b.minute = *minute;
    if (!parse_number(f[1], b.open) || !parse_number(f[2], b.high) || !parse_number(f[3], b.low) ||
        !parse_number(f[4], b.close) || !parse_number(f[5], b.volume))
      fault("malformed number");
    if (!within_bounds(Ohlcv{b.open, b.high, b.low, b.close, b.volume})) fault("a price or volume out of bounds");
    out.push_back(b);
    ++line_no;
  }
}

}  // namespace velmora::sim
