// The trailing high and low between two trades: every new extreme of the last
// minute bar moves max_price or min_price, recomputes its threshold and saves
// both record files. Near a top, with little cash left, a new high also
// shrinks the fall-back threshold so that a smaller pull-back sells.
#include <string>

#include "core/number.hpp"
#include "engine/stages.hpp"
#include "fills/thresholds.hpp"
#include "params/save.hpp"
#include "state/strategy_log.hpp"

namespace velmora::engine {

namespace {

// The top-escape shrink: it applies above this threshold, above this price
// percentile and below this share of cash in the account.
constexpr double kShrinkFrom = 0.06;
constexpr std::int64_t kHighPercentile = 70;
constexpr double kLowCashShare = 0.3;
// The least threshold the shrink leaves.
constexpr double kShrinkFloor = 0.03;

void new_high(DecisionCall& call) {
  const Record& plan = call.plan();
  const Record& sys = call.sys();
  call.otherParmaObj.set("max_price", Value(call.curHigh));
  call.otherParmaObj.set("fallbackRate", updateFallbackRate(call.code, plan.at("basePrice"), sys.at("max_price")));

  // The cash share is taken on every new high, whether the shrink applies or not.
  const Value tmpCashPer =
      Value(call.context.portfolio.cash) / (Value(call.context.portfolio.portfolio_value) + Value(1));
  const Value& curPer = plan.at("curPer");
  if (sys.at("fallbackRate") > Value(kShrinkFrom) && call.curPrice > plan.at("upPrice") &&
      curPer > Value(kHighPercentile) && tmpCashPer < Value(kLowCashShare)) {
    const Value tmpFactor = Value(1) - ((Value(1) - tmpCashPer) * curPer) / Value(100);
    Value tmpFallbackRate = round_to(sys.at("fallbackRate") * tmpFactor, 4);
    if (tmpFallbackRate < Value(kShrinkFloor)) tmpFallbackRate = Value(kShrinkFloor);
    call.otherParmaObj.set("fallbackRate", tmpFallbackRate);
    write_log_file(call.code, " 逃顶，收缩回撤参数到：" + number_text(tmpFallbackRate * Value(100)) + "%");
  }
  write_param_file();
}

void new_low(DecisionCall& call) {
  const Record& sys = call.sys();
  call.otherParmaObj.set("min_price", Value(call.curLow));
  call.otherParmaObj.set("reboundRate", updateReboundRate(call.code, sys.at("min_price"), call.plan().at("basePrice")));
  write_param_file();
}

}  // namespace

void trailing_extremes(DecisionCall& call) {
  if (Value(call.curHigh) > call.sys().at("max_price")) new_high(call);
  if (Value(call.curLow) < call.sys().at("min_price")) new_low(call);
}

}  // namespace velmora::engine
