// The trade-report callback, until fill booking is built: it fails loudly so
// that a host run shows the gap.
#include "core/error.hpp"
#include "lifecycle/callbacks.hpp"

namespace velmora {

void on_trade_response(host::Context&, const Value&) {
  throw Error("on_trade_response is not available in this build");
}

}  // namespace velmora
