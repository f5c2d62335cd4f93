// The run files of an earlier run in the research directory (host.log,
// trades.csv, equity.csv) are kept, never truncated: before a new run writes
// its own, each existing one that holds anything is renamed with the start
// time of the run that wrote it, host.log -> host-YYYYMMDD-HHMMSS.log (-2, -3,
// ... when that name is taken). That start is the one the lock file records
// for the file (see research_lock.hpp); a file it records none for (a host
// log given elsewhere, a directory without a lock file) is named after its
// own modification time, never after a run that did not write it.
#pragma once

#include <array>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "sim/sim_host.hpp"

namespace velmora::sim {

// The run files of a research directory, by name; the host log first.
inline constexpr std::array<const char*, 3> kRunFileNames = {"host.log", "trades.csv", "equity.csv"};

// "YYYYMMDD-HHMMSS" of a wall-clock time, local time.
std::string wall_clock_stamp(std::time_t t);

// The files the strategy module keeps in a research directory, in both
// modes: its record files, the public parameter file and its logs (the host
// engine knows them by name only: the module composes them).
inline constexpr std::array<const char*, 7> kStrategyFileNames = {
    "test_velmora_config.txt", "velmora_config.txt", "test_velmora_param.tmp", "velmora_param.tmp",
    "velmora_public_param.tmp", "test_velmora_log.log", "velmora_log.log"};

// The name of the research directory's own file that `path` names, or ""
// when it names none: a run file (kRunFileNames) or one an earlier run kept
// ("host-YYYYMMDD-HHMMSS.log", "trades-...-2.csv"), the lock file, a file of
// the strategy (kStrategyFileNames), a ".bad-" copy of a parameter file or a
// temporary file of a save or copy (".<name>.tmp-..."). Any spelling counts:
// relative, with "." or "..", repeated slashes, a symbolic link to the
// directory or to the file, or a file of the directory that is a link to
// `path`. `research_dir` need not exist yet.
std::string research_file_named(const std::string& research_dir, const std::string& path);

// Whether the host log of `cfg` is the research directory's host.log: the
// default one, or a path given for the host log that names that file.
bool host_log_is_the_directorys(const HostConfig& cfg);

// The run files of the research directory that a run with `cfg` writes, by
// name: "host.log" when its host log is the directory's own (by default, or
// given as that file), then "trades.csv" and "equity.csv".
std::vector<std::string> research_run_files(const HostConfig& cfg);

// Opens the run file at `path` (one of the research directory's, or its
// host.log given by path) for writing from empty, through the file guard: a
// FIFO, a device, a directory or a symbolic link there is refused when it is
// opened, so that no check and later open by name can be raced. Throws Error
// "cannot write the run file PATH: REASON".
std::FILE* create_run_file(const std::string& path);

struct KeptFile {
  std::string from, to;
};

// First checks the run files of the research directory that a run with `cfg`
// writes (host.log when it is the directory's own, by default or given by
// path): one that exists and is not a regular file (a FIFO, a device, a
// directory, a symbolic link) is refused with an Error naming it, before
// anything is renamed. Then renames
// those that exist as non-empty regular files, and a host log given
// elsewhere that is one (one that is a device, such as /dev/null or
// /dev/stdout, is left alone). `starts` holds the start "YYYYMMDD-HHMMSS" of
// the run that wrote each run file of the directory, by name ("" or missing
// when unknown). Throws Error when one cannot be renamed: a run never
// overwrites what an earlier one wrote.
std::vector<KeptFile> keep_earlier_run_files(const HostConfig& cfg, const std::map<std::string, std::string>& starts);

}  // namespace velmora::sim
