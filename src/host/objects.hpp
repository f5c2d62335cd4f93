// The objects the host engine hands to the strategy: the run context, the
// market data of a bar, tables of bars, positions and the order book.
//
// The host owns these objects and passes them by reference; it may update
// them while a callback runs (in backtest an order fills inside `order`, and
// `context.portfolio.cash` shows that at once).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/value.hpp"

namespace velmora::host {

// The date and time of the current call; the strategy reads only its text
// form "YYYY-MM-DD HH:MM:SS".
struct DateTime {
  std::string text;
  [[nodiscard]] const std::string& str() const { return text; }
};

struct Blotter {
  DateTime current_dt;
};

struct Portfolio {
  double cash = 0.0;             // available cash
  double portfolio_value = 0.0;  // cash plus the market value of all positions
};

struct Context {
  Blotter blotter;
  Portfolio portfolio;
};

// data[code]: what the strategy reads of one security on the current bar.
struct SecurityData {
  double price = 0.0;  // close of the bar ending now (the last one for a suspended code)
};

class Data {
 public:
  // A code the host does not serve today is an error, never an insertion.
  [[nodiscard]] const SecurityData& operator[](std::string_view code) const {
    auto it = by_code_.find(std::string(code));
    if (it == by_code_.end()) throw Error("KeyError: no market data for '" + std::string(code) + "'");
    return it->second;
  }
  void set(const std::string& code, SecurityData d) { by_code_[code] = d; }
  [[nodiscard]] bool contains(const std::string& code) const { return by_code_.count(code) != 0; }
  void clear() { by_code_.clear(); }

 private:
  std::unordered_map<std::string, SecurityData> by_code_;
};

// A table of bars (or ex-rights factors) with named columns, rows oldest first.
// `index` labels the rows: a datetime text for bars, the date as the integer
// YYYYMMDD for ex-rights rows.
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> values;  // values[c][r]
  std::vector<Value> index;

  [[nodiscard]] std::size_t rows() const { return index.size(); }
  [[nodiscard]] bool has_column(std::string_view name) const;
  // The column of that name; Error when there is none.
  [[nodiscard]] const std::vector<double>& column(std::string_view name) const;
  // The column as one number: Error unless the table holds exactly one row.
  [[nodiscard]] double scalar(std::string_view name) const;
  // Append a row; `row` holds one value per column, in column order.
  void add_row(Value label, const std::vector<double>& row);
};

struct Position {
  std::string code;
  std::int64_t amount = 0;         // shares held
  std::int64_t enable_amount = 0;  // shares that can be sold now
};

// One side of the five-level order book: level k (1 the best, 5 the last)
// holds [price, volume]. A level outside 1..5 is an Error. Fixed storage: the
// decision reads a book on every bar of every security.
class GearSide {
 public:
  using Level = std::array<double, 2>;
  [[nodiscard]] const Level& at(int k) const { return levels_[index(k)]; }
  Level& at(int k) { return levels_[index(k)]; }
  Level& operator[](int k) { return at(k); }

 private:
  static std::size_t index(int k) {
    if (k < 1 || k > 5) throw Error("KeyError: no order-book level " + std::to_string(k));
    return static_cast<std::size_t>(k - 1);
  }
  std::array<Level, 5> levels_{};
};

// The five-level order book: bids and asks.
struct GearQuote {
  GearSide bid_grp;
  GearSide offer_grp;
};

// Keyword arguments of set_commission.
struct CommissionArgs {
  double commission_ratio = 0.0;
  double min_commission = 0.0;
  std::string type;
};

// Keyword arguments of get_history, passed through unchanged.
struct HistoryOptions {
  std::string fq = "dypre";
  bool include = false;
};

// The trading days between two dates, as a view into the host's calendar.
using TradeDays = std::span<const std::string>;

}  // namespace velmora::host
