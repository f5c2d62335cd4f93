// Start-up: the strategy state with its initial values, the backtest
// commissions and log file, and the risk disclosure.
#include <memory>

#include "host/binding.hpp"
#include "lifecycle/callbacks.hpp"
#include "state/state.hpp"
#include "state/strategy_log.hpp"

namespace velmora {

namespace {

const char* const kRiskDisclosure =
    "\n"
    "风险揭示\n"
    "请充分了解量化使用方法，自愿承担使用量化产生的一切风险和责任：\n"
    "这是一个软件工具，不保证一定盈利。\n"
    "软件运行可能出现的问题，包括但不限于宕机、策略停止运行、策略未考虑到的各种问题。\n"
    "使用前请预先熟悉策略思想及参数配置。\n"
    " ";

}  // namespace

void initialize(host::Context& /*context*/) {
  // 1. The eight attributes owned here, each to a new value. A state left by
  //    an earlier start keeps only the two quote levels.
  host::G& global = host::g();
  if (!global.has_attributes()) global.set_attributes(std::make_unique<State>());
  State& s = g();
  s.security = {};
  s.paramObj = {};
  s.otherParamObj = {};
  s.param_is_ok = true;
  s.plan_completed = false;
  s.order_status = {};
  s.curCodePlanCompleted = {};
  s.todayBottomUpFlag = true;

  // 2. Backtest only: commissions, their log line, a fresh strategy log.
  if (!host::is_trade()) {
    for (const char* type : {"STOCK", "ETF", "LOF"}) {
      host::set_commission(host::CommissionArgs{0.0001, 0.1, type});
    }
    host::log().info(Value("将回测佣金费率设置为万分之一，将最低手续费设置为0.1元"));
    start_backtest_log_file();
  }

  // 3. Both modes: the risk disclosure.
  host::log().info(Value(kRiskDisclosure));
}

}  // namespace velmora
