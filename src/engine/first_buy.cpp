// The first buy of a plan: firstBuyGrids lots in one order, at once
// ("自动买入") or once the price has come down to the base price ("指定价格").
// Whenever its test holds the decision ends here, whatever the outcome.
#include <string>

#include "core/number.hpp"
#include "engine/stages.hpp"
#include "fills/booking.hpp"
#include "host/binding.hpp"

namespace velmora::engine {

namespace {

// The least number of shares a first buy may be computed at.
constexpr std::int64_t kMinFirstBuyShares = 10;

bool first_buy_due(const DecisionCall& call) {
  const Value& flag = call.plan().at("firstBuyFlag");
  if (flag == Value("指定价格") && call.curPrice <= call.plan().at("basePrice")) return true;
  return flag == Value("自动买入");
}

}  // namespace

StageExit first_buy(DecisionCall& call) {
  if (!first_buy_due(call)) return StageExit::PassOn;
  const Record& plan = call.plan();
  const std::string& code = call.code;

  Value firstBuyAmount = round_to(plan.at("oneGridAmount") * plan.at("firstBuyGrids"), 0);
  if (firstBuyAmount < Value(kMinFirstBuyShares)) {
    host::log().error(code + " 错误：首次买入的股数太少，请检查参数：oneGridAmount、firstBuyGrids");
    return StageExit::EndCall;
  }

  // A positive plan total caps the first buy, even below the minimum above.
  const Value& planTotalShares = plan.at("planTotalShares");
  if (planTotalShares > Value(0) && firstBuyAmount > planTotalShares) firstBuyAmount = planTotalShares;

  // The money needed is valued at the current price, not at the order price.
  const Value cash = int_part(Value(call.context.portfolio.cash));
  const Value firstBuyMoney = int_part(firstBuyAmount * call.curPrice);
  if (cash < firstBuyMoney) {
    host::log().error(code + " 首次买入失败：资金不够，可用资金" + number_text(cash) + "元，需要购买资金" +
                      number_text(firstBuyMoney) + "元");
    return StageExit::EndCall;
  }

  if (pending_blocks(code, kPendingRefusal)) return StageExit::EndCall;
  if (order_is_invalid(code, firstBuyAmount, call.buyPrice, ZeroShares::PlanFault)) return StageExit::EndCall;

  const PlaceResult placed = place_order(code, firstBuyAmount, call.buyPrice, kFirstBuy, firstBuyAmount, call.curPrice);
  if (placed == PlaceResult::Booked) book_first_buy(BookingMode::Backtest, code, firstBuyAmount, call.curPrice);
  return StageExit::EndCall;
}

}  // namespace velmora::engine
