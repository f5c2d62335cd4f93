// Pre-open adaptation that has not been built yet. Each step fails loudly, so
// that a host run shows the gap instead of a day prepared without it. The
// backtest ex-rights step is complete as it stands: it does nothing.
#include "adaptation/day_statistics.hpp"
#include "adaptation/exrights.hpp"
#include "core/error.hpp"
#include "host/binding.hpp"

namespace velmora {

void do_exrights(host::Context&, host::Data&) {
  if (!host::is_trade()) return;
  throw Error("the ex-rights adjustment is not available in this build");
}

void updateUpPriceForAutoP(host::Context&, host::Data&) {
  throw Error("the day's statistics are not available in this build");
}

}  // namespace velmora
