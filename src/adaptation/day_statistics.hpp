// The day's statistics of every planned security and the automatic
// calibration of plans with automatic parameters, run before each open.
#pragma once

#include "host/objects.hpp"

namespace velmora {

// Gives every planned security with enough daily history its run-time fields
// for the day and re-derives the grid parameters of plans with automatic
// parameters. Saves nothing. Failures propagate and end the pre-open sequence.
void updateUpPriceForAutoP(host::Context& context, host::Data& data);

}  // namespace velmora
