// The plan explanation texts: a readable Chinese account of a plan record and
// of a system record, shown in the pre-open record dump. They go to people
// only; nothing reads them back.
#pragma once

#include <string>

#include "core/value.hpp"

namespace velmora {

// Explains one UserParams record. Numbers are shown unrounded by the number
// text rule, rates multiplied by 100 (0.018 shows 1.7999999999999998).
// A text field that holds no text, a missing field, or a planTotalShares /
// minHoldPercent that cannot be compared with 0 throws Error.
std::string explainParamObj(const Record& tmpObj);

// Explains one SystemParams record (its own `code` field, the growth, the
// golden ratio and the low-level settings; the bottom-fishing means only
// when bottomUpFlag is "是").
std::string explainOtherParamObj(const Record& tmpObj);

}  // namespace velmora
