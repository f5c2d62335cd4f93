// Callbacks whose work has not been built yet. Each fails loudly, so that a
// host run shows the gap instead of a strategy that silently does nothing.
#include "core/error.hpp"
#include "lifecycle/callbacks.hpp"

namespace velmora {

void before_trading_start(host::Context&, host::Data&) {
  throw Error("before_trading_start is not available in this build");
}

}  // namespace velmora
