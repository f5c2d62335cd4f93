// The low-level buys below the grid floor: once the price lies 3 % or more
// under downPrice, one lot is bought for every whole down step between the
// base price and the price, as a bottom-fishing buy (at most one chosen per
// trading day for all securities together) or as a sideways buy.
#include <optional>
#include <string>

#include "core/number.hpp"
#include "engine/stages.hpp"
#include "fills/booking.hpp"
#include "host/binding.hpp"
#include "params/records.hpp"
#include "state/state.hpp"

namespace velmora {

void updateDownPrice(host::Context& context, host::Data& data, const Value& buyPrice, const std::string& code) {
  const Record& plan = g().paramObj.at(code);
  const Record& sys = g().otherParamObj.at(code);
  const Value curPrice(data[code].price);

  // Depth below the floor; -0.03 exactly still acts.
  const Value& downPrice = plan.at("downPrice");
  const Value tmpRate = (curPrice - downPrice) / downPrice;
  if (tmpRate > Value(-0.03)) return;

  // One lot per whole down step from the base price; no growth, no minimum.
  const Value tmpCurRate = (curPrice - plan.at("basePrice")) / plan.at("basePrice");
  const std::optional<Value> quotient =
      engine::checked_quotient(plan, code, "downGridRate", tmpCurRate, plan.at("downGridRate"));
  if (!quotient) return;
  const Value upGrids = int_part(absolute(*quotient));
  const Value secondBuyAmount = plan.at("oneGridAmount") * upGrids;

  // The kind of buy. Choosing a bottom-fishing buy spends the day's single
  // allowance at once, even when a check below then refuses it.
  std::string tradeType;
  if (g().todayBottomUpFlag && is_yes(sys.at("bottomUpFlag")) && tmpCurRate < Value(-0.2) &&
      plan.at("maxDrawdownRate14") < Value(-0.1) && plan.at("bottomUpStartMA") > plan.at("bottomUpEndMA")) {
    tradeType = kLowLevelBottomBuy;
    g().todayBottomUpFlag = false;
  } else if (plan.at("lowLevelHorStartValue") > plan.at("lowLevelHorEndValue") &&
             curPrice > plan.at("lowLevelHorEndValue")) {
    tradeType = kLowLevelSidewaysBuy;
  } else {
    return;
  }

  const Value& planTotalShares = plan.at("planTotalShares");
  if (planTotalShares > Value(0) && plan.at("planPositionAmount") + secondBuyAmount > planTotalShares) {
    host::log().info(Value(code + "已超出总计划股数，不予购买！本次应购买的股数为：" + number_text(secondBuyAmount)));
    return;
  }
  const Value cash(context.portfolio.cash);
  const Value cost = secondBuyAmount * buyPrice;
  if (cash < cost) {
    host::log().info(Value(code + tradeType + "失败：资金不够，可用资金" + number_text(cash) + "元，需要购买资金" +
                           number_text(cost) + "元"));
    return;
  }
  if (engine::pending_blocks(code, engine::kLowLevelPendingRefusal)) return;

  if (engine::order_is_invalid(code, secondBuyAmount, buyPrice, engine::ZeroShares::Possible)) return;
  const engine::PlaceResult placed =
      engine::place_order(code, secondBuyAmount, buyPrice, tradeType, secondBuyAmount, curPrice);
  if (placed == engine::PlaceResult::Booked) {
    book_low_level_buy(BookingMode::Backtest, code, tradeType, secondBuyAmount, curPrice);
  }
}

}  // namespace velmora
