// The automatic calibration of one plan with automatic parameters, run by the
// day's statistics right after a code's statistics.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/objects.hpp"

namespace velmora {

// What the day's statistics hand to the calibration of one code.
struct CalibrationInput {
  std::string code;
  std::int64_t codeIndex = 0;   // 0-based place in the volatility ranking
  std::int64_t allCodeCnt = 1;  // planned codes, also those without statistics
  double curPrice = 0.0;        // the last daily close
  std::span<const double> closes;  // daily closes, oldest first, at least one
};

// When the plan's isAutoParam is exactly "是": raises the upper bound, sets
// the grid steps and the sideways-test lengths, arms an automatic first buy
// when the price is low and no position is held, and sets the low-zone
// selling switch, the share kept when selling out and the bottom-fishing
// switch, each with its message. Changes g().paramObj[code] and
// g().otherParamObj[code] in place; saves nothing. Reads the portfolio from
// `context`. Does nothing for any other isAutoParam.
void calibrate_auto_params(host::Context& context, const CalibrationInput& in);

}  // namespace velmora
