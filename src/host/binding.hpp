// The host names as the strategy calls them.
//
// `bind(host)` is the module's load: it binds `g`, `log` and the nine
// operations that serve both modes, asks `is_trade()` once and binds
// `get_gear_price` and `set_commission` from the live-trading provider when
// the answer is true, from the backtest provider otherwise. It writes no log,
// opens no file and creates nothing on `g`. The choice holds until the module
// is bound again (a host loads a module once; tests bind a fresh host per
// case).
//
// Every other function here forwards to the bound host; calling one before
// `bind` is an Error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace velmora::host {

void bind(Host& host);
[[nodiscard]] bool is_bound();
// Drop the binding (tests, and a host that unloads the module).
void unbind();

G& g();
Log& log();
bool is_trade();
std::string get_research_path();
void set_universe(const std::vector<std::string>& codes);
std::optional<Table> get_history(std::int64_t count, const std::string& frequency,
                                 const std::vector<std::string>& fields, const std::string& code,
                                 const HistoryOptions& options);
// get_history into a table the caller keeps (Host::get_history_into).
bool get_history_into(Table& out, std::int64_t count, const std::string& frequency,
                      const std::vector<std::string>& fields, const std::string& code, const HistoryOptions& options);
TradeDays get_trade_days(const std::string& start, const std::string& end);
Value get_stock_info(const std::string& code, const std::vector<std::string>& fields);
std::optional<Table> get_stock_exrights(const std::string& code, const std::string& date);
Position get_position(const std::string& code);
Value order(const std::string& code, const Value& amount, const Value& price);
// From the provider chosen at load.
GearQuote get_gear_price(const std::string& code);
void set_commission(const CommissionArgs& args);

}  // namespace velmora::host
