#include "host/binding.hpp"

#include "core/error.hpp"

namespace velmora::host {

namespace {

struct Bound {
  Host* host = nullptr;
  G* g = nullptr;
  Log* log = nullptr;
  ModeProvider* mode = nullptr;  // live or backtest, chosen at load
};

// Built on first use, so a call made during static initialisation elsewhere still finds it ready.
Bound& bound() {
  static Bound b;
  return b;
}

Host& h() {
  Host* p = bound().host;
  if (p == nullptr) throw Error("the strategy is not bound to a host");
  return *p;
}

}  // namespace

void bind(Host& host) {
  // Filled in a local and stored last: if a host call throws, the earlier binding stays whole.
  Bound b;
  // 1. g, log and the operations of both modes.
  b.host = &host;
  b.g = &host.g();
  b.log = &host.log();
  // 2. One question to the host, and the provider of the mode it names.
  b.mode = host.is_trade() ? &host.live_provider() : &host.backtest_provider();
  bound() = b;
}

bool is_bound() { return bound().host != nullptr; }
void unbind() { bound() = Bound{}; }

G& g() {
  // Called for its check alone, before the stored pointer is followed.
  h();
  return *bound().g;
}
Log& log() {
  h();
  return *bound().log;
}
// Asks the host again on each call, while the provider stays the one picked at load.
bool is_trade() { return h().is_trade(); }
std::string get_research_path() { return h().get_research_path(); }
void set_universe(const std::vector<std::string>& codes) { h().set_universe(codes); }
std::optional<Table> get_history(std::int64_t count, const std::string& frequency,
                                 const std::vector<std::string>& fields, const std::string& code,
                                 const HistoryOptions& options) {
  return h().get_history(count, frequency, fields, code, options);
}
bool get_history_into(Table& out, std::int64_t count, const std::string& frequency,
                      const std::vector<std::string>& fields, const std::string& code, const HistoryOptions& options) {
  return h().get_history_into(out, count, frequency, fields, code, options);
}
TradeDays get_trade_days(const std::string& start, const std::string& end) {
  return h().get_trade_days(start, end);
}
Value get_stock_info(const std::string& code, const std::vector<std::string>& fields) {
  return h().get_stock_info(code, fields);
}
std::optional<Table> get_stock_exrights(const std::string& code, const std::string& date) {
  return h().get_stock_exrights(code, date);
}
Position get_position(const std::string& code) { return h().get_position(code); }
Value order(const std::string& code, const Value& amount, const Value& price) {
  return h().order(code, amount, price);
}
GearQuote get_gear_price(const std::string& code) {
  h();
  return bound().mode->get_gear_price(code);
}
void set_commission(const CommissionArgs& args) {
  h();
  bound().mode->set_commission(args);
}

}  // namespace velmora::host
