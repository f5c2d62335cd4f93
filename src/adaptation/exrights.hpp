// The ex-rights adjustment of plan prices, run before each open.
#pragma once

#include "host/objects.hpp"

namespace velmora {

// Adjusts the plan prices and the trailing high and low of every planned
// security for an ex-rights event of today, in live trading. In backtest it
// returns at once. Failures propagate and end the pre-open sequence.
void do_exrights(host::Context& context, host::Data& data);

}  // namespace velmora
