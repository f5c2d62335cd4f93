// The forecast line of every bar that gets past the waiting states: the gain
// from the base price and what a sell or a buy would now take, or the
// threshold the next trade waits for. It only reports; nothing it estimates
// reaches the trading stages.
#include <optional>
#include <string>

#include "core/message.hpp"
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
Value percent(const Value& fraction) { return fraction * Value(100); }

}  // namespace

void forecast_lines(DecisionCall& call) {
  const Record& plan = call.plan();
  const Record& sys = call.sys();
  const std::string& code = call.code;
  const Value gain(call.curGainRate);
  // Every line begins with the plan's name, the code and the gain.
  const Value& name = plan.at("name");
  const Value gainPercent = percent(gain);
  auto line = [&](const auto&... rest) {
    host::log().info(
        Value(message_text(display_piece(name), code, " 当前增长率：", rounded_piece(gainPercent, 2), rest...)));
  };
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
    line("%（准备数钱啦，预计需卖出", number_piece(tmpSellGrids), "份、", number_piece(tmpSellMoney),
         "元！），回撤参数：", rounded_piece(percent(sys.at("fallbackRate")), 2), "%");
  } else if (gain < -downGridRate / Value(kGoldenShare)) {
    const std::optional<Value> ratio = checked_quotient(plan, code, "downGridRate", gain, plan.at("downGridRate"));
    if (!ratio) return;
    Value tmpBuyGrids = round_to(absolute(*ratio), 0);
    if (call.curPrice > plan.at("upPrice") && curPer > Value(kHighPercentile)) {
      tmpBuyGrids = Value(1);
      host::log().info(Value(message_text(code, " 高位少买，本次即将买入！")));
    }
    const Value tmpBuyMoney = int_part(tmpBuyGrids * plan.at("oneGridAmount") * call.curPrice);
    line("%（等着捡筹码啦，预计需买入", number_piece(tmpBuyGrids), "份、", number_piece(tmpBuyMoney),
         "元！），反弹参数：", rounded_piece(percent(sys.at("reboundRate")), 2), "%");
  } else {
    // The fall-back percentage is taken whatever the sign of the gain (a
    // missing or non-numeric field fails here either way); only its text is
    // left out when the rebound one is shown.
    const Value fallbackPercent = percent(sys.at("fallbackRate"));
    if (gain < Value(0)) {
      line("%，反弹参数：", rounded_piece(percent(sys.at("reboundRate")), 2), "%");
    } else {
      line("%，回撤参数：", rounded_piece(fallbackPercent, 2), "%%");
    }
  }
}

}  // namespace velmora::engine
