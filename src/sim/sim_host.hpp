// Our host engine's side of the strategy interface, served from market-data
// files: the calendar, daily and one-minute bars, ex-rights factors, the
// order book, positions and cash, orders and fills, in backtest and in
// paper-live mode. The day loop that drives it is sim/run.hpp.
//
// Orders: buys in whole lots of 100 shares, sells of at most the sellable
// shares (T+1: shares bought today are sellable from the next trading day);
// an order is filled whole or refused, never clipped. In
// backtest an allowed order fills inside `order` at its price; in paper mode
// it is acknowledged after the bar, fills on a later bar of the day whose range
// reaches its price (at its price), and expires at the close. Cash and shares
// of a pending order are held back from new orders.
//
// Order book: from the close of the current bar c, with the tick t of the
// security type (0.001 for ETF and LOF, 0.01 for stocks): bid level k is
// c − (k−1)·t, ask level k is c + k·t, where c is the close rounded to the
// tick; bids never go below one tick.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "sim/market_data.hpp"
#include "sim/terminal.hpp"

namespace velmora::sim {

struct Commission {
  double ratio = 0.0003;
  double minimum = 5.0;
};

struct Holding {
  std::string code;
  std::int64_t shares = 0;
};

struct HostConfig {
  bool live = false;
  std::string research_dir;    // ends in '/' after construction
  std::string host_log_path;   // "" for research_dir + "host.log"
  bool discard_host_log = false;
  double cash = 1000000.0;
  Commission default_commission;
  std::vector<Holding> holdings;
};

// The research directory of `cfg` ending in '/', and the host log's path
// ("/dev/null" when it is discarded).
std::string research_dir_of(const HostConfig& cfg);
std::string host_log_path(const HostConfig& cfg);
// Whether the host log of `cfg` is the research directory's host.log: the
// default one, or a path given for the host log that names that file.
bool host_log_is_the_directorys(const HostConfig& cfg);

// How often something happened in a run, and when and what first.
struct Occurrences {
  std::int64_t count = 0;
  std::string first_time, first_message;
  std::string first_detail;  // the first's detail line ("" when none)
  // Counts one at `time`; true when it is the first.
  bool add(const std::string& time, const std::string& message, const std::string& detail = "");
};

// One fill, as written to trades.csv.
struct Fill {
  std::string time, code, side, order_id;
  std::int64_t shares = 0;
  double price = 0, fee = 0;
};

class SimHost : public host::Host {
 public:
  SimHost(const MarketData& md, HostConfig cfg);
  ~SimHost() override;
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  // --- host::Host
  host::G& g() override { return g_; }
  host::Log& log() override { return log_; }
  bool is_trade() override { return cfg_.live; }
  std::string get_research_path() override { return cfg_.research_dir; }
  void set_universe(const std::vector<std::string>& codes) override;
  std::optional<host::Table> get_history(std::int64_t count, const std::string& frequency,
                                         const std::vector<std::string>& fields, const std::string& code,
                                         const host::HistoryOptions& options) override;
  bool get_history_into(host::Table& out, std::int64_t count, const std::string& frequency,
                        const std::vector<std::string>& fields, const std::string& code,
                        const host::HistoryOptions& options) override;
  host::TradeDays get_trade_days(const std::string& start, const std::string& end) override;
  Value get_stock_info(const std::string& code, const std::vector<std::string>& fields) override;
  std::optional<host::Table> get_stock_exrights(const std::string& code, const std::string& date) override;
  host::Position get_position(const std::string& code) override;
  Value order(const std::string& code, const Value& amount, const Value& price) override;
  host::ModeProvider& live_provider() override { return live_provider_; }
  host::ModeProvider& backtest_provider() override { return backtest_provider_; }

  // --- driven by the day loop
  host::Context& context() { return context_; }
  host::Data& data() { return data_; }
  // Starts a trading day: applies its ex-rights events to the account and
  // the last prices, makes yesterday's purchases sellable, fills `data` with
  // the last prices of the day's securities. Time: 09:00:00.
  void begin_day(Day day);
  // Reads the day's minute bars of the day's securities (the universe as
  // set_universe last named it, or every security with data before that);
  // returns the bar end minutes of the day (none when no security has bars
  // that day).
  const std::vector<int>& load_day_bars();
  // Moves to the bar ending at `minute`: new bars update prices and `data`;
  // in paper mode pending orders are matched against the new bars and the
  // reports of the fills are returned (empty when none filled).
  void advance(int minute);
  // Paper mode: pending orders expire (logged); cash and shares are released.
  void expire_orders();
  // After the close: a security without a minute bar today that has a daily
  // bar today takes that bar's close as its last price (for the valuation and
  // the next day).
  void close_day();
  void set_time_text(const std::string& t);
  // Reports waiting to be delivered once the current callback has returned.
  std::vector<Value> take_trade_reports();  // backtest: one mapping each; paper: one list per bar
  std::vector<Value> take_order_acks();     // paper: one list per bar
  // Refreshes context.portfolio from the account and the last prices.
  void update_portfolio();

  // Records a callback failure in the host log.
  void report_failure(const std::string& callback, const std::string& what);
  // One entry of the host's own in the host log (level HOST).
  void note(const std::string& text);
  // Writes buffered host-log entries out (after every callback). Throws Error
  // when the host log or trades.csv could not be written (a full disk, a
  // file-size limit): a run must not end as a success with records lost.
  void flush_log();

  // The host log's path, or "" when it is discarded.
  [[nodiscard]] std::string host_log_shown() const { return cfg_.discard_host_log ? "" : log_path_; }
  // " (every WHAT is in PATH)", where PATH is the host log as shown on a
  // terminal; "" when the host log is discarded.
  [[nodiscard]] std::string where_logged(std::string_view what) const;
  // Stderr of the run: its messages and the progress line.
  Console& console() { return console_; }

  // The strategy's error entries of the host log (log.error), and the orders
  // refused, with the bar time and text of the first.
  [[nodiscard]] const Occurrences& strategy_errors() const { return log_.errors; }
  [[nodiscard]] const Occurrences& refused_orders() const { return refused_; }

  // The account's value at the start of the day begun, for the run's initial
  // value: cash, and shares at their last price. A held security without a
  // price yet (no daily bar before the day) is valued at its daily bar's
  // open that day.
  [[nodiscard]] double opening_value() const;
  [[nodiscard]] double total_cash() const { return cash_ + frozen_cash_; }
  [[nodiscard]] double market_value() const;
  [[nodiscard]] double fees() const { return fees_; }
  [[nodiscard]] std::int64_t fill_count() const { return fill_count_; }
  [[nodiscard]] std::int64_t buy_count() const { return buy_count_; }
  [[nodiscard]] const std::map<std::string, Commission>& commissions() const { return commissions_; }
  [[nodiscard]] std::int64_t shares_of(const std::string& code) const;
  [[nodiscard]] const std::string& current_time() const { return context_.blotter.current_dt.text; }
  // Securities in `data` on the current bar.
  [[nodiscard]] std::size_t data_size() const { return data_count_; }

 private:
  // The host log: entries gather in `pending` and go to the unbuffered
  // stream `out` a chunk at a time, and whole at every flush_log.
  struct FileLog : host::Log {
    std::FILE* out = nullptr;
    const std::string* time = nullptr;
    std::unique_ptr<char[]> pending;
    std::size_t pending_size = 0;
    int write_errno = 0;  // of the first write that failed
    Occurrences errors;   // the strategy's error entries; the first also goes to stderr
    Console* console = nullptr;
    std::string where;    // " (every error is in PATH)", or "" without a host log
    void info(const Value& x) override;
    void info(const host::Table& t) override;
    void info(const std::optional<host::Table>& t) override;
    void error(const std::string& text) override;
    void error(const std::string& text, const std::string& detail) override;
    void entry(std::string_view level, std::string_view text);
    // Hands the pending entries to the stream.
    void drain();
    // Writes `n` bytes to the stream, keeping the error of a failed write.
    void write_out(const char* bytes, std::size_t n);
  };
  struct Provider : host::ModeProvider {
    SimHost* owner = nullptr;
    host::GearQuote get_gear_price(const std::string& code) override;
    void set_commission(const host::CommissionArgs& args) override;
  };
  struct SecState {
    bool has_price = false;
    double last_price = 0;
    bool has_bar = false;
    MinuteBar last_bar;
    Day last_bar_day = 0;
    std::vector<MinuteBar> today;
    std::size_t next = 0;  // first bar of today not yet reached
    // account
    std::int64_t shares = 0;
    std::int64_t bought_today = 0;
    std::int64_t frozen_sell = 0;
  };
  struct Order {
    std::string id;
    int sec = 0;
    bool buy = true;
    std::int64_t shares = 0;
    double price = 0;
    double frozen_cash = 0;
  };

  [[nodiscard]] double fee_for(const Security& s, double value) const;
  void book(int sec, bool buy, std::int64_t shares, double price, const std::string& id);
  Value refuse(const std::string& code, const Value& amount, const Value& price, const std::string& why);
  Record fill_report(int sec, bool buy, std::int64_t shares, double price, double fee, const std::string& id) const;
  // md_.find(code), remembering the last code asked for: one decision asks
  // for the same code several times in a row (order book, last bar,
  // position, order), and a code's place in the market data never changes.
  [[nodiscard]] int code_index(const std::string& code);
  // "YYYY-MM-DD HH:MM:00" of today, into `t`.
  void today_time(std::string& t, int minute) const;

  const MarketData& md_;
  HostConfig cfg_;
  Console console_;
  host::G g_;
  FileLog log_;
  Provider live_provider_;
  Provider backtest_provider_;
  std::map<std::string, Commission> commissions_;
  host::Context context_;
  host::Data data_;

  Day today_ = 0;
  std::string today_text_;
  std::optional<Day> events_day_;
  std::vector<SecState> sec_;
  std::vector<int> universe_;  // empty: every security with market data
  bool universe_set_ = false;
  std::vector<int> active_;    // the day's securities
  std::vector<int> minutes_;
  std::size_t data_count_ = 0;

  double cash_ = 0;         // available
  double frozen_cash_ = 0;  // held for pending buys (paper)
  double fees_ = 0;
  std::int64_t fill_count_ = 0, buy_count_ = 0;
  std::int64_t next_order_ = 1;
  std::vector<Order> pending_;
  Occurrences refused_;
  std::vector<Value> trade_reports_;
  List bar_fills_;
  List bar_acks_;
  std::vector<Value> order_acks_;
  std::FILE* trades_ = nullptr;
  int trades_errno_ = 0;
  std::set<int> no_minute_warned_;
  std::string log_path_;
  std::string label_;      // the row label of a minute bar being composed
  std::string last_code_;  // code_index's last question and answer
  int last_code_index_ = -1;
  void note_trades_written();
};

}  // namespace velmora::sim
