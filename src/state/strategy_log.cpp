#include "state/strategy_log.hpp"

#include "core/clock.hpp"
#include "core/text_file.hpp"
#include "core/value.hpp"
#include "host/binding.hpp"
#include "state/state.hpp"

namespace velmora {

std::string strategy_log_path() {
  std::string dir = host::get_research_path();
  return dir + (host::is_trade() ? "velmora_log.log" : "test_velmora_log.log");
}

namespace {

// Appends the line to the strategy log file and returns its message.
std::string append_log_line(const std::string& code, const std::string& logText) {
  std::string path = strategy_log_path();
  std::string message = code + logText;
  if (const Record* plan = g().paramObj.find(code)) {
    // A name of another kind than text is shown in its text form.
    message = display_text(plan->at("name")) + code + logText;
  }
  write_text_file(path, local_time_text() + " " + message + "\n", FileUse::Append);
  return message;
}

}  // namespace

void write_log_file(const std::string& code, const std::string& logText) {
  host::log().info(Value(append_log_line(code, logText)));
}

void write_log_error(const std::string& code, const std::string& logText, const std::string& detail) {
  host::log().error(append_log_line(code, logText), detail);
}

void start_backtest_log_file() {
  std::string path = host::get_research_path() + "test_velmora_log.log";
  write_text_file(path, local_time_text() + " 开始回测\n", FileUse::Replace);
}

}  // namespace velmora
