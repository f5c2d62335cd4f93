// The trading pass (handle_data, in callbacks.hpp) and its helpers.
#pragma once

#include <string>

namespace velmora {

// Replaces g().security by the list of its codes other than `code`, in their
// order: every occurrence goes, and a code that is not listed changes nothing.
void delSecurity(const std::string& code);

// The no-trade window of a bar-time text "YYYY-MM-DD HH:MM:SS": the minute
// 09:30 and the minutes 14:56 to 14:59. The hour and the minute are the two
// characters at positions 11-12 and 14-15; when either pair is not a decimal
// number the text is an Error.
bool in_no_trade_window(const std::string& bar_time);

}  // namespace velmora
