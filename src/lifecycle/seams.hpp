// The later subsystems as the lifecycle calls them: the grid decision of one
// bar and the two pre-open adaptation steps. The lifecycle calls them only
// through these function objects, which default to the free functions
// `doOne`, `do_exrights` and `updateUpPriceForAutoP`; tests replace them to
// script a decision or a morning, and restore the defaults with SeamsGuard.
#pragma once

#include <functional>
#include <string>

#include "core/value.hpp"
#include "host/objects.hpp"

namespace velmora {

struct StrategySeams {
  std::function<void(host::Context&, host::Data&, const std::string& code, Record& curParamObj,
                     Record& otherParmaObj)>
      doOne;
  std::function<void(host::Context&, host::Data&)> do_exrights;
  std::function<void(host::Context&, host::Data&)> updateUpPriceForAutoP;
};

// The seams bound to the real free functions.
StrategySeams default_seams();

// The seams the lifecycle calls now. An empty seam throws when called.
StrategySeams& seams();

// Restores the default seams when it goes out of scope (and on construction,
// so a test starts from the defaults whatever ran before it).
class SeamsGuard {
 public:
  SeamsGuard() { seams() = default_seams(); }
  ~SeamsGuard() { seams() = default_seams(); }
  SeamsGuard(const SeamsGuard&) = delete;
  SeamsGuard& operator=(const SeamsGuard&) = delete;
};

}  // namespace velmora
