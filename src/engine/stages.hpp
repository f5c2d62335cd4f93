// The stages of one grid decision and the order rules they share. The frame
// (doOne) computes one DecisionCall and hands it to each stage in turn; a
// stage says whether the call goes on to the next stage or ends there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/value.hpp"
#include "host/objects.hpp"

namespace velmora::engine {

// The values of one decision call, computed by the frame and read by every
// stage. The two records are the stored records of g().paramObj[code] and
// g().otherParamObj[code]; a stage changes them in place. A stage reads them
// through plan() and sys(): a read through the mutable references counts as
// a write for the change mark, and would make the next save compose the
// record's entry line again.
struct DecisionCall {
  host::Context& context;
  host::Data& data;
  const std::string& code;
  Record& curParamObj;
  Record& otherParmaObj;
  [[nodiscard]] const Record& plan() const { return curParamObj; }
  [[nodiscard]] const Record& sys() const { return otherParmaObj; }
  Value sellPrice;     // bid price at the configured sell level
  Value buyPrice;      // ask price at the configured buy level
  double curHigh = 0;  // high of the last one-minute bar
  double curLow = 0;   // low of the last one-minute bar
  Value curPrice;      // data[code].price, as the host gives it
  double curGainRate = 0;  // (curPrice - basePrice) / basePrice
};

enum class StageExit { PassOn, EndCall };

// Refusal texts of the pending check; the first begins with a blank, the
// low-level one does not.
inline constexpr std::string_view kPendingRefusal = " 有未成交的委托，一只基金同时只能有一个委托！";
inline constexpr std::string_view kLowLevelPendingRefusal = "有未成交的委托，一只基金同时只能有一个委托！";

// The pending check: true when `code` has an order in flight, after writing
// code + refusal to the host log. The caller then ends the decision.
bool pending_blocks(const std::string& code, std::string_view refusal);

// Whether a plan with valid values can compute an order of 0 shares on a
// path: a sell of a plan that holds nothing, a low-level buy on a fall of
// less than one step can; a first buy or a rebound buy cannot.
enum class ZeroShares { Possible, PlanFault };

// The guard that stands in place of an order for zero or fewer shares or at
// a price of zero or below: true (after logging code + " 委托数量或价格无效，
// 不下单：数量" + amount + "，价格" + price) when the order must not be sent.
// `amount` is the positive share count the path computed. The line is an
// error entry when the amount says the plan cannot trade as written (below
// 0, or 0 where `zero` says a valid plan never computes it), else a report.
bool order_is_invalid(const std::string& code, const Value& amount, const Value& price, ZeroShares zero);

// The zero-divisor rule: true (after logging name + code + " 错误：" + field +
// "为0，跳过本次判断" to the host log) when `divisor` is zero or not a finite
// number, so that the stage skips the judgement that would divide by it. The
// line is an error entry when `field` is a field of the plan (a grid step),
// a report for one of the working state (the trailing high or low).
bool divisor_is_unusable(const Record& curParamObj, const std::string& code, std::string_view field,
                         const Value& divisor);

// The same rule where a stage takes the integer part of a quotient:
// dividend / divisor, or nothing (after the message of divisor_is_unusable)
// when the divisor is zero or not finite, or the quotient is not finite or
// beyond the 64-bit integer range (a divisor so small that the quotient
// cannot be counted in lots).
std::optional<Value> checked_quotient(const Record& curParamObj, const std::string& code, std::string_view field,
                                      const Value& dividend, const Value& divisor);

// The side of a grid step: the sell step (upGridRate, grown by consecutive
// sells) or the buy step (|downGridRate|, grown by consecutive buys).
enum class GridSide { Sell, Buy };

// The step `step` of that side grown by (1 + gridGrowthPercent)^n after n
// consecutive trades of the side, when both are above 0, with its host-log
// line; otherwise `step` as it is.
Value grown_grid_step(const DecisionCall& call, GridSide side, Value step);

enum class PlaceResult {
  NotPlaced,  // the host placed no order: nothing stored, nothing booked
  Pending,    // live trading: the PendingOrder is stored in g().order_status
  Booked,     // backtest: the caller books the trade now
};

// Placing and recording: order(code, orderAmount, orderPrice); on an order id
// in live trading stores {orderId, tradeType, code, amount, price: curPrice}
// in g().order_status[code]. `orderAmount` is negated for a sell; `amount` is
// the positive share count kept in the pending order.
PlaceResult place_order(const std::string& code, const Value& orderAmount, const Value& orderPrice,
                        std::string_view tradeType, const Value& amount, const Value& curPrice);

// The recording half of place_order, for the paths that log their order line
// between the order and the recording: given what order() returned, nothing
// for no order, else asks is_trade() and in live trading stores the
// PendingOrder as place_order does.
PlaceResult record_order(const std::string& code, Value orderId, std::string_view tradeType, const Value& amount,
                         const Value& curPrice);

// The stages in the order the frame runs them.
StageExit first_buy(DecisionCall& call);           // ends the call when its test holds
StageExit waiting_states(DecisionCall& call);      // ends the call when a state holds
void trailing_extremes(DecisionCall& call);        // never ends the call
void forecast_lines(DecisionCall& call);           // never ends the call
StageExit fallback_sell(DecisionCall& call);       // ends the call once the sell has fired
void rebound_buy(DecisionCall& call);              // the last stage

}  // namespace velmora::engine

namespace velmora {

// The low-level buys below the grid floor, called by the below-floor waiting
// state with the call's buy price. No result.
void updateDownPrice(host::Context& context, host::Data& data, const Value& buyPrice, const std::string& code);

}  // namespace velmora
