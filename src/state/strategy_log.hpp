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
// The file is opened through the file guard: a symbolic link (a dangling
// one too), a FIFO, a device, a directory or a file with another hard link
// at its name is refused at once, and nothing is written through it. A file
// that cannot be opened or written throws IoError, and nothing reaches the
// host log.
void write_log_file(const std::string& code, const std::string& logText);

// The same line for a message that says the plans cannot be traded as they
// stand (a plan file the loader refuses, a text none of a field's allowed
// ones): the host log receives it as an error entry, so that the host can
// count it and report it as a failure. `detail`, when not empty, follows the
// message in that entry on a line of its own (where a text broke the plan
// notation); the strategy log line holds the message alone.
void write_log_error(const std::string& code, const std::string& logText, const std::string& detail = "");

// Truncates the backtest strategy log file and writes its start line,
// "<local time> 开始回测\n". Nothing goes to the host log.
void start_backtest_log_file();

}  // namespace velmora
