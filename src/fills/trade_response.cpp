// The host's trade-report callback: books every reported trade whose status is
// the text "8" and whose code has a pending order, by the pending order's
// trade type, amount and price (the report itself only says that a trade of
// the code was executed).
#include "fills/trade_response.hpp"

#include <string>

#include "core/error.hpp"
#include "fills/booking.hpp"
#include "host/binding.hpp"
#include "state/state.hpp"

namespace velmora {

namespace {

// A field of one report. A report that is no mapping, or lacks the field, is
// an error that ends the callback, like any unexpected host data.
const Value& report_field(const Value& report, const char* field) {
  if (!report.is_map()) throw Error(std::string("TypeError: a trade report is not a mapping: ") + repr_text(report));
  return report.map().at(field);
}

}  // namespace

void on_trade_response(host::Context& /*context*/, const Value& trade_list) {
  host::log().info(Value("收到交易完成信息"));
  host::log().info(trade_list);
  if (trade_list.is_map()) {
    host::log().info(Value("回测时收到的非法交易信息，若交易时间收到此消息，马上检查原因！"));
    return;
  }
  if (!trade_list.is_list()) return;

  for (const Value& oneOrder : trade_list.list()) {
    host::log().info(oneOrder);
    const Value& status = report_field(oneOrder, "status");
    if (!(status.is_text() && status.text() == "8")) continue;
    const Value& stockCode = report_field(oneOrder, "stock_code");
    // Pending orders are keyed by code texts: a code of another kind has none.
    if (!stockCode.is_text()) continue;
    const std::string& code = stockCode.text();
    const Record* pending = g().order_status.find(code);
    if (pending == nullptr) continue;
    // The plan-completion sweep may have removed the plan while its last
    // order was pending; the order then waits for the morning reset.
    if (g().paramObj.find(code) == nullptr || g().otherParamObj.find(code) == nullptr) continue;

    // Copies: the live transition deletes the pending order it books.
    const Value tradeType = pending->at("tradeType");
    host::log().info(tradeType);
    if (!is_booked_trade_type(tradeType)) continue;
    const Value amount = pending->at("amount");
    const Value price = pending->at("price");
    book_trade(BookingMode::Live, code, tradeType, amount, price);
  }
}

}  // namespace velmora
