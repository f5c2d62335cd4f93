// The host engine's side of the strategy interface, as far as start-up needs
// it: the global object, the host log (written to host.log in the research
// directory), the mode, the research directory and the commission settings.
// Market data, orders and fills are not served by this host yet: those calls
// fail with a clear error.
#pragma once

#include <fstream>
#include <map>
#include <string>

#include "host/host.hpp"

namespace velmora::sim {

struct Commission {
  double ratio = 0.0003;
  double minimum = 5.0;
};

class SimHost : public host::Host {
 public:
  SimHost(bool live, std::string research_dir);

  host::G& g() override { return g_; }
  host::Log& log() override { return log_; }
  bool is_trade() override { return live_; }
  std::string get_research_path() override { return research_; }
  void set_universe(const std::vector<std::string>& codes) override;
  std::optional<host::Table> get_history(std::int64_t, const std::string&, const std::vector<std::string>&,
                                         const std::string&, const host::HistoryOptions&) override;
  host::TradeDays get_trade_days(const std::string&, const std::string&) override;
  Value get_stock_info(const std::string&, const std::vector<std::string>&) override;
  std::optional<host::Table> get_stock_exrights(const std::string&, const std::string&) override;
  host::Position get_position(const std::string& code) override;
  Value order(const std::string&, const Value&, const Value&) override;
  host::ModeProvider& live_provider() override { return live_provider_; }
  host::ModeProvider& backtest_provider() override { return backtest_provider_; }

  // The bar time that stamps host-log entries ("" before the first call).
  void set_time(const std::string& t) { log_.time = t; }
  // Records a callback failure in the host log and on stderr.
  void report_failure(const std::string& callback, const std::string& what);
  [[nodiscard]] const std::map<std::string, Commission>& commissions() const { return commissions_; }

 private:
  struct FileLog : host::Log {
    std::ofstream out;
    std::string time;
    void info(const Value& x) override;
    void info(const host::Table& t) override;
    void info(const std::optional<host::Table>& t) override;
    void error(const std::string& text) override;
    void entry(const char* level, const std::string& text);
  };
  struct Provider : host::ModeProvider {
    SimHost* owner = nullptr;
    host::GearQuote get_gear_price(const std::string& code) override;
    void set_commission(const host::CommissionArgs& args) override;
  };

  bool live_;
  std::string research_;
  host::G g_;
  FileLog log_;
  Provider live_provider_;
  Provider backtest_provider_;
  std::map<std::string, Commission> commissions_;
};

}  // namespace velmora::sim
