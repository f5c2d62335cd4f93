/*
 * Puts a strategy on a scripted host into a known morning state and runs one grid decision on it.
 * Starting the strategy fills the shared g() state. The planned records are then stored there,
 * while prices, minute bars and order books go into the host. A decision reads both, so a test
 * changes either side first, calls decide, and then looks at the orders, logs and files on the
 * host.
 */
#include "engine/engine_fixture.hpp"

#include <sstream>

#include "engine/decision.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/records.hpp"
#include "state/state.hpp"
#include "support/plan_records.hpp"

namespace velmora::testing {

// The log is cleared last, so a test sees only what its own decisions write. The chosen levels
// make a buy take the second ask, 1.02 in the default book, and a sell the second bid, 0.98.
EngineDay::EngineDay(bool live, const std::string& code, const std::string& name) : host(live) {
  host.bind();
  initialize(host.context);
  g().buyPriceLevel = "卖二价";
  g().sellPriceLevel = "买二价";
  add_plan(code, name);
  host.clear_log();
}

void EngineDay::add_plan(const std::string& code, const std::string& name) {
  Record plan = loaded_plan(name, 1.0);
  plan.set("ma5", 1.0);
  g().security.push_back(code);
  g().paramObj.set(code, std::move(plan));
  g().otherParamObj.set(code, default_system_record(code));
  bar(1.0, 1.0, 1.0, code);
  std::array<double, 5> bids{}, asks{};
  for (int k = 0; k < 5; ++k) {
    bids[k] = 1.0 - 0.01 * (k + 1);
    asks[k] = 1.0 + 0.01 * (k + 1);
  }
  book(bids, asks, code);
}

Record& EngineDay::plan(const std::string& code) { return g().paramObj.at(code); }
Record& EngineDay::sys(const std::string& code) { return g().otherParamObj.at(code); }

void EngineDay::bar(double price, double high, double low, const std::string& code) {
  host.data.set(code, host::SecurityData{price});
  // Replaces the earlier row under a fixed time stamp, so repeated calls change the prices but not
  // the bar's time.
  host.history[{code, "1m"}] = make_table({"high", "low"}, {Value("2024-03-05 09:31:00")}, {{high, low}});
}

void EngineDay::book(const std::array<double, 5>& bids, const std::array<double, 5>& asks, const std::string& code) {
  host::GearQuote q;
  for (int k = 1; k <= 5; ++k) {
    q.bid_grp[k] = {bids[k - 1], 100.0};
    q.offer_grp[k] = {asks[k - 1], 100.0};
  }
  host.live_quotes[code] = q;
  host.backtest_quotes[code] = q;
}

void EngineDay::decide(const std::string& code) { doOne(host.context, host.data, code, plan(code), sys(code)); }

std::vector<std::string> EngineDay::strategy_log() const { return host.strategy_log_lines(); }

std::string EngineDay::plan_file() const {
  // The name follows the host's mode, so a save under the other mode's name reads as absent.
  const std::string name = host.live ? "velmora_config.txt" : "test_velmora_config.txt";
  return host.file_exists(name) ? host.read_file(name) : "";
}

std::string EngineDay::system_file() const {
  const std::string name = host.live ? "velmora_param.tmp" : "test_velmora_param.tmp";
  return host.file_exists(name) ? host.read_file(name) : "";
}

std::string status_line(const std::string& base, const std::string& cur, const std::string& gain,
                        const std::string& code, const std::string& name) {
  return name + code + " 最新基准价：" + base + "，当前价：" + cur + "，现价距基准：" + gain + "%";
}

}  // namespace velmora::testing
