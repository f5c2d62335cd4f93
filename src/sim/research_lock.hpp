// One run per research directory. A run holds an exclusive lock (flock) on
// the hidden file ".velmora.lock" in its research directory for its whole
// life; the kernel drops it when the process ends in any way, so a killed run
// never blocks the next one. The file holds the process id and the start
// time of the run that holds the lock, or last held it, and for each run file
// of the directory the start time of the run that wrote it:
//   "<pid> <YYYYMMDD-HHMMSS>\n"
//   "host.log: <YYYYMMDD-HHMMSS>\n"     ("host.log: unknown\n" when no run
//   "trades.csv: <YYYYMMDD-HHMMSS>\n"    said so)
//   "equity.csv: <YYYYMMDD-HHMMSS>\n"
// A run marks only the run files it writes: one that discards its host log
// or writes it elsewhere leaves the host.log line as it found it, and one
// that ends before it writes any (a strategy module that cannot be loaded)
// leaves all three. Lock files of earlier versions are read too: one whose
// second line is "run files: <stamp>" (or "run files: unknown") names that
// stamp for all three files, one of a single line names its start for all
// three.
//
// A lock file that is not a regular file, or that has more than one link (a
// hard link to a file elsewhere would be written over), is refused before
// anything is written.
// Not thread-safe; one object per run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "sim/research_files.hpp"

namespace velmora::sim {

class ResearchLock {
 public:
  // Takes the lock of `dir` (a directory) and writes this process's id and
  // the current local time into the lock file, with the run-file lines of the
  // file as it found it. Throws Error when another process holds the lock,
  // when the lock file cannot be opened, or when it is not a regular file or
  // has more than one link; the directory is then left as it was. The error
  // of a held lock names the holder's process id only when the lock file
  // names a live process that holds the lock (through /proc/locks, or, when
  // that cannot be read, a process that exists); the holder may be about to
  // write its line, so it is awaited for up to about a second.
  explicit ResearchLock(const std::string& dir);
  ~ResearchLock();
  ResearchLock(const ResearchLock&) = delete;
  ResearchLock& operator=(const ResearchLock&) = delete;

  // The start time "YYYYMMDD-HHMMSS" of the run that wrote each run file of
  // the directory (by name, one of kRunFileNames) when the lock was taken, as the
  // lock file said; "" when unknown.
  [[nodiscard]] const std::map<std::string, std::string>& run_file_starts() const { return run_file_starts_; }
  // This run's start time "YYYYMMDD-HHMMSS", as written into the lock file.
  [[nodiscard]] const std::string& start() const { return start_; }

  // Records that the run files `names` (of kRunFileNames; others are ignored) in
  // the directory are now this run's: to be called once the earlier ones are
  // kept, right before this run creates its own. Throws Error when the lock
  // file cannot be written.
  void mark_run_files(const std::vector<std::string>& names);

  static constexpr const char* kFileName = kLockFileName;

 private:
  // Writes the process id and start line, then one line per run file.
  void write();

  int fd_ = -1;
  std::string path_;
  std::string start_;
  std::map<std::string, std::string> run_file_starts_;  // as the lock was found
  std::map<std::string, std::string> recorded_;         // as the file says now
};

}  // namespace velmora::sim
