// The two records of a planned security and their persisted fields.
//
// `UserParams` (the value of g().paramObj[code]) is the user's plan;
// `SystemParams` (the value of g().otherParamObj[code]) is the strategy's
// working state. Both are plain ordered records (velmora::Record): fields keep
// the order in which they were read or created, and numbers keep their kind.
// The lists below give the fields each record file holds, in file order, and
// the fields the loader requires.
#pragma once

#include <string>
#include <vector>

#include "core/value.hpp"

namespace velmora {

// The 14 fields of UserParams written to the user plan file, in file order.
extern const std::vector<std::string> kUserPlanFields;
// The 17 fields of SystemParams written to the system parameter file, in order.
extern const std::vector<std::string> kSystemParamFields;
// The 12 UserParams fields the loader requires, in the order it tests them.
extern const std::vector<std::string> kRequiredUserFields;
// The 7 SystemParams fields a stored system entry must hold, in test order.
extern const std::vector<std::string> kRequiredSystemFields;
// UserParams fields set in memory only and never written to a file.
extern const std::vector<std::string> kUserRuntimeFields;

// A new default SystemParams for `code`: the 17 fields in file order with
// code, 0, 0.382, 0, 0, 0.002, 0.002, 0, 999999, "买入", "半坡重启",
// "20000101", "MA5", "MA10", "否", "MA1", "MA5" (0.382 and 0.002 fractional,
// the other numbers integers). Every call makes a record of its own.
Record default_system_record(const std::string& code);

// Whether a yes/no setting (isAutoParam, sellOnlyOneAtLoss, bottomUpFlag) says
// yes: exactly the text "是". Any other value, "否" or not a text, is no.
bool is_yes(const Value& setting);

}  // namespace velmora
