// The sell stage of the decision: grid lots of the plan's position are sold
// when the price stands at least one (grown) sell step above the base price
// and has fallen back from the trailing high by the fall-back threshold.
//
// Once the sell has fired every path ends the call, whether an order went out
// or not, so that a bar never both sells and buys.
#include <optional>
#include <string>
#include <utility>

#include "core/message.hpp"
#include "core/number.hpp"
#include "engine/stages.hpp"
#include "fills/booking.hpp"
#include "host/binding.hpp"
#include "params/records.hpp"
#include "state/strategy_log.hpp"

namespace velmora::engine {

StageExit fallback_sell(DecisionCall& call) {
  const Record& plan = call.plan();
  const Record& sys = call.sys();
  const std::string& code = call.code;
  const Value& name = plan.at("name");
  const Value curGainRate(call.curGainRate);

  // Sell step, grown by each consecutive sell when growth is set.
  const Value tmpUpGridRate = grown_grid_step(call, GridSide::Sell, plan.at("upGridRate"));
  if (!(curGainRate >= tmpUpGridRate)) return StageExit::PassOn;

  // Pull-back from the trailing high: 0 or negative; the integer 0 when the
  // price stands above the high.
  const Value& maxPrice = sys.at("max_price");
  if (divisor_is_unusable(plan, code, "max_price", maxPrice)) return StageExit::PassOn;
  const Value ratio = (call.curPrice - maxPrice) / maxPrice;
  const Value pullBack = min_of(ratio, Value(0));
  host::log().info(Value(message_text(display_piece(name), code, " 累计回落：",
                                      rounded_piece(absolute(pullBack * Value(100)), 2), "%")));
  if (!(pullBack <= -sys.at("fallbackRate"))) return StageExit::PassOn;

  // The sell has fired: from here on every path ends the call.
  if (pending_blocks(code, kPendingRefusal)) return StageExit::EndCall;

  // Lots count the gain in stored (un-grown) steps.
  const std::optional<Value> quotient = checked_quotient(plan, code, "upGridRate", curGainRate, plan.at("upGridRate"));
  if (!quotient) return StageExit::EndCall;
  Value sellGrids = int_part(*quotient);
  if (plan.at("curPer") > Value(70)) sellGrids = round_to(*quotient, 0);

  const host::Position position = host::get_position(code);

  // Low zone: sell fewer lots, the fewer the more cash there is.
  if (sellGrids > Value(1) && is_yes(plan.at("sellOnlyOneAtLoss")) && plan.at("curPer") < Value(30)) {
    const Value tmpCashPer =
        Value(call.context.portfolio.cash) / (Value(call.context.portfolio.portfolio_value) + Value(1));
    const Value tmpFactor1 = Value(1) - min_of(Value(0.5) + tmpCashPer, Value(1));
    const Value tmpFactor2 = (Value(50) + plan.at("curPer")) / Value(100);
    sellGrids = max_of(int_part(sellGrids * tmpFactor1 * tmpFactor2), Value(1));
    write_log_file(code, "低位少卖，本次只卖出 " + number_text(sellGrids) + " 份");
  }

  Value sellAmount = plan.at("oneGridAmount") * sellGrids;
  if (sellAmount > plan.at("planPositionAmount")) sellAmount = plan.at("planPositionAmount");

  // Keep rule: a sell that would empty the position keeps minHoldPercent of
  // it, in whole hundreds of shares.
  const Value& minHoldPercent = plan.at("minHoldPercent");
  if (sellAmount >= plan.at("planPositionAmount") && minHoldPercent > Value(0)) {
    host::log().info(Value("清仓时保留持仓占比：" + number_text(minHoldPercent) + "%"));
    sellAmount =
        round_to(plan.at("planPositionAmount") * (Value(1) - minHoldPercent / Value(100)) / Value(100), 0) * Value(100);
    // Rounding to hundreds can exceed a position that is not a whole number
    // of hundreds (990 shares, 1 % kept: 1000.0); never sell more than held.
    if (sellAmount > plan.at("planPositionAmount")) sellAmount = plan.at("planPositionAmount");
    if (sellAmount <= Value(100)) {
      host::log().info(Value(code + " 永远不清仓"));
      return StageExit::EndCall;
    }
  }

  // Live trading sells at most what the host reports as sellable now, and
  // the plan's position follows that figure.
  if (host::is_trade()) {
    const Value enableAmount(position.enable_amount);
    if (enableAmount <= Value(0)) {
      host::log().info(Value(code + " 没有可卖的持仓，应该是当天的买入不能卖出，可检查持仓数量 planPositionAmount"));
      return StageExit::EndCall;
    }
    if (sellAmount >= enableAmount) {
      sellAmount = enableAmount;
      call.curParamObj.set("planPositionAmount", enableAmount);
    }
  }

  if (order_is_invalid(code, sellAmount, call.sellPrice, ZeroShares::Possible)) return StageExit::EndCall;
  // The order line follows the order whatever it returned, before the mode
  // is asked again to record or book it.
  Value orderId = host::order(code, -sellAmount, call.sellPrice);
  host::log().info(Value(code + " 卖出指令下达：卖出" + number_text(sellAmount) + "股"));
  const PlaceResult placed = record_order(code, std::move(orderId), kFallbackSell, sellAmount, call.curPrice);
  if (placed == PlaceResult::Booked) book_fallback_sell(BookingMode::Backtest, code, sellAmount, call.curPrice);
  return StageExit::EndCall;
}

}  // namespace velmora::engine
