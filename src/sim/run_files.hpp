// The run files of an earlier run in the research directory (host.log,
// trades.csv, equity.csv) are kept, never truncated: before a new run writes
// its own, each existing one that holds anything is renamed with the start
// time of the run that wrote it, host.log -> host-YYYYMMDD-HHMMSS.log (-2, -3,
// ... when that name is taken). That start is the one the lock file records
// for the file (see research_lock.hpp); a file it records none for (a host
// log given elsewhere, a directory without a lock file) is named after its
// own modification time, never after a run that did not write it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/research_files.hpp"
#include "sim/sim_host.hpp"

namespace velmora::sim {

// The run files of the research directory that a run with `cfg` writes, by
// name: "host.log" when its host log is the directory's own (by default, or
// given as that file), then "trades.csv" and "equity.csv".
std::vector<std::string> research_run_files(const HostConfig& cfg);

struct KeptFile {
  std::string from, to;
};

// First checks the run files of the research directory that a run with `cfg`
// writes (host.log when it is the directory's own, by default or given by
// path): one that exists and is not a regular file (a FIFO, a device, a
// directory, a symbolic link) or has another hard link is refused with an
// Error naming it, before anything is renamed. Then renames
// those that exist as non-empty regular files, and a host log given
// elsewhere that is one (one that is a device, such as /dev/null or
// /dev/stdout, is left alone). `starts` holds the start "YYYYMMDD-HHMMSS" of
// the run that wrote each run file of the directory, by name ("" or missing
// when unknown). Throws Error when one cannot be renamed: a run never
// overwrites what an earlier one wrote.
std::vector<KeptFile> keep_earlier_run_files(const HostConfig& cfg, const std::map<std::string, std::string>& starts);

}  // namespace velmora::sim
