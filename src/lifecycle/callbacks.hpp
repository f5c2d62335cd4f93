// The six callbacks the host engine calls by name. None returns anything the
// host uses; a failure ends the callback and propagates to the host. Five are
// the lifecycle's own; the trade-report callback belongs to the fill
// bookkeeping and is declared there.
#pragma once

#include "core/value.hpp"
#include "fills/trade_response.hpp"
#include "host/objects.hpp"

namespace velmora {

void initialize(host::Context& context);
void before_trading_start(host::Context& context, host::Data& data);
void handle_data(host::Context& context, host::Data& data);
void after_trading_end(host::Context& context, host::Data& data);
void on_order_response(host::Context& context, const Value& order_list);

}  // namespace velmora
