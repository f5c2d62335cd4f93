// The forecast line of every bar that gets past the waiting states: the gain
// from the base price and what a sell or a buy would now take, or the
// threshold the next trade waits for. It only reports; nothing it estimates
// reaches the trading stages.
#include <optional>
#include <string>

#include "core/number.hpp"
#include "engine/stages.hpp"
#include "host/binding.hpp"
#include "params/records.hpp"

namespace velmora::engine {

namespace {

// A gain beyond step / kGoldenShare (about 1.618 steps) takes the sell or buy
// variant.
constexpr double kGoldenShare = 0.618;
// Price percentiles of the low and the high zone.
constexpr std::int64_t kLowPercentile = 30;
constexpr std::int64_t kHighPercentile = 70;

// A fraction as a percentage rounded to 2 decimals, in the number form.
std::string percent_text(const Value& fraction) { return rounded_number_text(fraction * Value(100), 2); }

}  // namespace

void forecast_lines(DecisionCall& call) {
  const Record& plan = call.plan();
  const Record& sys = call.sys();
  const std::string& code = call.code;
  const Value gain(call.curGainRate);
  const std::string head = display_text(plan.at("name")) + code + " 当前增长率：" + percent_text(gain);
  const Value& upGridRate = plan.at("upGridRate");
  const Value downGridRate = absolute(plan.at("downGridRate"));
  const Value& curPer = plan.at("curPer");

  if (gain > upGridRate / Value(kGoldenShare)) {
    const std::optional<Value> ratio = checked_quotient(plan, code, "upGridRate", gain, upGridRate);
    if (!ratio) return;
    Value tmpSellGrids = int_part(*ratio);
    if (tmpSellGrids > Value(1) && is_yes(plan.at("sellOnlyOneAtLoss")) && curPer < Value(kLowPercentile)) {
      tmpSellGrids = Value(1);
      host::log().info(Value("低位少卖，本次即将卖出！"));
    }
    const Value tmpSellMoney = int_part(tmpSellGrids * plan.at("oneGridAmount") * call.curPrice);
    host::log().info(Value(head + "%（准备数钱啦，预计需卖出" + number_text(tmpSellGrids) + "份、" +
                           number_text(tmpSellMoney) + "元！），回撤参数：" + percent_text(sys.at("fallbackRate")) +
                           "%"));
  } else if (gain < -downGridRate / Value(kGoldenShare)) {
    const std::optional<Value> ratio = checked_quotient(plan, code, "downGridRate", gain, plan.at("downGridRate"));
    if (!ratio) return;
    Value tmpBuyGrids = round_to(absolute(*ratio), 0);
    if (call.curPrice > plan.at("upPrice") && curPer > Value(kHighPercentile)) {
      tmpBuyGrids = Value(1);
      host::log().info(Value(code + " 高位少买，本次即将买入！"));
    }
    const Value tmpBuyMoney = int_part(tmpBuyGrids * plan.at("oneGridAmount") * call.curPrice);
    host::log().info(Value(head + "%（等着捡筹码啦，预计需买入" + number_text(tmpBuyGrids) + "份、" +
                           number_text(tmpBuyMoney) + "元！），反弹参数：" + percent_text(sys.at("reboundRate")) +
                           "%"));
  } else {
    std::string tmpStr = "回撤参数：" + percent_text(sys.at("fallbackRate")) + "%%";
    if (gain < Value(0)) tmpStr = "反弹参数：" + percent_text(sys.at("reboundRate")) + "%";
    host::log().info(Value(head + "%，" + tmpStr));
  }
}

}  // namespace velmora::engine
