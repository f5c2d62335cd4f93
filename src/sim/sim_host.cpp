#include "sim/sim_host.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/error.hpp"
#include "core/number.hpp"
#include "host/text_form.hpp"
#include "sim/research_files.hpp"

namespace velmora::sim {

namespace {

// Money amounts are rounded to 2 decimals as they are booked, so that binary residue does not pile
// up over many fills.
double cents(double x) { return round_double(x, 2); }

// The row of the daily bar of `day` in `d`, if the series has one.
std::optional<std::size_t> daily_row(const DailySeries& d, Day day) {
  auto it = std::lower_bound(d.day.begin(), d.day.end(), day);
  if (it == d.day.end() || *it != day) return std::nullopt;
  return static_cast<std::size_t>(it - d.day.begin());
}

// The host log is written out in chunks of about this size (and at every
// flush_log).
constexpr std::size_t kLogChunk = 1 << 16;

// The most shares the host holds of one security, as it orders at most.
constexpr std::int64_t kMaxShares = 1000000000000000LL;

// A double rounded to the nearest whole number; nothing when it is not finite
// or beyond 2^53 in magnitude, where doubles are no longer exact whole numbers
// (and the conversion to an integer could leave its range).
std::optional<std::int64_t> nearest_whole(double x) {
  // The comparison is negated so that NaN, for which `<=` is false, is turned away along with
  // infinities and values that are too large.
  if (!(std::fabs(x) <= 9007199254740992.0)) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(x));
}

std::string price_text(double p) { return double_text(p); }

}  // namespace

bool Occurrences::add(const std::string& time, const std::string& message, const std::string& detail) {
  if (count++ > 0) return false;
  first_time = time.empty() ? "-" : time;
  first_message = message;
  first_detail = detail;
  return true;
}

// A path that already ends in a slash comes back unchanged, so it does no harm that the
// constructor normalises the setting and host_log_path does so again.
std::string research_dir_of(const HostConfig& cfg) {
  std::string dir = cfg.research_dir;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string host_log_path(const HostConfig& cfg) {
  if (cfg.discard_host_log) return "/dev/null";
  return cfg.host_log_path.empty() ? research_dir_of(cfg) + "host.log" : cfg.host_log_path;
}

bool host_log_is_the_directorys(const HostConfig& cfg) {
  if (cfg.discard_host_log) return false;
  return cfg.host_log_path.empty() || research_file_named(research_dir_of(cfg), cfg.host_log_path) == kRunFileNames[0];
}

SimHost::SimHost(const MarketData& md, HostConfig cfg) : md_(md), cfg_(std::move(cfg)) {
  cfg_.research_dir = research_dir_of(cfg_);
  std::string log_path = host_log_path(cfg_);
  log_path_ = log_path;
  // The directory's own host log is a run file; one given elsewhere (a
  // terminal, a FIFO of the user's, /dev/null when discarded) is the user's
  // choice and opened as it stands.
  if (host_log_is_the_directorys(cfg_)) {
    log_.out = create_run_file(log_path);
  } else {
    log_.out = std::fopen(log_path.c_str(), "w");
    if (log_.out == nullptr) throw Error("cannot write the host log " + log_path + ": " + std::strerror(errno));
  }
  // The log buffers its entries itself (FileLog::pending).
  std::setvbuf(log_.out, nullptr, _IONBF, 0);
  log_.pending = std::make_unique<char[]>(kLogChunk);
  log_.time = &context_.blotter.current_dt.text;
  log_.console = &console_;
  log_.where = where_logged("error");
  try {
    trades_ = create_run_file(cfg_.research_dir + "trades.csv");
  } catch (...) {
    // The destructor does not run for a host that was never made.
    std::fclose(log_.out);
    throw;
  }
  std::fputs("time,code,side,shares,price,fee,order_id\n", trades_);
  note_trades_written();
  live_provider_.owner = this;
  backtest_provider_.owner = this;

  sec_.resize(md_.securities().size());
  cash_ = cents(cfg_.cash);
  for (const auto& h : cfg_.holdings) {
    int i = md_.find(h.code);
    if (i < 0) throw Error("holdings: code " + h.code + " is not listed in securities.csv");
    std::int64_t& shares = sec_[static_cast<std::size_t>(i)].shares;
    if (h.shares < 0 || h.shares > kMaxShares - shares)
      throw Error("holdings: more than 1e15 shares of " + h.code + " in all");
    shares += h.shares;
  }
}

SimHost::~SimHost() {
  if (log_.out) {
    // Entries still in the buffer must reach the stream before it is closed. An error here is no
    // longer raised, so a caller that needs to know calls flush_log first.
    log_.drain();
    std::fclose(log_.out);
  }
  if (trades_) std::fclose(trades_);
}

// ---------------------------------------------------------------- host log

// The pieces of an entry are copied into the log's own buffer of kLogChunk
// bytes, which goes to the stream when the next entry does not fit: one
// write call per chunk instead of a stream call per piece. An entry larger
// than the buffer goes out by itself, after what was pending.
void SimHost::FileLog::entry(std::string_view level, std::string_view text) {
  const std::string_view stamp = time->empty() ? std::string_view("-") : std::string_view(*time);
  // The 3 stands for two spaces and the newline: stamp "-", level "HOST" and text "abc" make 1 + 4
  // + 3 + 3 = 11 bytes. The copies below must write exactly this many.
  const std::size_t size = stamp.size() + level.size() + text.size() + 3;
  // pending_size never exceeds kLogChunk, so this unsigned subtraction cannot wrap.
  if (size > kLogChunk - pending_size) drain();
  if (size > kLogChunk) {
    std::string whole;
    whole.reserve(size);
    whole.append(stamp).append(1, ' ').append(level).append(1, ' ').append(text).append(1, '\n');
    write_out(whole.data(), whole.size());
    return;
  }
  char* p = pending.get() + pending_size;
  std::memcpy(p, stamp.data(), stamp.size());
  p += stamp.size();
  *p++ = ' ';
  std::memcpy(p, level.data(), level.size());
  p += level.size();
  *p++ = ' ';
  std::memcpy(p, text.data(), text.size());
  p += text.size();
  *p = '\n';
  pending_size += size;
}

void SimHost::FileLog::drain() {
  if (pending_size == 0) return;
  write_out(pending.get(), pending_size);
  pending_size = 0;
}

void SimHost::FileLog::write_out(const char* bytes, std::size_t n) {
  errno = 0;
  if (std::fwrite(bytes, 1, n, out) != n && write_errno == 0) write_errno = errno ? errno : EIO;
}
void SimHost::FileLog::info(const Value& x) {
  if (x.is_text())
    entry("INFO", x.text());
  else
    entry("INFO", host::log_text(x));
}
void SimHost::FileLog::info(const host::Table& t) { entry("INFO", host::log_text(t)); }
void SimHost::FileLog::info(const std::optional<host::Table>& t) { entry("INFO", host::log_text(t)); }
// An error entry of the strategy's says that it could not do what its plans
// ask (a plan file it refused, a plan it cannot trade): the run reports it as
// a failure, the first one also on stderr at once, on one line, with where
// the others are. The host log holds the detail (where a plan file broke its
// notation) on the entry's second line; the one line on stderr has it after
// the message, as a sentence would.
void SimHost::FileLog::error(const std::string& text) { error(text, ""); }
void SimHost::FileLog::error(const std::string& text, const std::string& detail) {
  entry("ERROR", detail.empty() ? text : text + "\n" + detail);
  if (errors.add(*time, text, detail)) {
    const std::string shown = detail.empty() ? shown_text(text) : shown_text(text) + ": " + shown_text(detail);
    console->message("velmora: strategy error at " + errors.first_time + ": " + shown + where);
  }
}

std::string SimHost::where_logged(std::string_view what) const {
  if (cfg_.discard_host_log) return "";
  return " (every " + std::string(what) + " is in " + shown_whole(log_path_) + ")";
}

void SimHost::report_failure(const std::string& callback, const std::string& what) {
  log_.entry("ERROR", callback + " failed: " + what);
}

void SimHost::note(const std::string& text) { log_.entry("HOST", text); }

// A fill row that cannot be written must not pass unnoticed inside order():
// the error is kept and flush_log, outside the strategy's callback, ends the
// run with it.
void SimHost::note_trades_written() {
  // errno is cleared first so that an old value is not taken for this failure. Flushing after each
  // row puts a fill in the file at once and brings a write error to light here.
  errno = 0;
  if ((std::fflush(trades_) != 0 || std::ferror(trades_)) && trades_errno_ == 0) trades_errno_ = errno ? errno : EIO;
}

// Raises the errors collected so far, the host log's before that of trades.csv. The stored
// write_errno is preferred because the stream's error flag tells that something failed, not what.
void SimHost::flush_log() {
  log_.drain();
  errno = 0;
  if (std::fflush(log_.out) != 0 || std::ferror(log_.out) || log_.write_errno != 0) {
    const int err = log_.write_errno != 0 ? log_.write_errno : errno != 0 ? errno : EIO;
    throw Error("cannot write the host log " + log_path_ + ": " + std::strerror(err));
  }
  if (trades_errno_ != 0)
    throw Error("cannot write " + cfg_.research_dir + "trades.csv: " + std::strerror(trades_errno_));
}

void SimHost::set_time_text(const std::string& t) { context_.blotter.current_dt.text = t; }

// ---------------------------------------------------------------- market data

int SimHost::code_index(const std::string& code) {
  // A one-entry cache: repeated queries for the same code skip the lookup. An unknown code is
  // remembered too, with its negative index. This relies on a code's index staying the same for
  // the life of the host.
  if (code.size() == last_code_.size() && code == last_code_) return last_code_index_;
  const int i = md_.find(code);
  last_code_ = code;
  last_code_index_ = i;
  return i;
}

void SimHost::set_universe(const std::vector<std::string>& codes) {
  std::vector<int> u;
  for (const auto& c : codes) {
    int i = md_.find(c);
    if (i < 0) throw Error("set_universe: no market data for " + c + " (not listed in securities.csv)");
    if (!md_.has_market_data(i)) throw Error("set_universe: no market data for " + c + " (no daily bars)");
    if (std::find(u.begin(), u.end(), i) == u.end()) u.push_back(i);
  }
  universe_ = std::move(u);
  universe_set_ = true;
  std::string names;
  for (const auto& c : codes) names += (names.empty() ? "" : ",") + c;
  log_.entry("HOST", "universe: " + names);
  // A security without a minute file never gets a bar or a price: say so once
  // per run, in the host log and on stderr, instead of trading it silently never.
  for (int i : universe_) {
    if (md_.has_minute_data(i) || !no_minute_warned_.insert(i).second) continue;
    std::string msg = "universe: " + md_.securities()[static_cast<std::size_t>(i)].code +
                      " has no minute bars (" + md_.dir() + "/minute/" +
                      md_.securities()[static_cast<std::size_t>(i)].code + ".csv is missing): no bars, no price";
    log_.entry("HOST", msg);
    console_.message("velmora: " + shown_whole(msg));  // a code and a path
  }
}

std::optional<host::Table> SimHost::get_history(std::int64_t count, const std::string& frequency,
                                                const std::vector<std::string>& fields, const std::string& code,
                                                const host::HistoryOptions& options) {
  host::Table t;
  if (!get_history_into(t, count, frequency, fields, code, options)) return std::nullopt;
  return t;
}

// The table is filled in place: columns, values and row labels take the
// storage `t` already has, so a caller that keeps its table asks for the
// last minute bar without an allocation.
bool SimHost::get_history_into(host::Table& t, std::int64_t count, const std::string& frequency,
                               const std::vector<std::string>& fields, const std::string& code,
                               const host::HistoryOptions& options) {
  enum Col { Open, High, Low, Close, Volume, Unknown };
  // Reused between calls: the grid decision asks for a bar every minute.
  thread_local std::vector<Col> cols;
  cols.clear();
  // The length first, then a comparison of that many bytes that the
  // compiler does inline.
  auto is = [](std::string_view s, std::string_view name) {
    return s.size() == name.size() && std::memcmp(s.data(), name.data(), name.size()) == 0;
  };
  auto column_of = [&](std::string_view f) {
    // Choosing by length first leaves at most two names to compare for a field.
    switch (f.size()) {
      case 3: return is(f, "low") ? Low : Unknown;
      case 4: return is(f, "high") ? High : is(f, "open") ? Open : Unknown;
      case 5: return is(f, "close") ? Close : Unknown;
      case 6: return is(f, "volume") ? Volume : Unknown;
      default: return Unknown;
    }
  };
  for (const auto& field : fields) {
    const Col c = column_of(field);
    if (c == Unknown) throw Error("get_history: unknown field '" + field + "' (open, high, low, close, volume)");
    cols.push_back(c);
  }
  // "pre" and "dypre" are treated alike. The choice takes effect for daily bars alone: minute bars
  // are either today's or one earlier bar that begin_day has already moved to today's scale.
  bool adjust;
  const std::string_view fq = options.fq;
  if (is(fq, "dypre") || is(fq, "pre")) adjust = true;
  else if (fq.empty() || is(fq, "none")) adjust = false;
  else throw Error("get_history: fq must be 'dypre' or 'none', not '" + options.fq + "'");
  const bool minute = is(frequency, "1m");
  if (!minute && !is(frequency, "1d"))
    throw Error("get_history: frequency must be '1d' or '1m', not '" + frequency + "'");
  int i = code_index(code);
  // A misspelt field, fq or frequency has thrown by now, even for an unknown code; an unknown code
  // or a count below 1 just means no data.
  if (i < 0 || count <= 0) return false;
  const auto si = static_cast<std::size_t>(i);

  // From here on `t` is overwritten, so after a later `return false` its contents are not an
  // answer.
  if (t.columns != fields) t.columns.assign(fields.begin(), fields.end());
  t.values.resize(fields.size());
  for (auto& v : t.values) v.clear();
  if (minute) {
    const SecState& s = sec_[si];
    // Rows are limited to the bars advance() has released. With next = 3, a count of 5 gives 3
    // rows and a count of 2 gives the bars at 1 and 2. Before the day's first bar there is one row
    // whatever the count: the last bar of an earlier day.
    const std::size_t rows = s.next > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), s.next) : 1;
    for (auto& v : t.values) v.reserve(rows);
    t.index.resize(rows);
    std::size_t row = 0;
    auto put = [&](const MinuteBar& b, Day d) {
      for (std::size_t c = 0; c < cols.size(); ++c) {
        double v = cols[c] == Open ? b.open : cols[c] == High ? b.high : cols[c] == Low ? b.low
                 : cols[c] == Close ? b.close : b.volume;
        t.values[c].push_back(v);
      }
      // For today, today_time patches the minute digits of label_ in place; a bar of an earlier
      // day needs its full text built.
      if (d == today_) {
        today_time(label_, b.minute);
        t.index[row++].assign_text(label_);
      } else {
        t.index[row++].assign_text(time_text(d, b.minute));
      }
    };
    if (s.next > 0) {
      std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), s.next);
      for (std::size_t k = s.next - n; k < s.next; ++k) put(s.today[k], today_);
    } else if (s.has_bar) {
      put(s.last_bar, s.last_bar_day);
    } else {
      return false;
    }
    return true;
  }

  // Daily bars before today (today included with include=true), forward
  // adjusted to today's scale with the events up to today.
  const DailySeries& d = md_.daily(i);
  // `end` is the number of bars up to the cut: lower_bound leaves out a bar dated today,
  // upper_bound lets it in.
  auto end_it = options.include ? std::upper_bound(d.day.begin(), d.day.end(), today_)
                                : std::lower_bound(d.day.begin(), d.day.end(), today_);
  auto end = static_cast<std::size_t>(end_it - d.day.begin());
  if (end == 0) return false;
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), end);
  std::size_t first = end - n;
  for (auto& v : t.values) v.resize(n);
  t.index.resize(n);
  const auto& events = md_.events(i);
  // Walk from the newest bar back, composing the events passed on the way:
  // adjusted = raw × A + B.
  double A = 1.0, B = 0.0;
  // Starts behind the last event dated today or earlier, so events still to come never influence a
  // price.
  auto ev = std::upper_bound(events.begin(), events.end(), today_,
                             [](Day x, const ExrightsEvent& e) { return x < e.day; });
  for (std::size_t k = n; k-- > 0;) {
    std::size_t r = first + k;
    // An event applies to bars strictly older than its day, because the bar of that day is already
    // on the new scale. `ev` moves only backwards, so the events are walked once for the whole
    // table.
    while (adjust && ev != events.begin() && std::prev(ev)->day > d.day[r]) {
      --ev;
      // B must be updated before A, as it needs the factor of the newer events. With a newer event
      // (a 0.5, b 0) and an older one (a 1, b -0.1), B = -0.1 × 0.5 = -0.05 and A = 0.5, so a raw
      // 10 becomes 4.95, the same as (10 - 0.1) × 0.5.
      B = ev->b * A + B;
      A = ev->a * A;
    }
    for (std::size_t c = 0; c < cols.size(); ++c) {
      double raw = cols[c] == Open ? d.open[r] : cols[c] == High ? d.high[r] : cols[c] == Low ? d.low[r]
                 : cols[c] == Close ? d.close[r] : d.volume[r];
      // Volume is passed through as recorded, also when prices are adjusted.
      t.values[c][k] = (cols[c] == Volume || !adjust) ? raw : raw * A + B;
    }
    t.index[k] = Value(date_text(d.day[r]));
  }
  return true;
}

host::TradeDays SimHost::get_trade_days(const std::string& start, const std::string& end) {
  auto s = parse_date_loose(start);
  if (!s) throw Error("get_trade_days: start is not a date YYYY-MM-DD: '" + start + "'");
  auto e = parse_date_loose(end);
  if (!e) throw Error("get_trade_days: end is not a date YYYY-MM-DD: '" + end + "'");
  return md_.trade_days(*s, *e);
}

Value SimHost::get_stock_info(const std::string& code, const std::vector<std::string>& fields) {
  Record out;
  int i = md_.find(code);
  // This answer comes before the fields are looked at, so a wrong field name throws for a known
  // code but not for an unknown one.
  if (i < 0) return Value(std::move(out));
  const Security& s = md_.securities()[static_cast<std::size_t>(i)];
  Record r;
  for (const auto& f : fields) {
    if (f == "listed_date") r.set(f, Value(s.listed_date));
    else if (f == "name" || f == "stock_name") r.set(f, Value(s.name));
    else if (f == "type") r.set(f, Value(s.type));
    else if (f == "code") r.set(f, Value(s.code));
    else throw Error("get_stock_info: unknown field '" + f + "' (listed_date, name, type, code)");
  }
  out.set(code, Value(std::move(r)));
  return Value(std::move(out));
}

// Finds the event dated exactly `date` and returns it as a one-row table labelled with the date as
// a number; a bad date throws, while an unknown code or a day without an event gives nothing.
std::optional<host::Table> SimHost::get_stock_exrights(const std::string& code, const std::string& date) {
  auto d = parse_date_loose(date);
  if (!d) throw Error("get_stock_exrights: not a date YYYY-MM-DD: '" + date + "'");
  int i = md_.find(code);
  if (i < 0) return std::nullopt;
  for (const auto& e : md_.events(i)) {
    if (e.day != *d) continue;
    host::Table t;
    t.columns = {"exer_forward_a", "exer_forward_b"};
    t.add_row(Value(date_number(e.day)), {e.a, e.b});
    return t;
  }
  return std::nullopt;
}

// Builds a five-level quote around the last price. It needs a price, which may still be an earlier
// day's close when no bar has come yet.
host::GearQuote SimHost::Provider::get_gear_price(const std::string& code) {
  int i = owner->code_index(code);
  if (i < 0) throw Error("get_gear_price: unknown code " + code);
  const SecState& st = owner->sec_[static_cast<std::size_t>(i)];
  if (!st.has_price) throw Error("get_gear_price: no price for " + code + " yet");
  const Security& s = owner->md_.securities()[static_cast<std::size_t>(i)];
  // In whole ticks: n is the close on the tick grid; level prices are
  // integers of ticks divided by 10^decimals, the double nearest to the
  // decimal price.
  const double scale = s.decimals == 3 ? 1000.0 : 100.0;
  // Rounding rather than truncating matters: a product a hair below 1234 must still count as tick
  // 1234.
  const std::optional<std::int64_t> ticks = nearest_whole(st.last_price * scale);
  if (!ticks)
    throw Error("get_gear_price: the price of " + code + ", " + double_text(st.last_price) + ", is out of range");
  const long long n = *ticks;
  // The last bar's whole volume is repeated on all ten levels; without a bar it is 0.
  const double volume = st.has_bar ? st.last_bar.volume : 0.0;
  host::GearQuote q;
  for (int k = 1; k <= 5; ++k) {
    // With a price of 1.234 and 3 decimals, n is 1234: bids run from 1.234 down to 1.230 and
    // offers from 1.235 up to 1.239. The lower limit of one tick keeps bids of very cheap
    // securities above 0.
    q.bid_grp[k] = {static_cast<double>(std::max(n - (k - 1), 1LL)) / scale, volume};
    q.offer_grp[k] = {static_cast<double>(n + k) / scale, volume};
  }
  return q;
}

void SimHost::Provider::set_commission(const host::CommissionArgs& args) {
  // The negated comparisons also reject NaN. The rate is kept by security type and used for fees
  // computed from now on, including those of pending paper orders when they fill.
  if (!(args.commission_ratio >= 0) || !(args.min_commission >= 0))
    throw Error("set_commission: ratio and minimum must be numbers, 0 or above");
  owner->commissions_[args.type] = Commission{args.commission_ratio, args.min_commission};
}

// ---------------------------------------------------------------- account

std::int64_t SimHost::shares_of(const std::string& code) const {
  int i = md_.find(code);
  return i < 0 ? 0 : sec_[static_cast<std::size_t>(i)].shares;
}

host::Position SimHost::get_position(const std::string& code) {
  host::Position p;
  p.code = code;
  int i = code_index(code);
  if (i < 0) return p;
  const SecState& s = sec_[static_cast<std::size_t>(i)];
  p.amount = s.shares;
  // Shares bought today and shares promised to pending sells cannot be sold: 1000 held, 300 of
  // them bought today and 200 frozen, leave 500.
  p.enable_amount = std::max<std::int64_t>(0, s.shares - s.bought_today - s.frozen_sell);
  return p;
}

// Covers holdings outside the day's universe too, at their last known price.
double SimHost::market_value() const {
  double v = 0;
  for (const auto& s : sec_)
    if (s.shares != 0) v += static_cast<double>(s.shares) * s.last_price;
  return v;
}

double SimHost::opening_value() const {
  double v = total_cash() + market_value();
  for (std::size_t i = 0; i < sec_.size(); ++i) {
    const SecState& st = sec_[i];
    if (st.shares == 0 || st.has_price) continue;
    const DailySeries& d = md_.daily(static_cast<int>(i));
    // Minute bars only come with a daily bar of their day: without one the
    // security has no price that day, and its shares count when it has one.
    if (const auto row = daily_row(d, today_)) v += static_cast<double>(st.shares) * d.open[*row];
  }
  return v;
}

// Reserved cash still belongs to the account, so placing a paper buy lowers cash but not
// portfolio_value. context_ holds copies, so this must run after a change to cash, reserves,
// shares or prices, or the strategy reads old figures.
void SimHost::update_portfolio() {
  context_.portfolio.cash = cash_;
  context_.portfolio.portfolio_value = cash_ + frozen_cash_ + market_value();
}

double SimHost::fee_for(const Security& s, double value) const {
  auto it = commissions_.find(s.type);
  const Commission& c = it == commissions_.end() ? cfg_.default_commission : it->second;
  return cents(std::max(value * c.ratio, c.minimum));
}

Value SimHost::refuse(const std::string& code, const Value& amount, const Value& price, const std::string& why) {
  std::string what = code + " " + repr_text(amount) + " at " + repr_text(price) + ": " + why;
  log_.entry("HOST", "order refused: " + what);
  refused_.add(context_.blotter.current_dt.text, what);
  return Value();
}

// The time is taken from current_dt, so the report must be built while the clock still stands at
// the fill.
Record SimHost::fill_report(int sec, bool buy, std::int64_t shares, double price, double fee,
                            const std::string& id) const {
  Record r;
  r.set("status", Value("8"));
  r.set("stock_code", Value(md_.securities()[static_cast<std::size_t>(sec)].code));
  r.set("order_id", Value(id));
  r.set("side", Value(buy ? "buy" : "sell"));
  r.set("shares", Value(shares));
  r.set("price", Value(price));
  r.set("fee", Value(fee));
  r.set("time", Value(context_.blotter.current_dt.text));
  return r;
}

// Makes no checks of its own: order() has made them, and advance() must have released the order's
// reserve before calling. Account, trades.csv, host log and report are updated together here, so
// that they describe the same fill.
void SimHost::book(int sec, bool buy, std::int64_t shares, double price, const std::string& id) {
  const Security& s = md_.securities()[static_cast<std::size_t>(sec)];
  SecState& st = sec_[static_cast<std::size_t>(sec)];
  double value = static_cast<double>(shares) * price;
  double fee = fee_for(s, value);
  if (buy) {
    // Buying 1000 shares at 1.234 with a fee of 5 takes 1239.00; selling them on the same terms
    // brings 1229.00.
    cash_ = cents(cash_ - value - fee);
    st.shares += shares;
    // Counted apart so that these shares stay unsellable until begin_day sets the count back to 0.
    st.bought_today += shares;
    ++buy_count_;
  } else {
    cash_ = cents(cash_ + value - fee);
    st.shares -= shares;
  }
  fees_ = cents(fees_ + fee);
  ++fill_count_;
  const std::string& t = context_.blotter.current_dt.text;
  std::string row = t + "," + s.code + "," + (buy ? "buy" : "sell") + "," + std::to_string(shares) + "," +
                    price_text(price) + "," + double_text(fee) + "," + id + "\n";
  std::fputs(row.c_str(), trades_);
  note_trades_written();
  log_.entry("HOST", "filled " + id + ": " + (buy ? "bought " : "sold ") + std::to_string(shares) + " " + s.code +
                         " at " + price_text(price) + ", fee " + double_text(fee) + ", cash " + double_text(cash_));
  Record report = fill_report(sec, buy, shares, price, fee, id);
  // Paper fills gather in one list for the bar, while backtest fills stand alone;
  // take_trade_reports hands out both.
  if (cfg_.live)
    bar_fills_.emplace_back(std::move(report));
  else
    trade_reports_.emplace_back(std::move(report));
  update_portfolio();
}

Value SimHost::order(const std::string& code, const Value& amount, const Value& price) {
  int i = code_index(code);
  if (i < 0) return refuse(code, amount, price, "unknown code");
  const auto si = static_cast<std::size_t>(i);
  const Security& s = md_.securities()[si];
  SecState& st = sec_[si];
  if (!st.has_price) return refuse(code, amount, price, "no price yet");

  std::int64_t n = 0;
  if (amount.is_int()) {
    n = amount.as_int();
  } else if (amount.is_float()) {
    double x = amount.as_float();
    if (!std::isfinite(x) || x != std::trunc(x) || std::fabs(x) > 1e15)
      return refuse(code, amount, price, "the amount is not a whole number of shares");
    n = static_cast<std::int64_t>(x);
  } else {
    return refuse(code, amount, price, "the amount is not a number");
  }
  if (!price.is_number()) return refuse(code, amount, price, "the price is not a number");
  double p = price.to_double();
  if (!std::isfinite(p) || p <= 0) return refuse(code, amount, price, "the price must be above 0");
  if (n == 0) return refuse(code, amount, price, "the amount is 0");
  if (n > 1000000000000000LL || n < -1000000000000000LL) return refuse(code, amount, price, "the amount is too large");

  bool buy = n > 0;
  double frozen = 0;
  if (buy) {
    if (n % 100 != 0) return refuse(code, amount, price, "buys must be whole lots of 100 shares");
    double value = static_cast<double>(n) * p;
    double need = cents(value + fee_for(s, value));
    if (need > cash_ + 1e-9)
      return refuse(code, amount, price,
                    "not enough cash: needs " + double_text(need) + " with the fee, available " + double_text(cash_));
    frozen = need;
  } else {
    std::int64_t sellable = st.shares - st.bought_today - st.frozen_sell;
    if (sellable <= 0)
      return refuse(code, amount, price,
                    st.shares - st.frozen_sell > 0
                        ? "no sellable shares (shares bought today are sellable from the next trading day)"
                        : "no sellable shares");
    n = -n;
    // Filled whole or refused: a smaller fill under the order's id would let
    // the strategy book shares it never sold.
    if (n > sellable)
      return refuse(code, amount, price,
                    "a sell of " + std::to_string(n) + " shares exceeds the " + std::to_string(sellable) +
                        " sellable shares");
    // Sells go in whole lots of 100 shares, as buys do; the position's odd
    // shares (beyond its last whole lot, as from an ex-rights event) can only
    // be sold all in one order, alone or with whole lots. Shares held back by
    // an open paper sell are no longer the position's.
    const std::int64_t odd = (st.shares - st.frozen_sell) % 100;
    if (n % 100 != 0 && n % 100 != odd)
      return refuse(code, amount, price,
                    odd == 0 ? std::string("sells must be whole lots of 100 shares")
                             : "sells must be whole lots of 100 shares, or whole lots with the position's " +
                                   std::to_string(odd) + " odd shares");
  }

  char idbuf[32];
  std::snprintf(idbuf, sizeof idbuf, "O%06lld", static_cast<long long>(next_order_++));
  std::string id(idbuf);
  if (!cfg_.live) {
    book(i, buy, n, p, id);
    return Value(id);
  }
  // Paper: held until a later bar reaches the price, or the close.
  Order o{id, i, buy, n, p, frozen};
  if (buy) {
    cash_ = cents(cash_ - frozen);
    frozen_cash_ = cents(frozen_cash_ + frozen);
  } else {
    st.frozen_sell += n;
  }
  pending_.push_back(o);
  Record ack;
  ack.set("order_id", Value(id));
  ack.set("stock_code", Value(code));
  ack.set("side", Value(buy ? "buy" : "sell"));
  ack.set("shares", Value(n));
  ack.set("price", Value(p));
  ack.set("status", Value("2"));
  ack.set("time", Value(context_.blotter.current_dt.text));
  bar_acks_.emplace_back(std::move(ack));
  log_.entry("HOST", "order " + id + " accepted: " + (buy ? "buy " : "sell ") + std::to_string(n) + " " + code +
                         " at " + price_text(p));
  update_portfolio();
  return Value(id);
}

// In paper mode the bar's fills leave as one list, in a backtest as one record per fill. The
// queues are emptied on the way out, so a fill is reported once.
std::vector<Value> SimHost::take_trade_reports() {
  if (!bar_fills_.empty()) {
    trade_reports_.emplace_back(Value(std::move(bar_fills_)));
    bar_fills_ = List();
  }
  std::vector<Value> out;
  out.swap(trade_reports_);
  return out;
}

// Holds at most one element, the list of all acknowledgements since the last call; with none there
// is no element, not an empty list.
std::vector<Value> SimHost::take_order_acks() {
  std::vector<Value> out;
  if (!bar_acks_.empty()) {
    out.emplace_back(Value(std::move(bar_acks_)));
    bar_acks_ = List();
  }
  return out;
}

// Gives back what order() reserved. An expired order was never booked, so shares, fees and trade
// counts stay as they are.
void SimHost::expire_orders() {
  for (const Order& o : pending_) {
    SecState& st = sec_[static_cast<std::size_t>(o.sec)];
    if (o.buy) {
      cash_ = cents(cash_ + o.frozen_cash);
      frozen_cash_ = cents(frozen_cash_ - o.frozen_cash);
    } else {
      st.frozen_sell -= o.shares;
    }
    log_.entry("HOST", "order " + o.id + " expired unfilled at the close: " + (o.buy ? "buy " : "sell ") +
                           std::to_string(o.shares) + " " + md_.securities()[static_cast<std::size_t>(o.sec)].code +
                           " at " + price_text(o.price));
  }
  pending_.clear();
  // Clears a rounding remainder below half a cent, so that it does not linger in portfolio_value.
  if (frozen_cash_ != 0 && std::fabs(frozen_cash_) < 0.005) frozen_cash_ = 0;
  update_portfolio();
}

// ---------------------------------------------------------------- the day

void SimHost::begin_day(Day day) {
  // Each day's events are applied once, also when the day is begun again
  // (the run begins its first day before `initialize` for the start value).
  const bool apply_events = !events_day_ || *events_day_ != day;
  events_day_ = day;
  today_ = day;
  today_text_ = date_text(day);
  // Minute 540 is 09:00:00; the clock is set first so that the ex-rights entries below carry the
  // new day's time.
  set_time_text(time_text(day, 9 * 60));
  const auto& secs = md_.securities();
  for (std::size_t i = 0; i < sec_.size(); ++i) {
    SecState& st = sec_[i];
    // From here on, shares bought the day before can be sold.
    st.bought_today = 0;
    st.today.clear();
    st.next = 0;
    if (!st.has_price) {
      // The last close before the first day of the run.
      const DailySeries& d = md_.daily(static_cast<int>(i));
      // The entry before the first daily bar on or after `day` holds the last earlier close. It
      // has to be in place before the events below, which move it onto the new scale.
      auto it = std::lower_bound(d.day.begin(), d.day.end(), day);
      if (it != d.day.begin()) {
        st.last_price = d.close[static_cast<std::size_t>(it - d.day.begin()) - 1];
        st.has_price = true;
      }
    }
    for (const auto& e : md_.events(static_cast<int>(i))) {
      if (e.day != day || !apply_events) continue;
      // Prices move onto the new scale; the account follows.
      if (st.has_price) st.last_price = st.last_price * e.a + e.b;
      // The last bar is rescaled as well, because get_history returns it until the day's first bar
      // arrives.
      if (st.has_bar) {
        st.last_bar.open = st.last_bar.open * e.a + e.b;
        st.last_bar.high = st.last_bar.high * e.a + e.b;
        st.last_bar.low = st.last_bar.low * e.a + e.b;
        st.last_bar.close = st.last_bar.close * e.a + e.b;
      }
      std::string msg = "ex-rights " + secs[i].code + ": a " + double_text(e.a) + ", b " + double_text(e.b);
      if (st.shares > 0) {
        // The holding keeps its worth: 1000 shares at 10.00 with a 0.5 and b -0.1 become 2000
        // shares at 4.90 plus 200.00 in cash, again 10000. With a 0.8, 101 shares make 126.25, so
        // 126 are kept and 0.25 is paid out.
        double exact = static_cast<double>(st.shares) / e.a;
        // The 1e-6 keeps a quotient just below a whole number from losing a share. It can also
        // make `whole` slightly larger than `exact`, hence the lower limit of 0 on the fraction.
        double whole = std::floor(exact + 1e-6);
        double frac = std::max(0.0, exact - whole);
        // Written as a negation so that NaN fails as well; it must precede the cast to an integer.
        if (!(whole <= static_cast<double>(kMaxShares)))
          throw Error("ex-rights " + secs[i].code + " on " + today_text_ + ": a " + double_text(e.a) + " turns " +
                      std::to_string(st.shares) + " shares into " + double_text(whole) + ", more than 1e15");
        auto new_shares = static_cast<std::int64_t>(whole);
        // last_price is already on the new scale here, and b is measured on that scale too, so
        // both sums match the new share count.
        double frac_cash = cents(frac * st.last_price);
        double dividend = cents(-e.b * whole);
        msg += ": shares " + std::to_string(st.shares) + " -> " + std::to_string(new_shares) + ", fraction paid " +
               double_text(frac_cash) + ", cash " + double_text(dividend);
        st.shares = new_shares;
        cash_ = cents(cash_ + frac_cash + dividend);
      }
      log_.entry("HOST", msg);
    }
  }
  // Without a set_universe call the day covers whatever has market data.
  active_.clear();
  if (universe_set_) {
    active_ = universe_;
  } else {
    for (std::size_t i = 0; i < sec_.size(); ++i)
      if (md_.has_market_data(static_cast<int>(i))) active_.push_back(static_cast<int>(i));
  }
  data_.clear();
  for (int i : active_)
    if (sec_[static_cast<std::size_t>(i)].has_price)
      data_.set(secs[static_cast<std::size_t>(i)].code, host::SecurityData{sec_[static_cast<std::size_t>(i)].last_price});
  update_portfolio();
}

// Reads the day's bars and returns the minutes to run, rising and without duplicates. It needs
// today_ and active_ from begin_day, and the returned reference is refilled by the next call.
const std::vector<int>& SimHost::load_day_bars() {
  // The universe may have been named in the pre-open callback.
  if (universe_set_ && active_ != universe_) {
    active_ = universe_;
    data_.clear();
    for (int i : active_) {
      const SecState& st = sec_[static_cast<std::size_t>(i)];
      if (st.has_price) data_.set(md_.securities()[static_cast<std::size_t>(i)].code, host::SecurityData{st.last_price});
    }
  }
  // One flag per minute merges the bar times of the securities: 571 and 573 from one, 571 and 572
  // from another give 571, 572, 573.
  bool mark[24 * 60] = {};
  bool any = false;
  for (int i : active_) {
    SecState& st = sec_[static_cast<std::size_t>(i)];
    md_.read_minute_day(i, today_, st.today);
    st.next = 0;
    for (const auto& b : st.today) {
      mark[b.minute] = true;
      any = true;
    }
  }
  minutes_.clear();
  if (!any) {
    // No market that day for the day's securities: no bars to run.
    log_.entry("HOST", "no minute bars on " + today_text_ + " for the day's securities: no handle_data calls");
    return minutes_;
  }
  for (int m = 0; m < 24 * 60; ++m)
    if (mark[m]) minutes_.push_back(m);
  return minutes_;
}

void SimHost::today_time(std::string& t, int minute) const {
  // Only the minute is written when `t` already holds a time of today.
  const bool today = t.size() == 19 && t.compare(0, 10, today_text_) == 0 && t[10] == ' ' && t[13] == ':' &&
                     t.compare(16, 3, ":00") == 0;
  if (!today) t = today_text_ + " 00:00:00";
  // Minute 571 gives 0, 9, 3 and 1, that is 09:31. The last digit can use minute % 10 directly
  // because 60 is a multiple of 10.
  t[11] = static_cast<char>('0' + minute / 600);
  t[12] = static_cast<char>('0' + minute / 60 % 10);
  t[14] = static_cast<char>('0' + minute % 60 / 10);
  t[15] = static_cast<char>('0' + minute % 10);
}

void SimHost::close_day() {
  // A security without a minute bar today (outside the day's universe, past
  // the end of its minute file, before the minute history) takes today's
  // daily close, which is on today's scale, as its last price: the day is
  // valued at its own close, not at an older price. One with minute bars
  // keeps its last bar's close; one with neither keeps its last price.
  for (std::size_t i = 0; i < sec_.size(); ++i) {
    SecState& st = sec_[i];
    if (!st.today.empty()) continue;
    const DailySeries& d = md_.daily(static_cast<int>(i));
    if (const auto row = daily_row(d, today_)) {
      st.last_price = d.close[*row];
      st.has_price = true;
    }
  }
  update_portfolio();
}

// Moves the clock first, then prices, then paper fills, because book() stamps a fill with
// current_dt and the strategy is to see the state at the bar's end. Minutes must rise within a
// day, as released bars are not taken back.
void SimHost::advance(int minute) {
  // The bar time is patched in place: no allocation per bar.
  std::string& t = context_.blotter.current_dt.text;
  if (t.size() != 19 || t.compare(0, 10, today_text_) != 0) t = today_text_ + " 00:00:00";
  t[11] = static_cast<char>('0' + minute / 600);
  t[12] = static_cast<char>('0' + minute / 60 % 10);
  t[14] = static_cast<char>('0' + minute % 60 / 10);
  t[15] = static_cast<char>('0' + minute % 10);
  t[17] = '0';
  t[18] = '0';
  const auto& secs = md_.securities();
  data_count_ = 0;
  for (int i : active_) {
    SecState& st = sec_[static_cast<std::size_t>(i)];
    bool fresh = false;
    // Releases the bars up to this minute; get_history reads below `next` alone, so later bars
    // stay hidden. A security without a bar at this minute keeps its earlier price.
    while (st.next < st.today.size() && st.today[st.next].minute <= minute) {
      st.last_bar = st.today[st.next++];
      st.last_bar_day = today_;
      st.has_bar = true;
      st.has_price = true;
      st.last_price = st.last_bar.close;
      fresh = true;
    }
    if (st.has_price) {
      data_.set(secs[static_cast<std::size_t>(i)].code, host::SecurityData{st.last_price});
      ++data_count_;
    }
    // Without a fresh bar, last_bar is older than the latest orders, and its range must not fill
    // an order placed after it.
    if (!fresh || pending_.empty()) continue;
    // Paper: orders of this security placed before this bar fill when the
    // bar's range reaches their price.
    for (std::size_t k = 0; k < pending_.size();) {
      Order& o = pending_[k];
      bool reach = o.sec == i && (o.buy ? st.last_bar.low <= o.price : st.last_bar.high >= o.price);
      if (!reach) {
        ++k;
        continue;
      }
      // Copied because `o` refers into pending_, where erase shifts the elements. `k` stays put,
      // as the next order moves into this place.
      Order done = o;
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(k));
      if (done.buy) {
        // The reserve goes back whole before book() charges the actual cost; otherwise the buy
        // would be paid for twice.
        cash_ = cents(cash_ + done.frozen_cash);
        frozen_cash_ = cents(frozen_cash_ - done.frozen_cash);
        if (std::fabs(frozen_cash_) < 0.005) frozen_cash_ = 0;
      } else {
        st.frozen_sell -= done.shares;
      }
      // The fill is at the order's own price even when the bar went past it: a buy at 1.234 with a
      // bar low of 1.230 pays 1.234.
      book(done.sec, done.buy, done.shares, done.price, done.id);
    }
  }
  // Needed even when nothing was filled, since the new prices change the value of the holdings.
  update_portfolio();
}

}  // namespace velmora::sim
