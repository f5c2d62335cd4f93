// Records as the morning load leaves them, for tests that plant plans straight
// into the state: every persisted field in file order with the kinds a file
// line gives (1000 an integer, 0.01 fractional), then curPer 50. System
// records come from default_system_record (params/records.hpp).
#pragma once

#include <string>

#include "core/value.hpp"

namespace velmora::testing {

// name, no cap, no kept share, "否", basePrice, upPrice 1.2, floor 0.84, steps
// 0.01 / 0.008, lots of 1000, "手工填写" with 2 lots, 2000 shares held, "否", 50.
Record loaded_plan(const std::string& name, double basePrice);

}  // namespace velmora::testing
