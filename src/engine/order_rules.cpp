// The rules every order path of the decision shares: one order in flight per
// security, no order that could not be a real one, no division by a zero
// field, and the pending-order record of live trading.
#include <cmath>

#include "core/message.hpp"
#include "core/number.hpp"
#include "engine/stages.hpp"
#include "host/binding.hpp"
#include "state/state.hpp"

namespace velmora::engine {

namespace {

// The report of a judgement skipped for a zero divisor. A zero grid step is
// a plan that cannot trade as written, an error entry; a trailing high or
// low of the working state at 0 is not the plan's fault, and stays a report.
void log_skipped_judgement(const Record& curParamObj, const std::string& code, std::string_view field) {
  const std::string text =
      display_text(curParamObj.at("name")) + code + " 错误：" + std::string(field) + "为0，跳过本次判断";
  if (curParamObj.find(std::string(field)) != nullptr)
    host::log().error(text);
  else
    host::log().info(Value(text));
}

}  // namespace

bool pending_blocks(const std::string& code, std::string_view refusal) {
  if (g().order_status.find(code) == nullptr) return false;
  host::log().info(Value(code + std::string(refusal)));
  return true;
}

bool order_is_invalid(const std::string& code, const Value& amount, const Value& price, ZeroShares zero) {
  // A share count or a price that is not a number is left to fail in the
  // comparison below: it is a broken record or host, not an empty level.
  if (amount > Value(0) && price > Value(0)) return false;
  const std::string text =
      code + " 委托数量或价格无效，不下单：数量" + number_text(amount) + "，价格" + number_text(price);
  // A plan with valid values never computes fewer than 0 shares, nor 0 where
  // the path says so: the plan cannot trade as written. A price of 0 or below
  // is the order book's, not the plan's.
  if (amount < Value(0) || (amount == Value(0) && zero == ZeroShares::PlanFault))
    host::log().error(text);
  else
    host::log().info(Value(text));
  return true;
}

bool divisor_is_unusable(const Record& curParamObj, const std::string& code, std::string_view field,
                         const Value& divisor) {
  const double d = divisor.to_double();
  if (d != 0.0 && std::isfinite(d)) return false;
  log_skipped_judgement(curParamObj, code, field);
  return true;
}

std::optional<Value> checked_quotient(const Record& curParamObj, const std::string& code, std::string_view field,
                                      const Value& dividend, const Value& divisor) {
  if (divisor_is_unusable(curParamObj, code, field, divisor)) return std::nullopt;
  Value quotient = dividend / divisor;
  // 2^63: the first value whose integer part no longer fits.
  constexpr double kIntegerRange = 9223372036854775808.0;
  const double q = quotient.to_double();
  if (std::isfinite(q) && std::fabs(q) < kIntegerRange) return quotient;
  log_skipped_judgement(curParamObj, code, field);
  return std::nullopt;
}

Value grown_grid_step(const DecisionCall& call, GridSide side, Value step) {
  const bool sell = side == GridSide::Sell;
  const Record& sys = call.sys();
  const char* countField = sell ? "contiuneSellCnt" : "contiuneBuyCnt";
  if (!(sys.at("gridGrowthPercent") > Value(0) && sys.at(countField) > Value(0))) return step;
  const Value& count = sys.at(countField);
  const Value curGrowthPercent = power(Value(1) + sys.at("gridGrowthPercent"), count);
  step = step * curGrowthPercent;
  host::log().info(Value(message_text(display_piece(call.plan().at("name")), call.code,
                                      sell ? " 连续卖出：" : " 连续买入：", number_piece(count),
                                      sell ? "次，首次上涨网格粒度放大为：" : "次，首次下跌网格粒度放大为：",
                                      rounded_piece(step * Value(100), 2), "%")));
  return step;
}

PlaceResult place_order(const std::string& code, const Value& orderAmount, const Value& orderPrice,
                        std::string_view tradeType, const Value& amount, const Value& curPrice) {
  return record_order(code, host::order(code, orderAmount, orderPrice), tradeType, amount, curPrice);
}

PlaceResult record_order(const std::string& code, Value orderId, std::string_view tradeType, const Value& amount,
                         const Value& curPrice) {
  if (orderId.is_empty()) return PlaceResult::NotPlaced;
  if (!host::is_trade()) return PlaceResult::Booked;
  Record pending;
  pending.set("orderId", std::move(orderId));
  pending.set("tradeType", Value(tradeType));
  pending.set("code", Value(code));
  pending.set("amount", amount);
  pending.set("price", curPrice);
  g().order_status.set(code, std::move(pending));
  return PlaceResult::Pending;
}

}  // namespace velmora::engine
