// The waiting states: a plan that waits for its specified first-buy price,
// sleeps below the grid floor (where only the low-level buys may act), lacks
// a base price, or waits for its automatic first buy sits out the bar. The
// first state that holds ends the decision.
#include <string>

#include "core/message.hpp"
#include "core/number.hpp"
#include "engine/stages.hpp"
#include "host/binding.hpp"
#include "params/records.hpp"
#include "state/strategy_log.hpp"

namespace velmora::engine {

StageExit waiting_states(DecisionCall& call) {
  const Record& plan = call.plan();
  const std::string& code = call.code;

  if (plan.at("firstBuyFlag") == Value("指定价格")) {
    host::log().info(
        Value(message_text(code, " 为指定价格进行首次买入，等待价格小于：", number_piece(plan.at("basePrice")), "元")));
    return StageExit::EndCall;
  }

  // The position is read only when the price is below the floor.
  if (call.curPrice < plan.at("downPrice") && plan.at("planPositionAmount") > Value(0)) {
    host::log().info(Value(message_text(display_piece(plan.at("name")), code, " 休眠：价格低于网格下限 ",
                                        rounded_piece(plan.at("downPrice"), 3))));
    updateDownPrice(call.context, call.data, call.buyPrice, code);
    return StageExit::EndCall;
  }

  // A base price below 0 is no price: the plan cannot trade as written.
  if (plan.at("basePrice") <= Value(0)) {
    write_log_error(code, "错误：没有最后交易价格，请手工修改");
    return StageExit::EndCall;
  }

  if (is_yes(plan.at("isAutoParam")) && plan.at("planPositionAmount") <= Value(0)) {
    host::log().info(Value(message_text(display_piece(plan.at("name")), code, " 全自动参数模式等待首次买入！")));
    return StageExit::EndCall;
  }

  return StageExit::PassOn;
}

}  // namespace velmora::engine
