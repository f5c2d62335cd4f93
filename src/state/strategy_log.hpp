// The strategy log file: the strategy's own journal of plan events, beside the
// host log. One call of write_log_file appends one time-stamped line and then
// echoes the message (without the time stamp) to the host log.
#pragma once

#include <string>

namespace velmora {

// "velmora_log.log" in live trading, "test_velmora_log.log" in backtest.
std::string strategy_log_path();

// Appends "<local time> <name><code><logText>\n" in one write (the name only
// when g.paramObj holds a plan for the code), then log.info(name+code+text).
// A file that cannot be opened or written throws, and nothing reaches the
// host log.
void write_log_file(const std::string& code, const std::string& logText);

// Truncates the backtest strategy log file and writes its start line,
// "<local time> 开始回测\n". Nothing goes to the host log.
void start_backtest_log_file();

}  // namespace velmora
