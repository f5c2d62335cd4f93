/*
 * Holds the replaceable function pointers through which the lifecycle reaches its adaptation and
 * decision steps.
 */
#include "lifecycle/seams.hpp"

#include "adaptation/day_statistics.hpp"
#include "adaptation/exrights.hpp"
#include "engine/decision.hpp"

namespace velmora {

StrategySeams default_seams() {
  StrategySeams s;
  s.doOne = &velmora::doOne;
  s.do_exrights = &velmora::do_exrights;
  s.updateUpPriceForAutoP = &velmora::updateUpPriceForAutoP;
  return s;
}

// Returned by reference, so a replaced pointer stays in force for later calls.
StrategySeams& seams() {
  static StrategySeams current = default_seams();
  return current;
}

}  // namespace velmora
