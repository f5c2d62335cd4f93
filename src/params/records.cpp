/*
 * Defines the field names of both records, the starting values of a system record and the test for
 * a yes setting. The lists and default_system_record depend on each other through exact key
 * spelling and order, so a field added or renamed in one place has to be carried through to the
 * others.
 */
#include "params/records.hpp"

namespace velmora {

// Two of these, minHoldPercent and sellOnlyOneAtLoss, are absent from kRequiredUserFields, so a
// plan may leave them out.
const std::vector<std::string> kUserPlanFields = {
    "name",         "planTotalShares", "minHoldPercent", "isAutoParam",   "basePrice",
    "upPrice",      "downPrice",       "upGridRate",     "downGridRate",  "oneGridAmount",
    "firstBuyFlag", "firstBuyGrids",   "planPositionAmount", "sellOnlyOneAtLoss",
};

// These are the keys as stored, "contiuneBuyCnt" included; respelling one would no longer match
// existing files.
const std::vector<std::string> kSystemParamFields = {
    "code",          "gridGrowthPercent",   "goldenValue",        "contiuneBuyCnt",   "contiuneSellCnt",
    "fallbackRate",  "reboundRate",         "max_price",          "min_price",        "lastTradeType",
    "inflectPointRestart", "last_exrights_date", "lowLevelHorStart", "lowLevelHorEnd", "bottomUpFlag",
    "bottomUpStart", "bottomUpEnd",
};

const std::vector<std::string> kRequiredUserFields = {
    "name",          "upPrice",       "downPrice",    "upGridRate",         "downGridRate", "oneGridAmount",
    "basePrice",     "firstBuyGrids", "firstBuyFlag", "planPositionAmount", "isAutoParam",  "planTotalShares",
};

const std::vector<std::string> kRequiredSystemFields = {
    "inflectPointRestart", "code", "fallbackRate", "reboundRate", "max_price", "min_price", "lastTradeType",
};

const std::vector<std::string> kUserRuntimeFields = {
    "curPer", "ma5", "lowLevelHorStartValue", "lowLevelHorEndValue", "bottomUpStartMA", "bottomUpEndMA",
    "maxDrawdownRate14",
};

Record default_system_record(const std::string& code) {
  Record r;
  r.set("code", code);
  r.set("gridGrowthPercent", Value(0));
  // A record keeps creation order, so these calls follow kSystemParamFields. Value(0) is an
  // integer, and writing 0.0 would change the number's kind.
  r.set("goldenValue", Value(0.382));
  r.set("contiuneBuyCnt", Value(0));
  r.set("contiuneSellCnt", Value(0));
  r.set("fallbackRate", Value(0.002));
  r.set("reboundRate", Value(0.002));
  r.set("max_price", Value(0));
  r.set("min_price", Value(999999));
  r.set("lastTradeType", Value("买入"));
  r.set("inflectPointRestart", Value("半坡重启"));
  r.set("last_exrights_date", Value("20000101"));
  r.set("lowLevelHorStart", Value("MA5"));
  r.set("lowLevelHorEnd", Value("MA10"));
  r.set("bottomUpFlag", Value("否"));
  r.set("bottomUpStart", Value("MA1"));
  r.set("bottomUpEnd", Value("MA5"));
  return r;
}

// The kind is tested first, so text() is reached only for a text.
bool is_yes(const Value& setting) { return setting.is_text() && setting.text() == "是"; }

}  // namespace velmora
