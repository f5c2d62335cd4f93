// The host engine as the strategy sees it.
//
// A host engine implements `Host`; the strategy binds it once when it is
// loaded (host/binding.hpp) and from then on calls the bound names only. The
// interface holds the thirteen names the strategy uses: the global object `g`,
// the logger `log`, and the operations below (`get_history` also in a form
// that fills a table the caller keeps). `get_gear_price` and
// `set_commission` come from one of two providers, live trading or backtest,
// chosen at load by the answer of `is_trade()`.
//
// Every operation may throw; the strategy does not catch, so the failure ends
// the callback and reaches the host's dispatcher.
//
// Not thread-safe: the host makes one callback at a time on its own thread,
// and the strategy calls back into the host only from inside a callback.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/value.hpp"
#include "host/objects.hpp"

namespace velmora::host {

// The host's global object. The strategy keeps its whole state on it, as one
// object of its own that the host holds but never looks into. Before the
// strategy's start-up callback there is none.
class G {
 public:
  struct Attributes {
    virtual ~Attributes() = default;
  };
  [[nodiscard]] bool has_attributes() const { return attrs_ != nullptr; }
  [[nodiscard]] Attributes* attributes() const { return attrs_.get(); }
  void set_attributes(std::unique_ptr<Attributes> a) { attrs_ = std::move(a); }

 private:
  std::unique_ptr<Attributes> attrs_;
};

// The host's log: one entry per call. A text may hold line feeds and is
// logged unchanged; other values and host objects in the host's text form.
class Log {
 public:
  virtual ~Log() = default;
  virtual void info(const Value& x) = 0;
  virtual void info(const Table& table) = 0;
  virtual void info(const std::optional<Table>& table) = 0;
  virtual void error(const std::string& text) = 0;
  // An error entry whose text is followed by a detail on a line of its own
  // (where a plan file broke its notation): logged as the text, a line feed
  // and the detail. A host that shows errors elsewhere can tell the two
  // apart; by default it is one entry like any other.
  virtual void error(const std::string& text, const std::string& detail) {
    error(detail.empty() ? text : text + "\n" + detail);
  }
};

// The operations whose provider differs between live trading and backtest.
class ModeProvider {
 public:
  virtual ~ModeProvider() = default;
  virtual GearQuote get_gear_price(const std::string& code) = 0;
  virtual void set_commission(const CommissionArgs& args) = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  virtual G& g() = 0;
  virtual Log& log() = 0;

  // True in live trading (paper runs included), false in backtest.
  virtual bool is_trade() = 0;
  // The directory of the strategy's files, ending in a path separator.
  virtual std::string get_research_path() = 0;
  // The codes traded today.
  virtual void set_universe(const std::vector<std::string>& codes) = 0;
  // Bars of one security oldest first ("1d" or "1m"), or nothing.
  virtual std::optional<Table> get_history(std::int64_t count, const std::string& frequency,
                                           const std::vector<std::string>& fields, const std::string& code,
                                           const HistoryOptions& options) = 0;
  // get_history into a table the caller keeps from call to call, so that a
  // host can reuse its storage: true with `out` holding the table get_history
  // gives, false where it gives nothing (`out` then holds nothing of use).
  // This default asks get_history.
  virtual bool get_history_into(Table& out, std::int64_t count, const std::string& frequency,
                                const std::vector<std::string>& fields, const std::string& code,
                                const HistoryOptions& options) {
    std::optional<Table> table = get_history(count, frequency, fields, code, options);
    if (!table) return false;
    out = std::move(*table);
    return true;
  }
  // The calendar's trading days d with start <= d <= end (dates YYYY-MM-DD).
  virtual TradeDays get_trade_days(const std::string& start, const std::string& end) = 0;
  // A mapping from the code to a record of the requested fields.
  virtual Value get_stock_info(const std::string& code, const std::vector<std::string>& fields) = 0;
  // The ex-rights factors of an event on `date` (YYYY-MM-DD), or nothing.
  virtual std::optional<Table> get_stock_exrights(const std::string& code, const std::string& date) = 0;
  // Always a position, with zero shares when none is held.
  virtual Position get_position(const std::string& code) = 0;
  // Places an order (negative amount sells); an order id, or the empty value
  // when no order was placed.
  virtual Value order(const std::string& code, const Value& amount, const Value& price) = 0;

  virtual ModeProvider& live_provider() = 0;
  virtual ModeProvider& backtest_provider() = 0;
};

}  // namespace velmora::host
