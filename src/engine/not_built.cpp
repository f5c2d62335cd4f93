// The grid decision has not been built yet: it fails loudly, so that a host
// run shows the gap instead of a strategy that silently never trades.
#include "core/error.hpp"
#include "engine/decision.hpp"

namespace velmora {

void doOne(host::Context&, host::Data&, const std::string&, Record&, Record&) {
  throw Error("the grid decision is not available in this build");
}

}  // namespace velmora
