/*
 * Builds a plan record field by field in a fixed order, with only the name and basePrice left to
 * the caller, so that tests comparing field order or values share one known plan.
 */
#include "support/plan_records.hpp"

namespace velmora::testing {

Record loaded_plan(const std::string& name, double basePrice) {
  Record r;
  r.set("name", name);
  r.set("planTotalShares", 0);
  r.set("minHoldPercent", 0);
  r.set("isAutoParam", "否");
  r.set("basePrice", basePrice);
  r.set("upPrice", 1.2);
  r.set("downPrice", 0.84);
  r.set("upGridRate", 0.01);
  r.set("downGridRate", 0.008);
  r.set("oneGridAmount", 1000);
  r.set("firstBuyFlag", "手工填写");
  r.set("firstBuyGrids", 2);
  r.set("planPositionAmount", 2000);
  r.set("sellOnlyOneAtLoss", "否");
  r.set("curPer", 50);
  return r;
}

}  // namespace velmora::testing
