// The pre-open sequence: the day's plans, quote levels and pending orders,
// then, for valid plans only, the universe, the ex-rights adjustment, the
// record dump and the day's statistics.
#include "lifecycle/pre_open.hpp"

#include <string>

#include "host/binding.hpp"
#include "lifecycle/callbacks.hpp"
#include "lifecycle/seams.hpp"
#include "params/explain.hpp"
#include "params/loader.hpp"
#include "params/public_params.hpp"
#include "state/state.hpp"

namespace velmora {

std::string record_listing(const Record& record) {
  std::string out;
  bool first = true;
  for (const auto& [name, value] : record) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += ": ";
    out += display_text(value);
  }
  return out;
}

namespace {

// Both records of every plan and their explanations, after the ex-rights
// step (adjusted prices) and before the day's statistics (none shown).
void dump_records() {
  host::log().info(Value("当前用户参数、系统参数："));
  for (const std::string& code : g().paramObj.keys()) {
    const Record& user = g().paramObj.at(code);
    const Record& system = g().otherParamObj.at(code);
    host::log().info(Value("------------------ " + code + " ------------------ \n" + record_listing(user) +
                           "\n \n" + record_listing(system) + "\n "));
    host::log().info(Value(explainParamObj(user) + "\n-> " + explainOtherParamObj(system)));
  }
}

}  // namespace

void before_trading_start(host::Context& context, host::Data& data) {
  // Run whatever the plan files hold: the day's bottom-fishing flag, both
  // parameter files and the pending orders.
  g().todayBottomUpFlag = true;
  read_param_file();
  read_public_param_file();
  g().order_status = {};

  // Invalid plans: the loader has said why; the day is not traded.
  if (!g().param_is_ok) return;

  host::set_universe(g().security);
  seams().do_exrights(context, data);
  dump_records();
  seams().updateUpPriceForAutoP(context, data);
  host::log().info(Value("盘前处理完成\n "));
}

}  // namespace velmora
