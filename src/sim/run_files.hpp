// The run files of an earlier run in the research directory (host.log,
// trades.csv, equity.csv) are kept, never truncated: before a new run writes
// its own, each existing one that holds anything is renamed with the start
// time of the run that wrote them (which the lock file records, see
// research_lock.hpp), host.log -> host-YYYYMMDD-HHMMSS.log (-2, -3, ... when
// that name is taken).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "sim/sim_host.hpp"

namespace velmora::sim {

// "YYYYMMDD-HHMMSS" of a wall-clock time, local time.
std::string wall_clock_stamp(std::time_t t);

struct KeptFile {
  std::string from, to;
};

// Renames the run files that a run with `cfg` would write and that exist as
// non-empty regular files (a host log that is a device, such as /dev/null or
// /dev/stdout, is left alone). `earlier_start` is the start
// "YYYYMMDD-HHMMSS" of the run that wrote them; when "" the oldest
// modification time of those files stands for it. Throws Error when one
// cannot be renamed: a run never overwrites what an earlier one wrote.
std::vector<KeptFile> keep_earlier_run_files(const HostConfig& cfg, const std::string& earlier_start);

}  // namespace velmora::sim
