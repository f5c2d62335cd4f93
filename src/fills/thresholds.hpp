// The rules every trade and every new trailing extreme share: the reset of
// the trailing high and low after a booked trade, the fall-back and rebound
// thresholds computed from a price swing, and the upward ratchet of the grid
// floor after a rebound-buy order.
//
// All four look the code's records up in g().paramObj / g().otherParamObj
// with `at` (a missing record is an Error, never an insertion) and change them
// in place. None of them saves: the caller saves once its own step is done.
#pragma once

#include <string>

#include "core/value.hpp"

namespace velmora {

// The minimum threshold: the least value, the reset value after a trade and
// the default of both fallbackRate and reboundRate (a fractional number).
inline constexpr double kMinThreshold = 0.002;

// Reset after a booked trade of direction `curTradeType` ("买入" or "卖出")
// at `curPrice`. Sets inflectPointRestart to "半坡累计" when the price is
// strictly above upPrice, else "半坡重启". On "半坡重启", or when lastTradeType
// differs from the direction, max_price and min_price restart at the price,
// both thresholds return to 0.002 and "<name><code> 复原回落、反弹参数" goes
// to the host log; otherwise only the opposite side's threshold (fallbackRate
// after a buy, reboundRate after a sell) returns to 0.002, silently. Last,
// lastTradeType := curTradeType.
void updateMaxMinPrice(const std::string& code, const std::string& curTradeType, const Value& curPrice);

// The fall-back threshold for a swing from minPrice up to maxPrice, measured
// against maxPrice: goldenValue of the swing (0.236 for a relative swing above
// 0.2, and below 0.03 while gridGrowthPercent is 0), rounded to 4 decimals,
// at least 0.002. Logs "<name><code> <category>回落，阈值改为：<x>%". Returns
// 0.002 without a log line when minPrice > maxPrice, goldenValue is 0 or
// maxPrice is 0. Stores nothing.
Value updateFallbackRate(const std::string& code, const Value& minPrice, const Value& maxPrice);

// The rebound twin, measured against minPrice; its small-swing rule holds
// whatever gridGrowthPercent is. Logs "...反弹，阈值改为：<x>%".
Value updateReboundRate(const std::string& code, const Value& minPrice, const Value& maxPrice);

// The grid-floor ratchet after a rebound-buy order decided at curPrice: with
// n = 10 down steps (5 when goldenValue is 0) the candidate
// round(curPrice × (1 − |downGridRate| × n), 3) becomes downPrice when it is
// strictly above the current floor and strictly below upPrice × the same
// factor; then " 区间反弹买入，网格下限修改为：<floor>" is written through
// write_log_file. Never lowers the floor; never saves.
void updateDownPriceForNormal(const std::string& code, const Value& curPrice);

}  // namespace velmora
