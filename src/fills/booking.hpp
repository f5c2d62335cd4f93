// Booking of one executed trade into a code's two records: the one place that
// holds the transition of every trade type, for both callers.
//
// - Live trading: on_trade_response books a reported trade with
//   BookingMode::Live, using the pending order's trade type, amount and price.
//   The live transition deletes the code's pending order itself, right before
//   its save.
// - Backtest: the decision engine books its own order at once, in the bar
//   that placed it, with BookingMode::Backtest, the amount it ordered and the
//   bar's current price. Backtest has no pending order and this transition
//   touches g().order_status in no way.
//
// Every transition changes g().paramObj[code] / g().otherParamObj[code] in
// place (looked up with `at`: a code without records is an Error and nothing
// is inserted), applies updateMaxMinPrice, writes one strategy-log line
// through write_log_file and ends with write_param_file(). The steps run in
// the order of each mode, which differ only as listed per function. Nothing is
// caught: an error ends the transition with the steps done so far kept.
//
// What the transitions leave to the engine: the pending check and the order
// itself, and, after a rebound buy, updateDownPriceForNormal(code, curPrice)
// (backtest: after book_rebound_buy returns; live: right after the order).
#pragma once

#include <string>
#include <string_view>

#include "core/value.hpp"

namespace velmora {

enum class BookingMode { Live, Backtest };

// Trade types, as the order paths store them in PendingOrder.tradeType.
inline constexpr std::string_view kFirstBuy = "首次买入";
inline constexpr std::string_view kFallbackSell = "回落卖出";
inline constexpr std::string_view kReboundBuy = "反弹买入";
inline constexpr std::string_view kLowLevelSidewaysBuy = "低位横盘买入";
inline constexpr std::string_view kLowLevelBottomBuy = "低位抄底买入";

// Whether a trade type names a booking rule (one of the five texts above).
bool is_booked_trade_type(const Value& tradeType);

// First buy of `amount` shares decided at `price`.
// Both: firstBuyFlag := "手工填写"; basePrice := price; planPositionAmount :=
// amount (replaced); log "首次买入股数：<amount>"; lastTradeType := "买入";
// reset with "买入"; contiuneBuyCnt + 1, contiuneSellCnt := 0; save.
// Live: firstBuyGrids := 1 (integer) first of all, bounds unchanged, the
// pending order deleted before the save.
// Backtest: firstBuyGrids unchanged; for isAutoParam "是", after basePrice,
// upPrice := round(price × 1.1, 3) and downPrice := round(price × 0.976, 3).
void book_first_buy(BookingMode mode, const std::string& code, const Value& amount, const Value& price);

// Fall-back sell of `amount` (positive) shares decided at `price`.
// Both: log "卖出数量：<amount>/<position before>"; basePrice := price; reset
// with "卖出"; planPositionAmount − amount; contiuneSellCnt + 1,
// contiuneBuyCnt := 0; completion test on the position left (≤ 0); save.
// Live: any sold-out plan goes on g().curCodePlanCompleted; the pending order
// is deleted before the save.
// Backtest: only a plan whose isAutoParam is "否" goes on the list; any other
// writes " 计划完成，因为是全自动参数，继续等待下次的买入时机。" and stays.
void book_fallback_sell(BookingMode mode, const std::string& code, const Value& amount, const Value& price);

// Rebound buy of `amount` shares decided at `price`.
// Both: basePrice := price; reset with "买入"; planPositionAmount + amount;
// log "反弹买入:<amount>股"; contiuneBuyCnt + 1, contiuneSellCnt := 0; save.
// Live: the pending order is deleted before the save.
void book_rebound_buy(BookingMode mode, const std::string& code, const Value& amount, const Value& price);

// Low-level buy ("低位横盘买入" or "低位抄底买入", passed as tradeType) of
// `amount` shares decided at `price`.
// Both: basePrice := price; planPositionAmount + amount; downPrice :=
// round(price × (1 − 3 × |downGridRate|), 3); reset with "买入"; log
// "<tradeType><amount>股，网格下限修改为：<downPrice>"; save.
// Live: after the log line contiuneBuyCnt + 1, contiuneSellCnt := 0, and the
// pending order is deleted before the save.
// Backtest: the counts of consecutive trades stay as they are.
void book_low_level_buy(BookingMode mode, const std::string& code, const std::string& tradeType, const Value& amount,
                        const Value& price);

// Dispatch on the trade type text: books with the matching rule and returns
// true; returns false and changes nothing for a type that names no rule.
bool book_trade(BookingMode mode, const std::string& code, const Value& tradeType, const Value& amount,
                const Value& price);

}  // namespace velmora
