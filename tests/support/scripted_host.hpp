// A host for the strategy's own tests: every operation is served from data a
// test scripts beforehand, and everything the strategy does to the host is
// recorded in order.
//
// - a fresh research directory per host (removed when the host goes);
// - the host log captured entry by entry, with the text form of objects;
// - is_trade() as configured; two providers whose order books differ, so a
//   test can tell which one the strategy bound;
// - scripted bars, calendar, listing dates, ex-rights tables, positions and
//   order results; every call of set_universe, get_history, order, ... kept.
//
// Typical use:
//   ScriptedHost host(/*live=*/false);
//   host.bind();                     // the module's load
//   velmora::initialize(host.context);
//   EXPECT_EQ(host.log_texts(), (std::vector<std::string>{...}));
#pragma once

#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/value.hpp"
#include "host/host.hpp"
#include "host/objects.hpp"

namespace velmora::testing {

struct LogEntry {
  std::string level;  // "info" or "error"
  std::string text;   // the text form the host log shows
  bool operator==(const LogEntry&) const = default;
};

struct OrderCall {
  std::string code;
  Value amount;
  Value price;
};

class ScriptedHost : public host::Host {
 public:
  explicit ScriptedHost(bool live = false);
  ~ScriptedHost() override;
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // Binds the strategy to this host (the module's load) and fixes the
  // strategy's clock at `clock` (default 2024-03-05 09:31:02 local time).
  void bind();
  static std::time_t default_clock();

  // --- what the test scripts -------------------------------------------------
  bool live;
  host::Context context;
  host::Data data;
  // get_history(count, freq, ...) for (code, freq): the whole table; the host
  // returns its last `count` rows (all of them when fewer). No entry: nothing.
  std::map<std::pair<std::string, std::string>, host::Table> history;
  // The calendar, dates YYYY-MM-DD in order.
  std::vector<std::string> calendar;
  // code -> listed_date text.
  std::map<std::string, std::string> listed_dates;
  // (code, date) -> ex-rights table.
  std::map<std::pair<std::string, std::string>, host::Table> exrights;
  // code -> position; a missing code has zero shares.
  std::map<std::string, host::Position> positions;
  // Results of the next order() calls, in order; when empty, order ids
  // "order-1", "order-2", ... are returned.
  std::deque<Value> order_results;
  // Order books per provider; a code without one gets a book built from
  // `price` (live: bids price-0.001*k; backtest: price-0.002*k, asks alike).
  std::map<std::string, host::GearQuote> live_quotes, backtest_quotes;
  // Failure injection: the named operation throws Error when called.
  std::string fail_operation;
  // The first fail_skip_calls calls of fail_operation still succeed (counted
  // down as they happen), so that a later call of a step can be made to fail.
  mutable int fail_skip_calls = 0;

  // --- what the test reads back ---------------------------------------------
  std::vector<LogEntry> log_entries;
  std::vector<std::vector<std::string>> universe_calls;
  std::vector<OrderCall> order_calls;
  std::vector<host::CommissionArgs> commission_calls;
  std::vector<std::string> live_gear_calls, backtest_gear_calls;
  std::vector<std::string> history_calls;  // "code freq count fields..."
  int is_trade_calls = 0;

  [[nodiscard]] std::vector<std::string> log_texts() const;
  void clear_log() { log_entries.clear(); }
  // The research directory, ending in '/'.
  [[nodiscard]] const std::string& research() const { return research_; }
  // Whole-file helpers on the research directory.
  [[nodiscard]] std::string read_file(const std::string& name) const;
  [[nodiscard]] bool file_exists(const std::string& name) const;
  void write_file(const std::string& name, const std::string& content) const;
  // The lines of the strategy log file of this host's mode, without the time
  // stamp of the default clock and without the backtest's start line.
  [[nodiscard]] std::vector<std::string> strategy_log_lines() const;

  // --- host::Host --------------------------------------------------------------
  host::G& g() override { return g_; }
  host::Log& log() override { return log_; }
  bool is_trade() override;
  std::string get_research_path() override;
  void set_universe(const std::vector<std::string>& codes) override;
  std::optional<host::Table> get_history(std::int64_t count, const std::string& frequency,
                                         const std::vector<std::string>& fields, const std::string& code,
                                         const host::HistoryOptions& options) override;
  host::TradeDays get_trade_days(const std::string& start, const std::string& end) override;
  Value get_stock_info(const std::string& code, const std::vector<std::string>& fields) override;
  std::optional<host::Table> get_stock_exrights(const std::string& code, const std::string& date) override;
  host::Position get_position(const std::string& code) override;
  Value order(const std::string& code, const Value& amount, const Value& price) override;
  host::ModeProvider& live_provider() override { return live_provider_; }
  host::ModeProvider& backtest_provider() override { return backtest_provider_; }

 private:
  struct CapturingLog : host::Log {
    ScriptedHost* owner = nullptr;
    void info(const Value& x) override;
    void info(const host::Table& t) override;
    void info(const std::optional<host::Table>& t) override;
    void error(const std::string& text) override;
  };
  struct Provider : host::ModeProvider {
    ScriptedHost* owner = nullptr;
    bool is_live = false;
    host::GearQuote get_gear_price(const std::string& code) override;
    void set_commission(const host::CommissionArgs& args) override;
  };
  void maybe_fail(const char* operation) const;

  std::string research_;
  host::G g_;
  CapturingLog log_;
  Provider live_provider_, backtest_provider_;
  int next_order_id_ = 1;
};

// A table of named columns from rows; labels are the row index.
host::Table make_table(const std::vector<std::string>& columns, const std::vector<Value>& labels,
                       const std::vector<std::vector<double>>& rows);

}  // namespace velmora::testing
