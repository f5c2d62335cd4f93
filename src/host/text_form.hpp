// The host's text form of the objects that `log.info` receives: values (a
// text as it is, anything else in repr form) and tables of bars or factors.
// Every host implementation logs through these, so that logs read the same in
// tests, backtests and paper runs.
#pragma once

#include <optional>
#include <string>

#include "core/value.hpp"
#include "host/objects.hpp"

namespace velmora::host {

std::string log_text(const Value& x);
// A table as a header line of column names, then one line per row: the row
// label, then the values, separated by blanks.
std::string log_text(const Table& t);
std::string log_text(const std::optional<Table>& t);

}  // namespace velmora::host
