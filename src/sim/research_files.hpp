// The files of a research directory, by name, and the opener of a run file.
// A research directory holds the strategy's files (its record files, the
// public parameter file, its logs, copies and temporary files of its saves),
// the run files of the host engine (host.log, trades.csv, equity.csv, and
// those earlier runs left, kept under new names) and the lock of the run
// that uses it (see research_lock.hpp, run_files.hpp).
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace velmora::sim {

// The run files of a research directory, by name; the host log first.
inline constexpr std::array<const char*, 3> kRunFileNames = {"host.log", "trades.csv", "equity.csv"};

// "YYYYMMDD-HHMMSS" of a wall-clock time, local time: the stamp of a run
// start, and of the names that kept run files get from it.
std::string wall_clock_stamp(std::time_t t);
// Whether `s` is such a stamp, "YYYYMMDD-HHMMSS".
bool is_stamp(std::string_view s);

// The lock file of a research directory (hidden).
inline constexpr const char* kLockFileName = ".velmora.lock";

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
// directory or to the file (a chain of links, dangling ones too: the name
// the last one names), a file of the directory that is a link to `path`, or
// another name of the same file (device and inode: a hard link).
// `research_dir` need not exist yet.
std::string research_file_named(const std::string& research_dir, const std::string& path);

// The name of the research directory's own file (one that
// research_file_named counts) that is the file of status `st`, by device
// and inode; "" when none is or the directory does not exist.
std::string research_file_that_is(const std::string& research_dir, const struct stat& st);

// Opens the run file at `path` (one of the research directory's, or its
// host.log given by path) for writing from empty, through the file guard: a
// FIFO, a device, a directory, a symbolic link or a file with another hard
// link there is refused when it is opened, so that no check and later open
// by name can be raced. Throws Error "cannot write the run file PATH: REASON".
std::FILE* create_run_file(const std::string& path);

}  // namespace velmora::sim
