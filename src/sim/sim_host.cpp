#include "sim/sim_host.hpp"

#include <iostream>

#include "core/error.hpp"
#include "host/text_form.hpp"

namespace velmora::sim {

SimHost::SimHost(bool live, std::string research_dir) : live_(live), research_(std::move(research_dir)) {
  if (research_.empty() || research_.back() != '/') research_ += '/';
  log_.out.open(research_ + "host.log", std::ios::out | std::ios::trunc);
  if (!log_.out) throw Error("cannot write the host log " + research_ + "host.log");
  live_provider_.owner = this;
  backtest_provider_.owner = this;
}

void SimHost::FileLog::entry(const char* level, const std::string& text) {
  out << (time.empty() ? std::string("-") : time) << ' ' << level << ' ' << text << '\n';
  out.flush();
}
void SimHost::FileLog::info(const Value& x) { entry("INFO", host::log_text(x)); }
void SimHost::FileLog::info(const host::Table& t) { entry("INFO", host::log_text(t)); }
void SimHost::FileLog::info(const std::optional<host::Table>& t) { entry("INFO", host::log_text(t)); }
void SimHost::FileLog::error(const std::string& text) { entry("ERROR", text); }

void SimHost::report_failure(const std::string& callback, const std::string& what) {
  log_.entry("ERROR", callback + " failed: " + what);
  std::cerr << "velmora: " << callback << " failed: " << what << '\n';
}

namespace {
[[noreturn]] void not_served(const char* what) {
  throw Error(std::string(what) + " is not served by this host yet");
}
}  // namespace

void SimHost::set_universe(const std::vector<std::string>&) { not_served("set_universe"); }
std::optional<host::Table> SimHost::get_history(std::int64_t, const std::string&, const std::vector<std::string>&,
                                                const std::string&, const host::HistoryOptions&) {
  not_served("get_history");
}
host::TradeDays SimHost::get_trade_days(const std::string&, const std::string&) { not_served("get_trade_days"); }
Value SimHost::get_stock_info(const std::string&, const std::vector<std::string>&) { not_served("get_stock_info"); }
std::optional<host::Table> SimHost::get_stock_exrights(const std::string&, const std::string&) {
  not_served("get_stock_exrights");
}
host::Position SimHost::get_position(const std::string&) { not_served("get_position"); }
Value SimHost::order(const std::string&, const Value&, const Value&) { not_served("order"); }

host::GearQuote SimHost::Provider::get_gear_price(const std::string&) { not_served("get_gear_price"); }
void SimHost::Provider::set_commission(const host::CommissionArgs& args) {
  owner->commissions_[args.type] = Commission{args.commission_ratio, args.min_commission};
}

}  // namespace velmora::sim
