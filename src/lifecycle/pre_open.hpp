// The pre-open sequence (before_trading_start, in callbacks.hpp) and the
// record listing of its dump.
#pragma once

#include <string>

#include "core/value.hpp"

namespace velmora {

// The key/value listing of a record for the host log: every field in the
// record's order as "name: value", joined by ", ". A text is shown as it is,
// a number by the number text rule, unrounded and with its kind (1000 and
// 1000.0 differ); any other value in its text form (True, None, [..], {..}).
std::string record_listing(const Record& record);

}  // namespace velmora
