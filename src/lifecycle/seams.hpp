// The later subsystems as the lifecycle calls them: the grid decision of one
// bar and the two pre-open adaptation steps. The lifecycle calls them only
// through these function objects, which default to the free functions
// `doOne`, `do_exrights` and `updateUpPriceForAutoP`; tests replace them to
// script a decision or a morning, and put the defaults back with SeamsGuard.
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

// Puts back, when it goes out of scope, the seams as they were when it was
// made: the defaults, for a test that starts from them. Guards nest: each
// restores what the one before it had set.
class SeamsGuard {
 public:
  SeamsGuard() : saved_(seams()) {}
  ~SeamsGuard() { seams() = std::move(saved_); }
  SeamsGuard(const SeamsGuard&) = delete;
  SeamsGuard& operator=(const SeamsGuard&) = delete;

 private:
  StrategySeams saved_;
};

}  // namespace velmora
