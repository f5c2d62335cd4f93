// Records as the plan reader leaves them after a morning load, for the tests
// of bookings and thresholds: every persisted field in file order with the
// kinds a file line gives (1000 an integer, 1.0 fractional), curPer 50, and
// the default system record. Tests change single fields with Record::set.
#pragma once

#include <string>
#include <vector>

#include "core/value.hpp"
#include "support/scripted_host.hpp"

namespace velmora::testing {

inline const std::string kCode = "512880.SS";
inline const std::string kName = "证券ETF";

// A loaded plan: name 证券ETF, no cap, basePrice 1.0, upPrice 1.2, floor 0.84,
// steps 0.01 / 0.008, lots of 1000, "手工填写" with 2 lots, 2000 shares held.
Record loaded_plan(const std::string& name = kName);

// The default system record of `code` (0, 0.382, 0, 0, 0.002, 0.002, 0,
// 999999, "买入", "半坡重启", "20000101", "MA5", "MA10", "否", "MA1", "MA5").
Record loaded_system(const std::string& code = kCode);

// Puts both records under `code` into g() and appends the code to
// g().security, as a load does.
void install_plan(const std::string& code, Record plan, Record system);

// A pending order as the live order paths leave it.
Record pending_order(const std::string& code, const std::string& tradeType, const Value& amount, const Value& price,
                     const Value& orderId = Value("order-1"));

// One trade report as the host passes it: a mapping with the fields the host
// fills in, the booking reading only status and stock_code.
Value trade_report(const Value& status, const std::string& code, const Value& amount = Value(100),
                   const Value& price = Value(1.0));

// A strategy started on `host` (bound, initialised) with the log cleared.
void start(ScriptedHost& host);

// The strategy log file of the host's mode, without its backtest start line
// and with the time stamps ("2024-03-05 09:31:02 ") cut off.
std::vector<std::string> strategy_log_lines(const ScriptedHost& host);

}  // namespace velmora::testing
