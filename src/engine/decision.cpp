// The frame of the grid decision: what every call does before any trading
// rule (the statistics gate, the order-book prices, the last minute bar, the
// gain from the base price and the status line), then the stages in order.
#include "engine/decision.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/message.hpp"
#include "core/number.hpp"
#include "engine/quote_levels.hpp"
#include "engine/stages.hpp"
#include "host/binding.hpp"
#include "state/state.hpp"
#include "state/strategy_log.hpp"

namespace velmora {

namespace {

// The request for the last one-minute bar, made once per security and bar.
const std::string kMinute = "1m";
const std::vector<std::string> kBarColumns = {"high", "low"};
const host::HistoryOptions kBarOptions{"dypre", false};

}  // namespace

void doOne(host::Context& context, host::Data& data, const std::string& code, Record& curParamObj,
           Record& otherParmaObj) {
  // Reads go through a const view, which leaves the records' change marks
  // where they are.
  const Record& plan = curParamObj;

  // 1. Only a security with the day's statistics is traded.
  const Value* ma5 = plan.find("ma5");
  if (ma5 == nullptr || ma5->is_empty()) {
    host::log().error(code + " 历史数据太少，不能进行velmora，请选择别的标的");
    return;
  }

  engine::DecisionCall call{context, data, code, curParamObj, otherParmaObj, Value(), Value(), 0, 0, Value(), 0};

  // 2. Order prices at the configured levels of the bar's order book.
  const host::GearQuote quote = host::get_gear_price(code);
  call.sellPrice = engine::sell_price_at_level(quote, g().sellPriceLevel);
  call.buyPrice = engine::buy_price_at_level(quote, g().buyPriceLevel);

  // 3. High and low of the last one-minute bar. Only the reading of the
  //    result is guarded; a failing request ends the pass. The table is
  //    kept from call to call for its storage only: every request fills it
  //    anew, and nothing of it is read where the host gave none.
  static host::Table bar;
  const bool got = host::get_history_into(bar, 1, kMinute, kBarColumns, code, kBarOptions);
  bool readable = got;
  if (readable) {
    try {
      call.curHigh = bar.scalar("high");
      call.curLow = bar.scalar("low");
    } catch (const Error&) {
      readable = false;
    }
  }
  if (!readable) {
    host::log().error(display_text(plan.at("name")) + code + " 价格错误！");
    host::log().info(got ? std::optional<host::Table>(bar) : std::optional<host::Table>());
    return;
  }

  // 4. The current price.
  call.curPrice = Value(data[code].price);

  // 5. The gain from the base price; a base price of 0 cannot measure it, and
  //    the plan cannot trade as written: an error entry of the host log.
  const Value& basePrice = plan.at("basePrice");
  if (basePrice == Value(0)) {
    write_log_error(code, "错误：没有最后交易价格，请手工修改");
    return;
  }
  call.curGainRate = ((call.curPrice - basePrice) / basePrice).to_double();

  // 6. The status line.
  host::log().info(Value(message_text(display_piece(plan.at("name")), code, " 最新基准价：",
                                      rounded_piece(basePrice, 3), "，当前价：", number_piece(call.curPrice),
                                      "，现价距基准：", rounded_piece(Value(call.curGainRate) * Value(100), 2),
                                      "%")));

  // 7. The stages, in order; the first buy, a waiting state and a fired sell
  //    end the call.
  if (engine::first_buy(call) == engine::StageExit::EndCall) return;
  if (engine::waiting_states(call) == engine::StageExit::EndCall) return;
  engine::trailing_extremes(call);
  engine::forecast_lines(call);
  if (engine::fallback_sell(call) == engine::StageExit::EndCall) return;
  engine::rebound_buy(call);
}

}  // namespace velmora
