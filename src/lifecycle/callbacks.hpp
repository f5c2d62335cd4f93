// The six callbacks the host engine calls by name. None returns anything the
// host uses; a failure ends the callback and propagates to the host.
#pragma once

#include "core/value.hpp"
#include "host/objects.hpp"

namespace velmora {

void initialize(host::Context& context);
void before_trading_start(host::Context& context, host::Data& data);
void handle_data(host::Context& context, host::Data& data);
void after_trading_end(host::Context& context, host::Data& data);
void on_order_response(host::Context& context, const Value& order_list);
void on_trade_response(host::Context& context, const Value& trade_list);

}  // namespace velmora
