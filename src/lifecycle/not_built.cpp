// Callbacks whose work has not been built yet. Each fails loudly, so that a
// host run shows the gap instead of a strategy that silently does nothing.
#include "core/error.hpp"
#include "lifecycle/callbacks.hpp"

namespace velmora {

void before_trading_start(host::Context&, host::Data&) {
  throw Error("before_trading_start is not available in this build");
}
void handle_data(host::Context&, host::Data&) { throw Error("handle_data is not available in this build"); }
void after_trading_end(host::Context&, host::Data&) {
  throw Error("after_trading_end is not available in this build");
}
void on_order_response(host::Context&, const Value&) {
  throw Error("on_order_response is not available in this build");
}

}  // namespace velmora
