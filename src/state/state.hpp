// The strategy state: everything the strategy remembers between two host
// callbacks apart from its files. It lives on the host's global object `g`,
// created by `initialize`; before that, `g()` is an error.
//
// Attribute names are those of the strategy's model and appear in messages
// and tests. `buyPriceLevel` and `sellPriceLevel` hold no value until the
// first pre-open sequence reads the public parameter file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/ordered_map.hpp"
#include "core/value.hpp"
#include "host/host.hpp"
#include "state/entry_cache.hpp"

namespace velmora {

struct State : host::G::Attributes {
  // Codes in the order of their first appearance in the user plan file.
  std::vector<std::string> security;
  // code -> UserParams
  OrderedMap<Record> paramObj;
  // code -> SystemParams
  OrderedMap<Record> otherParamObj;
  bool param_is_ok = true;
  bool plan_completed = false;
  // code -> PendingOrder, at most one per code; emptied before every open.
  OrderedMap<Record> order_status;
  // Codes whose plan ended since the last plan-completion sweep.
  std::vector<std::string> curCodePlanCompleted;
  bool todayBottomUpFlag = true;
  std::optional<std::string> buyPriceLevel;
  std::optional<std::string> sellPriceLevel;

  // Not one of the strategy's attributes: the entry lines the last save
  // composed, by code, so that a save composes only the records that have
  // changed since (params/save.cpp).
  EntryLineCache saved_lines;
};

// The strategy state on the bound host's `g`. Error when `initialize` has not
// created it yet.
State& g();

}  // namespace velmora
