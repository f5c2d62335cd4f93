// Plans for the lifecycle tests: complete records planted straight into the
// state, and a scripted decision through the seams.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/value.hpp"
#include "host/binding.hpp"
#include "lifecycle/seams.hpp"
#include "lifecycle/state.hpp"

namespace velmora::testing {

// A complete UserParams record as the loader leaves it (curPer 50 last).
inline Record user_plan(const std::string& name) {
  Record r;
  r.set("name", name);
  r.set("planTotalShares", 0);
  r.set("minHoldPercent", 0);
  r.set("isAutoParam", "否");
  r.set("basePrice", 1.05);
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

// The default system record of a code.
inline Record system_record(const std::string& code) {
  Record r;
  r.set("code", code);
  r.set("gridGrowthPercent", 0);
  r.set("goldenValue", 0.382);
  r.set("contiuneBuyCnt", 0);
  r.set("contiuneSellCnt", 0);
  r.set("fallbackRate", 0.002);
  r.set("reboundRate", 0.002);
  r.set("max_price", 0);
  r.set("min_price", 999999);
  r.set("lastTradeType", "买入");
  r.set("inflectPointRestart", "半坡重启");
  r.set("last_exrights_date", "20000101");
  r.set("lowLevelHorStart", "MA5");
  r.set("lowLevelHorEnd", "MA10");
  r.set("bottomUpFlag", "否");
  r.set("bottomUpStart", "MA1");
  r.set("bottomUpEnd", "MA5");
  return r;
}

struct Plan {
  std::string code;
  std::string name;
};

// Replaces the day's plans by these, in this order.
inline void plant(const std::vector<Plan>& plans) {
  State& s = g();
  s.security.clear();
  s.paramObj.clear();
  s.otherParamObj.clear();
  for (const auto& p : plans) {
    s.security.push_back(p.code);
    s.paramObj.set(p.code, user_plan(p.name));
    s.otherParamObj.set(p.code, system_record(p.code));
  }
}

// The grid decision replaced for one test: every call is recorded and logged
// as "decide <code>", then `action` runs (it may throw). The real decision
// is back when this goes.
struct ScriptedDecisions {
  SeamsGuard guard;
  std::vector<std::string> decided;
  std::function<void(const std::string& code, Record& curParamObj, Record& otherParmaObj)> action;

  ScriptedDecisions() {
    seams().doOne = [this](host::Context&, host::Data&, const std::string& code, Record& cur, Record& other) {
      decided.push_back(code);
      host::log().info(Value("decide " + code));
      if (action) action(code, cur, other);
    };
  }
};

}  // namespace velmora::testing
