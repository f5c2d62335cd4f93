// Placeholders for the sell, the rebound buy and the low-level buys until they
// are built: each decides nothing, so that the earlier stages run on their own.
#include "engine/stages.hpp"

namespace velmora::engine {

StageExit fallback_sell(DecisionCall&) { return StageExit::PassOn; }
void rebound_buy(DecisionCall&) {}

}  // namespace velmora::engine

namespace velmora {

void updateDownPrice(host::Context&, host::Data&, const Value&, const std::string&) {}

}  // namespace velmora
