/*
 * Builds the records, orders and reports that the booking and threshold tests feed to the
 * strategy, and puts them into the shared state behind g(). A test calls start first, then
 * install_plan, and may add a pending order before it drives the code under test. Because start
 * ends by clearing the log, output from the setup stays out of the expected lines.
 */
#include "fills/plan_fixture.hpp"

#include <sstream>

#include "lifecycle/callbacks.hpp"
#include "params/records.hpp"
#include "state/state.hpp"
#include "support/plan_records.hpp"

namespace velmora::testing {

// The second argument selects a two-parameter overload, so this does not call itself.
Record loaded_plan(const std::string& name) { return testing::loaded_plan(name, 1.0); }

Record loaded_system(const std::string& code) { return default_system_record(code); }

void install_plan(const std::string& code, Record plan, Record system) {
  g().security.push_back(code);
  g().paramObj.set(code, std::move(plan));
  g().otherParamObj.set(code, std::move(system));
}

Record pending_order(const std::string& code, const std::string& tradeType, const Value& amount, const Value& price,
                     const Value& orderId) {
  Record r;
  r.set("orderId", orderId);
  r.set("tradeType", Value(tradeType));
  r.set("code", Value(code));
  r.set("amount", amount);
  r.set("price", price);
  return r;
}

Value trade_report(const Value& status, const std::string& code, const Value& amount, const Value& price) {
  Record r;
  r.set("entrust_no", Value("E-1"));
  r.set("stock_code", Value(code));
  r.set("business_amount", amount);
  r.set("business_price", price);
  r.set("status", status);
  return Value(std::move(r));
}

void start(ScriptedHost& host) {
  host.bind();
  initialize(host.context);
  host.clear_log();
}

std::vector<std::string> strategy_log_lines(const ScriptedHost& host) { return host.strategy_log_lines(); }

}  // namespace velmora::testing
