/*
 * Plays the host from containers a test fills in: queries look up scripted data and fall back to
 * an empty or default answer, while calls with an effect are appended to public lists. The host
 * operations pass through maybe_fail(), which can turn a chosen call into an Error. Where the
 * recording comes before that check, a failed call still shows in the list; where it comes after,
 * it does not. bind() connects the strategy and pins its clock, and the destructor undoes both.
 */
#include "support/scripted_host.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "host/binding.hpp"
#include "host/text_form.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;

ScriptedHost::ScriptedHost(bool live_mode) : live(live_mode) {
  std::string tmpl = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp replaces the six X's inside tmpl itself, so tmpl names the real directory afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw Error("cannot create a research directory for the test");
  research_ = tmpl + "/";
  // The log and both providers reach the scripted data through these back pointers, which stay
  // valid because the host cannot be copied.
  log_.owner = this;
  live_provider_.owner = this;
  live_provider_.is_live = true;
  backtest_provider_.owner = this;
  context.blotter.current_dt.text = "2024-03-05 09:31:00";
  context.portfolio.cash = 100000.0;
  context.portfolio.portfolio_value = 100000.0;
}

// Unbinds first, while the members are still alive, and clears the pinned clock so it does not
// carry over to the next test.
ScriptedHost::~ScriptedHost() {
  host::unbind();
  set_clock_for_testing({});
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  fs::remove_all(research_, ec);
}

std::time_t ScriptedHost::default_clock() {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2 is March.
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 9;
  tm.tm_min = 31;
  tm.tm_sec = 2;
  // A negative value lets mktime work out daylight saving time, so the local time reads 09:31:02
  // in whatever zone the test runs.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void ScriptedHost::bind() {
  set_clock_for_testing([] { return default_clock(); });
  host::bind(*this);
}

std::vector<std::string> ScriptedHost::log_texts() const {
  std::vector<std::string> out;
  out.reserve(log_entries.size());
  for (const auto& e : log_entries) out.push_back(e.text);
  return out;
}

// A missing file gives an empty list here, whereas read_file() would throw.
std::vector<std::string> ScriptedHost::strategy_log_lines() const {
  const std::string name = live ? "velmora_log.log" : "test_velmora_log.log";
  std::vector<std::string> out;
  if (!file_exists(name)) return out;
  std::istringstream in(read_file(name));
  std::string line;
  const std::string stamp = "2024-03-05 09:31:02 ";
  while (std::getline(in, line)) {
    // rfind with position 0 matches at the start only: "2024-03-05 09:31:02 allx" becomes "allx",
    // and a line with another stamp is kept whole.
    if (line.rfind(stamp, 0) == 0) line = line.substr(stamp.size());
    if (!live && line == "开始回测") continue;
    out.push_back(line);
  }
  return out;
}

std::string ScriptedHost::read_file(const std::string& name) const {
  std::ifstream in(research_ + name, std::ios::binary);
  if (!in) throw Error("test: no file " + name);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ScriptedHost::file_exists(const std::string& name) const { return fs::exists(research_ + name); }

void ScriptedHost::write_file(const std::string& name, const std::string& content) const {
  std::ofstream out(research_ + name, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw Error("test: cannot write " + name);
}

// With fail_skip_calls at 2, the first two calls of the named operation pass and the third and
// later ones throw. Calls of other operations leave the counter alone.
void ScriptedHost::maybe_fail(const char* operation) const {
  if (fail_operation != operation) return;
  if (fail_skip_calls > 0) {
    --fail_skip_calls;
    return;
  }
  throw Error(std::string("scripted failure of ") + operation);
}

bool ScriptedHost::is_trade() {
  // Counted before the failure check, so a failing call counts too.
  ++is_trade_calls;
  maybe_fail("is_trade");
  return live;
}

std::string ScriptedHost::get_research_path() {
  maybe_fail("get_research_path");
  return research_;
}

void ScriptedHost::set_universe(const std::vector<std::string>& codes) {
  maybe_fail("set_universe");
  universe_calls.push_back(codes);
}

std::optional<host::Table> ScriptedHost::get_history(std::int64_t count, const std::string& frequency,
                                                     const std::vector<std::string>& fields, const std::string& code,
                                                     const host::HistoryOptions& options) {
  // The recorded text also carries the options, for example "512880.SS 1d 5 close fq=pre
  // include=False".
  std::string call = code + " " + frequency + " " + std::to_string(count);
  for (const auto& f : fields) call += " " + f;
  call += " fq=" + options.fq + (options.include ? " include=True" : " include=False");
  history_calls.push_back(call);
  maybe_fail("get_history");
  auto it = history.find({code, frequency});
  if (it == history.end()) return std::nullopt;
  const host::Table& all = it->second;
  std::size_t n = all.rows();
  // A negative count takes the whole table. With 10 rows, a count of 3 gives take 3 and from 7, so
  // rows 7 to 9; a count of 20 is capped at 10.
  std::size_t take = count < 0 ? n : std::min<std::size_t>(n, static_cast<std::size_t>(count));
  std::size_t from = n - take;
  host::Table out;
  for (const auto& f : fields) {
    // A field the table lacks is left out, so the result can have fewer columns than were asked
    // for.
    if (!all.has_column(f)) continue;
    const auto& col = all.column(f);
    out.columns.push_back(f);
    out.values.emplace_back(col.begin() + static_cast<std::ptrdiff_t>(from), col.end());
  }
  // Cut at the same row as the columns, so each label stays with its values.
  out.index.assign(all.index.begin() + static_cast<std::ptrdiff_t>(from), all.index.end());
  return out;
}

// Both ends are inclusive. The binary searches need the calendar sorted, and YYYY-MM-DD text sorts
// as dates do. From 03-01, 03-04 and 03-05, the range 03-02 to 03-04 gives 03-04 alone.
host::TradeDays ScriptedHost::get_trade_days(const std::string& start, const std::string& end) {
  maybe_fail("get_trade_days");
  auto lo = std::lower_bound(calendar.begin(), calendar.end(), start);
  auto hi = std::upper_bound(calendar.begin(), calendar.end(), end);
  // A start later than the end can put hi before lo; this makes the range empty instead of giving
  // a negative length.
  if (hi < lo) hi = lo;
  return host::TradeDays(calendar.data() + (lo - calendar.begin()), static_cast<std::size_t>(hi - lo));
}

// The answer is nested, code to field to value. Only listed_date is served: other fields are
// omitted, and an unknown code gets an empty value for it.
Value ScriptedHost::get_stock_info(const std::string& code, const std::vector<std::string>& fields) {
  maybe_fail("get_stock_info");
  Record info;
  for (const auto& f : fields) {
    if (f == "listed_date") {
      auto it = listed_dates.find(code);
      info.set(f, it == listed_dates.end() ? Value() : Value(it->second));
    }
  }
  Record out;
  out.set(code, Value(std::move(info)));
  return Value(std::move(out));
}

std::optional<host::Table> ScriptedHost::get_stock_exrights(const std::string& code, const std::string& date) {
  maybe_fail("get_stock_exrights");
  auto it = exrights.find({code, date});
  if (it == exrights.end()) return std::nullopt;
  return it->second;
}

host::Position ScriptedHost::get_position(const std::string& code) {
  maybe_fail("get_position");
  auto it = positions.find(code);
  if (it == positions.end()) return host::Position{code, 0, 0};
  return it->second;
}

// The call is recorded before the failure check, so a test can see an order that threw. Scripted
// results use up no default ids: after one scripted result, the next order returns "order-1".
Value ScriptedHost::order(const std::string& code, const Value& amount, const Value& price) {
  order_calls.push_back(OrderCall{code, amount, price});
  maybe_fail("order");
  if (!order_results.empty()) {
    Value v = order_results.front();
    order_results.pop_front();
    return v;
  }
  return Value("order-" + std::to_string(next_order_id_++));
}

// The failure check comes first, so a log call that throws leaves no entry.
void ScriptedHost::CapturingLog::info(const Value& x) {
  owner->maybe_fail("log.info");
  owner->log_entries.push_back({"info", host::log_text(x)});
}
void ScriptedHost::CapturingLog::info(const host::Table& t) {
  owner->maybe_fail("log.info");
  owner->log_entries.push_back({"info", host::log_text(t)});
}
void ScriptedHost::CapturingLog::info(const std::optional<host::Table>& t) {
  owner->maybe_fail("log.info");
  owner->log_entries.push_back({"info", host::log_text(t)});
}
void ScriptedHost::CapturingLog::error(const std::string& text) {
  owner->maybe_fail("log.error");
  owner->log_entries.push_back({"error", text});
}

// The call goes to the list of the provider that was asked, even if it then fails. A scripted
// quote is returned unchanged; otherwise a book is built around the data's price, or around 0 for
// a code without data.
host::GearQuote ScriptedHost::Provider::get_gear_price(const std::string& code) {
  (is_live ? owner->live_gear_calls : owner->backtest_gear_calls).push_back(code);
  owner->maybe_fail("get_gear_price");
  auto& quotes = is_live ? owner->live_quotes : owner->backtest_quotes;
  auto it = quotes.find(code);
  if (it != quotes.end()) return it->second;
  double price = owner->data.contains(code) ? owner->data[code].price : 0.0;
  double step = is_live ? 0.001 : 0.002;
  host::GearQuote q;
  // Levels run from 1 to 5. At price 1.0 the first live bid and offer are 0.999 and 1.001, and the
  // backtest ones 0.998 and 1.002.
  for (int k = 1; k <= 5; ++k) {
    q.bid_grp[k] = {price - step * k, 1000.0};
    q.offer_grp[k] = {price + step * k, 1000.0};
  }
  return q;
}

void ScriptedHost::Provider::set_commission(const host::CommissionArgs& args) {
  owner->maybe_fail("set_commission");
  owner->commission_calls.push_back(args);
}

// Rows beyond the end of labels get an empty value as label, and surplus labels are ignored.
host::Table make_table(const std::vector<std::string>& columns, const std::vector<Value>& labels,
                       const std::vector<std::vector<double>>& rows) {
  host::Table t;
  t.columns = columns;
  t.values.resize(columns.size());
  for (std::size_t r = 0; r < rows.size(); ++r) t.add_row(r < labels.size() ? labels[r] : Value(), rows[r]);
  return t;
}

}  // namespace velmora::testing
