/*
 * Maintains the trailing prices, the thresholds for the next sell or buy, and the grid floor. A
 * booked trade restarts the trailing values or carries them on; between trades, a new extreme gets
 * its threshold from one formula shared by both sides. The threshold functions only return the
 * rate, and the caller stores it, while the other two change the records in g() directly.
 */
#include "fills/thresholds.hpp"

#include "core/message.hpp"
#include "core/number.hpp"
#include "host/binding.hpp"
#include "state/state.hpp"
#include "state/strategy_log.hpp"

namespace velmora {

namespace {

const char* const kRestart = "半坡重启";
const char* const kCarryOn = "半坡累计";

// Shares of a swing that make a threshold, and the swing categories' bounds.
constexpr double kExtremeShare = 0.236;
constexpr double kLargeSwing = 0.2;
constexpr double kSmallSwing = 0.03;

enum class Side { Fallback, Rebound };

// The plan's name, the first piece of a log line (shown through
// display_piece: a name held in another kind than text shows in its text
// form, as write_log_file shows it).
const Value& name_of(const std::string& code) {
  const Record& plan = g().paramObj.at(code);
  return plan.at("name");
}

// Rate for a swing: goldenValue × swing / base, rounded to four places and never below
// kMinThreshold. For a rebound from 1 to 1.1 with a goldenValue of 0.5 that is 0.05. The early
// returns give the minimum without a log line and keep a zero base out of the division.
Value threshold(Side side, const std::string& code, const Value& minPrice, const Value& maxPrice) {
  const Record& sys = g().otherParamObj.at(code);
  const Value minimum(kMinThreshold);
  if (minPrice > maxPrice) return minimum;
  const Value& golden = sys.at("goldenValue");
  if (golden == Value(0)) return minimum;
  const Value& base = side == Side::Fallback ? maxPrice : minPrice;
  if (base == Value(0)) return minimum;

  const Value swing = maxPrice - minPrice;
  Value rate = round_to(absolute(golden * swing / base), 4);
  const char* valueType = "正常";
  const Value relative = absolute(swing / base);
  // A large swing ignores goldenValue: a rebound from 2 to 2.5 is 0.25 of its base, giving 0.236 ×
  // 0.25 = 0.059. A swing of exactly 0.2 keeps the normal rate.
  if (relative > Value(kLargeSwing)) {
    rate = round_to(absolute(Value(kExtremeShare) * swing / base), 4);
    valueType = "大振幅";
  }
  bool smallRuleApplies = true;
  // With grid growth set, a small fall-back swing keeps its goldenValue rate; a small rebound
  // swing takes the fixed share either way.
  if (side == Side::Fallback) smallRuleApplies = sys.at("gridGrowthPercent") == Value(0);
  if (smallRuleApplies && relative < Value(kSmallSwing)) {
    rate = round_to(absolute(Value(kExtremeShare) * swing / base), 4);
    valueType = "低波动精细化";
  }
  if (rate < minimum) rate = minimum;

  host::log().info(Value(message_text(display_piece(name_of(code)), code, " ", valueType,
                                      side == Side::Fallback ? "回落，阈值改为：" : "反弹，阈值改为：",
                                      rounded_piece(rate * Value(100), 2), "%")));
  return rate;
}

}  // namespace

void updateMaxMinPrice(const std::string& code, const std::string& curTradeType, const Value& curPrice) {
  const Record& plan = g().paramObj.at(code);
  Record& sys = g().otherParamObj.at(code);
  sys.set("inflectPointRestart", Value(kRestart));
  if (curPrice > plan.at("upPrice")) sys.set("inflectPointRestart", Value(kCarryOn));

  // A lastTradeType of any other value than the direction (a text edited into
  // the file, a number) counts as a change of direction.
  const bool restart =
      sys.at("inflectPointRestart") == Value(kRestart) || !(sys.at("lastTradeType") == Value(curTradeType));
  // At or below upPrice every trade restarts. Above it, only a change of direction does; a
  // repeated buy or sell keeps both extremes and resets just the opposite side's threshold.
  if (restart) {
    sys.set("max_price", curPrice);
    sys.set("min_price", curPrice);
    sys.set("fallbackRate", Value(kMinThreshold));
    sys.set("reboundRate", Value(kMinThreshold));
    host::log().info(Value(message_text(display_piece(name_of(code)), code, " 复原回落、反弹参数")));
  } else if (curTradeType == "买入") {
    sys.set("fallbackRate", Value(kMinThreshold));
  } else {
    sys.set("reboundRate", Value(kMinThreshold));
  }
  // Written last because the restart test needs the previous direction.
  sys.set("lastTradeType", Value(curTradeType));
}

Value updateFallbackRate(const std::string& code, const Value& minPrice, const Value& maxPrice) {
  return threshold(Side::Fallback, code, minPrice, maxPrice);
}

Value updateReboundRate(const std::string& code, const Value& minPrice, const Value& maxPrice) {
  return threshold(Side::Rebound, code, minPrice, maxPrice);
}

void updateDownPriceForNormal(const std::string& code, const Value& curPrice) {
  // Read through const references, since a read through a mutable one counts as a write; the
  // mutable record is fetched only when the floor changes.
  const Record& plan = g().paramObj.at(code);
  const Record& sys = g().otherParamObj.at(code);
  Value toDownGrids(10);
  if (sys.at("goldenValue") == Value(0)) toDownGrids = Value(5);
  // With a step of 0.02, ten steps give 0.8 and a price of 2 a floor of 1.6; a goldenValue of 0
  // gives 0.9 and 1.8.
  const Value factor = Value(1) - absolute(plan.at("downGridRate")) * toDownGrids;
  const Value tmpDownPrice = round_to(curPrice * factor, 3);
  // The floor only ever rises here, and must stay under upPrice scaled by the same factor.
  if (tmpDownPrice > plan.at("downPrice") && tmpDownPrice < plan.at("upPrice") * factor) {
    g().paramObj.at(code).set("downPrice", tmpDownPrice);
    write_log_file(code, " 区间反弹买入，网格下限修改为：" + number_text(tmpDownPrice));
  }
}

}  // namespace velmora
