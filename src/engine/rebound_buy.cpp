// The buy stage of the decision, its last stage: grid lots are bought when
// the price stands more than one (grown) buy step below the base price and
// has risen from the trailing low by the rebound threshold. Every order that
// the host accepts raises the grid floor (in live trading before the fill).
#include <optional>
#include <string>
#include <utility>

#include "core/message.hpp"
#include "core/number.hpp"
#include "engine/stages.hpp"
#include "fills/booking.hpp"
#include "fills/thresholds.hpp"
#include "host/binding.hpp"
#include "state/strategy_log.hpp"

namespace velmora::engine {

namespace {

// Lots of a fall counted in down steps: |fall / downGridRate| rounded to
// whole lots (truncated when `truncate`). Empty, after the zero-divisor
// report, when the step is zero or so small that the quotient is no number
// of lots at all.
Value grid_count(const Record& plan, const std::string& code, const Value& fall, bool truncate) {
  const std::optional<Value> quotient = checked_quotient(plan, code, "downGridRate", fall, plan.at("downGridRate"));
  if (!quotient) return {};
  const Value lots = absolute(*quotient);
  return truncate ? int_part(lots) : round_to(lots, 0);
}

}  // namespace

void rebound_buy(DecisionCall& call) {
  const Record& plan = call.plan();
  const Record& sys = call.sys();
  const std::string& code = call.code;
  const Value& name = plan.at("name");
  const Value curGainRate(call.curGainRate);
  const Value& curPrice = call.curPrice;

  // Buy step, grown by each consecutive buy when growth is set.
  const Value tmpDownGridRate = grown_grid_step(call, GridSide::Buy, absolute(plan.at("downGridRate")));
  if (!(curGainRate < -tmpDownGridRate)) return;

  // Rebound from the trailing low; the integer 0 below the low.
  const Value& minPrice = sys.at("min_price");
  if (divisor_is_unusable(plan, code, "min_price", minPrice)) return;
  Value rebound = (curPrice - minPrice) / minPrice;
  if (rebound < Value(0)) rebound = Value(0);
  host::log().info(
      Value(message_text(display_piece(name), code, " 累计反弹：", rounded_piece(rebound * Value(100), 2), "%")));
  if (!(rebound >= sys.at("reboundRate"))) return;

  // Lots count the whole fall from the base in un-grown steps: rounded,
  // truncated in the high zone.
  Value buyGrids = grid_count(plan, code, curGainRate, plan.at("curPer") > Value(70));
  if (buyGrids.is_empty()) return;

  // After a fall from above the upper bound only the part below it counts.
  const Value& upPrice = plan.at("upPrice");
  if (curPrice < upPrice && plan.at("basePrice") > upPrice && plan.at("curPer") > Value(50)) {
    const Value tmpGainRate = (curPrice - upPrice) / upPrice;
    buyGrids = grid_count(plan, code, tmpGainRate, false);
    if (buyGrids.is_empty()) return;
    host::log().info(Value(code + " 从网格上限回落，修正买入份数为：" + number_text(buyGrids) + "份"));
  }
  if (curPrice > upPrice && plan.at("curPer") > Value(70)) {
    buyGrids = Value(1);
    write_log_file(code, " 高位少买、高位少买，本次只买1份！");
  }
  if (buyGrids < Value(1)) buyGrids = Value(1);

  const Value buyAmount = plan.at("oneGridAmount") * buyGrids;

  const Value& planTotalShares = plan.at("planTotalShares");
  if (planTotalShares > Value(0) && plan.at("planPositionAmount") + buyAmount > planTotalShares) {
    host::log().info(Value(code + " 已超出总计划股数，不予购买！本次应购买的股数为：" + number_text(buyAmount)));
    return;
  }
  const Value cash(call.context.portfolio.cash);
  const Value cost = buyAmount * call.buyPrice;
  if (cash < cost) {
    write_log_file(
        code, "反弹买入失败：资金不够，可用资金" + number_text(cash) + "元，需要购买资金" + number_text(cost) + "元");
    return;
  }
  if (pending_blocks(code, kPendingRefusal)) return;

  if (order_is_invalid(code, buyAmount, call.buyPrice, ZeroShares::PlanFault)) return;
  // The order line follows the order whatever it returned, before the mode
  // is asked to record or book it.
  Value orderId = host::order(code, buyAmount, call.buyPrice);
  host::log().info(Value(code + " 买入指令下达：买入" + number_text(buyAmount) + "股"));
  const PlaceResult placed = record_order(code, std::move(orderId), kReboundBuy, buyAmount, curPrice);
  if (placed == PlaceResult::NotPlaced) return;
  if (placed == PlaceResult::Booked) book_rebound_buy(BookingMode::Backtest, code, buyAmount, curPrice);
  updateDownPriceForNormal(code, curPrice);
}

}  // namespace velmora::engine
