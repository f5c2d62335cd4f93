// Plans for the lifecycle tests: complete records planted straight into the
// state, and a scripted decision through the seams.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/value.hpp"
#include "host/binding.hpp"
#include "lifecycle/seams.hpp"
#include "params/records.hpp"
#include "state/state.hpp"
#include "support/plan_records.hpp"

namespace velmora::testing {

// A complete UserParams record as the loader leaves it (curPer 50 last).
inline Record user_plan(const std::string& name) { return loaded_plan(name, 1.05); }

// The default system record of a code.
inline Record system_record(const std::string& code) { return default_system_record(code); }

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
