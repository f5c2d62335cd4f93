// A generator of deterministic synthetic market data in the layout that
// MarketData reads: a geometric random walk per security with an intraday
// pattern (wider moves and more volume near the open and the close), daily
// bars derived from the minute bars where there are any, and one ex-rights
// event (a 25 % bonus issue with a cash dividend: a 0.8, b -0.02) on the
// first security in the middle of the minute period.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/dates.hpp"

namespace velmora::sim {

struct GenConfig {
  std::string out;
  std::vector<std::string> codes;
  Day start = 0;          // first daily bar (moved to the next weekday)
  int days = 800;         // trading days (weekdays) of daily bars
  int minute_days = 40;   // the last trading days also get minute bars
  std::uint64_t seed = 1;
  bool exrights = true;
};

// Writes securities.csv, daily/, minute/ and exrights.csv under cfg.out,
// each under a temporary name renamed over the old file once it is whole
// (another hard link to the old file keeps its content); Error on a bad or
// repeated code or a file that cannot be written (with the file and the
// reason; a symbolic link, a FIFO, a device or a directory at its name is
// refused).
void generate(const GenConfig& cfg);

}  // namespace velmora::sim
