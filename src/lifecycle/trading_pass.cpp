// The trading pass of every bar: three gates, the decision of every planned
// security in order, and the plan-completion sweep.
#include "lifecycle/trading_pass.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/value.hpp"
#include "host/binding.hpp"
#include "lifecycle/callbacks.hpp"
#include "lifecycle/seams.hpp"
#include "params/save.hpp"
#include "state/state.hpp"
#include "state/strategy_log.hpp"

namespace velmora {

namespace {

// The integer of the two decimal digits at `pos` of the bar-time text.
int two_digit_field(const std::string& bar_time, std::size_t pos, const char* what) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (bar_time.size() < pos + 2 || !is_digit(bar_time[pos]) || !is_digit(bar_time[pos + 1])) {
    throw Error(std::string("ValueError: the bar time '") + bar_time + "' holds no " + what + " at positions " +
                std::to_string(pos) + "-" + std::to_string(pos + 1));
  }
  return (bar_time[pos] - '0') * 10 + (bar_time[pos + 1] - '0');
}

// The plan-completion sweep: every listed code is logged as complete, taken
// out of both record maps and the code list, and both record files are saved
// once per code. A listed code that holds no record and no place in the code
// list any more (listed twice, or removed by a sweep whose save failed) is
// passed over: there is nothing left to remove, and failing on it would stop
// every later sweep. The list is emptied by the caller only after the loop,
// so a sweep that fails keeps its codes for the next pass.
void sweep_completed_plans() {
  State& s = g();
  // A copy: the walk must not depend on anything that a step appends to the
  // list while it runs.
  const std::vector<std::string> completed = s.curCodePlanCompleted;
  for (const std::string& code : completed) {
    bool listed = std::find(s.security.begin(), s.security.end(), code) != s.security.end();
    if (!s.paramObj.contains(code) && !s.otherParamObj.contains(code) && !listed) continue;
    write_log_file(code, " 计划完成");
    s.paramObj.erase(code);
    s.otherParamObj.erase(code);
    delSecurity(code);
    if (s.paramObj.empty()) {
      s.plan_completed = true;
      write_log_file("all", "所有计划完成");
    }
    write_param_file();
  }
}

}  // namespace

void delSecurity(const std::string& code) {
  State& s = g();
  std::vector<std::string> kept;
  kept.reserve(s.security.size());
  for (const auto& c : s.security) {
    if (c != code) kept.push_back(c);
  }
  s.security = std::move(kept);
}

bool in_no_trade_window(const std::string& bar_time) {
  int hour = two_digit_field(bar_time, 11, "hour");
  int minute = two_digit_field(bar_time, 14, "minute");
  return (hour == 9 && minute == 30) || (hour == 14 && minute > 55);
}

void handle_data(host::Context& context, host::Data& data) {
  if (!g().param_is_ok) {
    // The consequence of the morning's load, repeated on every bar: the
    // load's own message says whether that was an error, so this one is a
    // report, and a run counts the cause once, not once per bar.
    host::log().info(Value("参数错误，请检查参数文件！"));
    return;
  }
  if (g().plan_completed) {
    host::log().info(Value("休眠：所有计划完成"));
    return;
  }
  const std::string& bar_time = context.blotter.current_dt.text;
  if (in_no_trade_window(bar_time)) {
    host::log().info(Value("这段时间不交易，可国债逆回购，" + bar_time));
    return;
  }

  // The decision never adds or removes a code, so the codes of the pass are
  // those the map holds now. Each record is looked up afresh by its code
  // right before its decision, so no reference outlives a change of the map;
  // both maps usually hold the code at its place in the pass.
  std::int64_t i = 1;
  for (const std::string& code : g().paramObj.keys()) {
    host::log().info(Value("NO:" + std::to_string(i)));
    State& s = g();
    const auto place = static_cast<std::size_t>(i - 1);
    Record* plan = s.paramObj.find_hinted(code, place);
    Record& curParamObj = plan != nullptr ? *plan : s.paramObj.at(code);
    Record* sys = s.otherParamObj.find_hinted(code, place);
    Record& otherParmaObj = sys != nullptr ? *sys : s.otherParamObj.at(code);
    seams().doOne(context, data, code, curParamObj, otherParmaObj);
    i += 1;
  }

  sweep_completed_plans();
  g().curCodePlanCompleted = {};
  host::log().info(Value("------------\n "));
}

}  // namespace velmora
