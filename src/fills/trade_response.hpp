// The host's trade-report callback, which books reported trades into the
// records (fills/booking.hpp). The lifecycle lists it with the other five
// callbacks (lifecycle/callbacks.hpp) and exports it from the module.
#pragma once

#include "core/value.hpp"
#include "host/objects.hpp"

namespace velmora {

// Books every reported trade whose status is the text "8" and whose code has
// a pending order; logs the list and each report. A failure ends the callback
// and propagates to the host.
void on_trade_response(host::Context& context, const Value& trade_list);

}  // namespace velmora
