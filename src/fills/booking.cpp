/*
 * Applies an executed trade to the two records of a code and saves the result. The dispatcher
 * selects a transition by the trade type text; the transition moves the base price to the trade
 * price, adjusts the position and lets updateMaxMinPrice restart or carry on the trailing values.
 * That call reads upPrice and lastTradeType from the same records, so what is stored before it
 * affects its outcome. Both modes share this path and end in the same closing step.
 */
#include "fills/booking.hpp"

#include <cstdint>

#include "core/number.hpp"
#include "fills/thresholds.hpp"
#include "params/records.hpp"
#include "params/save.hpp"
#include "state/state.hpp"
#include "state/strategy_log.hpp"

namespace velmora {

namespace {

const char* const kBuy = "买入";
const char* const kSell = "卖出";
const char* const kManualFlag = "手工填写";

// Down steps between the price of a booked low-level buy and its new floor.
constexpr std::int64_t kLowLevelDownGrids = 3;

// A booked buy: one more consecutive buy, the run of sells ended.
void count_buy(Record& sys) {
  sys.set("contiuneBuyCnt", sys.at("contiuneBuyCnt") + Value(1));
  sys.set("contiuneSellCnt", Value(0));
}

// The live booking consumes the pending order, after its record changes and
// before its save.
void finish(BookingMode mode, const std::string& code) {
  // The transitions take amount and price by reference, so erasing last keeps them valid even
  // where they point into the pending order. An error in an earlier step leaves the order in
  // place.
  if (mode == BookingMode::Live) g().order_status.erase(code);
  write_param_file();
}

}  // namespace

bool is_booked_trade_type(const Value& tradeType) {
  // The kind is tested before text() is read, so a value that is not text counts as naming no
  // rule.
  if (!tradeType.is_text()) return false;
  const std::string& t = tradeType.text();
  return t == kFirstBuy || t == kFallbackSell || t == kReboundBuy || t == kLowLevelSidewaysBuy ||
         t == kLowLevelBottomBuy;
}

void book_first_buy(BookingMode mode, const std::string& code, const Value& amount, const Value& price) {
  Record& plan = g().paramObj.at(code);
  Record& sys = g().otherParamObj.at(code);
  plan.set("firstBuyFlag", Value(kManualFlag));
  if (mode == BookingMode::Live) plan.set("firstBuyGrids", Value(1));
  plan.set("basePrice", price);
  if (mode == BookingMode::Backtest && is_yes(plan.at("isAutoParam"))) {
    // A price of 2 gives bounds of 2.2 and 1.952. They must be set before updateMaxMinPrice below,
    // which compares the price with the new upPrice.
    plan.set("upPrice", round_to(price * Value(1.1), 3));
    plan.set("downPrice", round_to(price * Value(0.976), 3));
  }
  plan.set("planPositionAmount", amount);
  write_log_file(code, "首次买入股数：" + number_text(amount));
  // Stored ahead of updateMaxMinPrice, so that call sees no change of direction; whether the
  // trailing values restart then depends only on the price against upPrice.
  sys.set("lastTradeType", Value(kBuy));
  updateMaxMinPrice(code, kBuy, price);
  count_buy(sys);
  finish(mode, code);
}

void book_fallback_sell(BookingMode mode, const std::string& code, const Value& amount, const Value& price) {
  Record& plan = g().paramObj.at(code);
  Record& sys = g().otherParamObj.at(code);
  write_log_file(code, "卖出数量：" + number_text(amount) + "/" + number_text(plan.at("planPositionAmount")));
  plan.set("basePrice", price);
  // Here lastTradeType still holds the previous direction, so a sell that follows a buy restarts
  // the trailing values even above upPrice.
  updateMaxMinPrice(code, kSell, price);
  plan.set("planPositionAmount", plan.at("planPositionAmount") - amount);
  sys.set("contiuneSellCnt", sys.at("contiuneSellCnt") + Value(1));
  sys.set("contiuneBuyCnt", Value(0));
  // Tested after the subtraction: 1000 held less 1000 sold leaves 0 and completes the round, less
  // 300 leaves 700 and the plan carries on.
  if (plan.at("planPositionAmount") <= Value(0)) {
    // A live sell-out completes every plan; in backtest a plan with automatic
    // parameters stays and waits for its next first buy.
    if (mode == BookingMode::Live || plan.at("isAutoParam") == Value("否")) {
      g().curCodePlanCompleted.push_back(code);
    } else {
      write_log_file(code, " 计划完成，因为是全自动参数，继续等待下次的买入时机。");
    }
  }
  finish(mode, code);
}

void book_rebound_buy(BookingMode mode, const std::string& code, const Value& amount, const Value& price) {
  Record& plan = g().paramObj.at(code);
  Record& sys = g().otherParamObj.at(code);
  plan.set("basePrice", price);
  updateMaxMinPrice(code, kBuy, price);
  plan.set("planPositionAmount", plan.at("planPositionAmount") + amount);
  write_log_file(code, "反弹买入:" + number_text(amount) + "股");
  count_buy(sys);
  finish(mode, code);
}

void book_low_level_buy(BookingMode mode, const std::string& code, const std::string& tradeType, const Value& amount,
                        const Value& price) {
  Record& plan = g().paramObj.at(code);
  Record& sys = g().otherParamObj.at(code);
  plan.set("basePrice", price);
  plan.set("planPositionAmount", plan.at("planPositionAmount") + amount);
  // A downGridRate of 0.02 or -0.02 gives 1 - 3 × 0.02 = 0.94, so a buy at 2 puts the floor at
  // 1.88.
  const Value stepFactor = Value(1) - Value(kLowLevelDownGrids) * absolute(plan.at("downGridRate"));
  plan.set("downPrice", round_to(price * stepFactor, 3));
  updateMaxMinPrice(code, kBuy, price);
  write_log_file(code, tradeType + number_text(amount) + "股，网格下限修改为：" + number_text(plan.at("downPrice")));
  if (mode == BookingMode::Live) count_buy(sys);
  finish(mode, code);
}

bool book_trade(BookingMode mode, const std::string& code, const Value& tradeType, const Value& amount,
                const Value& price) {
  if (!is_booked_trade_type(tradeType)) return false;
  const std::string& t = tradeType.text();
  if (t == kFirstBuy) {
    book_first_buy(mode, code, amount, price);
  } else if (t == kFallbackSell) {
    book_fallback_sell(mode, code, amount, price);
  } else if (t == kReboundBuy) {
    book_rebound_buy(mode, code, amount, price);
  } else {
    // Only the two low-level texts get this far, as the check at the top refuses unknown types. A
    // new type admitted there without its own branch here would be booked as a low-level buy.
    book_low_level_buy(mode, code, t, amount, price);
  }
  return true;
}

}  // namespace velmora
