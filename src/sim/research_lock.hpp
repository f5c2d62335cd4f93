// One run per research directory. A run holds an exclusive lock (flock) on
// the hidden file ".velmora.lock" in its research directory for its whole
// life; the kernel drops it when the process ends in any way, so a killed run
// never blocks the next one. The file holds the process id and the start
// time of the run that holds the lock, or last held it, and the start time
// of the run whose run files (host.log, trades.csv, equity.csv) stand in the
// directory:
//   "<pid> <YYYYMMDD-HHMMSS>\n"
//   "run files: <YYYYMMDD-HHMMSS>\n"   ("run files: unknown\n" when no run
//                                       said so)
// The two starts differ while a run has not yet written its own run files,
// and stay so when it ends before it writes them (a strategy module that
// cannot be loaded): the files in the directory are still the earlier
// run's. A lock file of one line, written by an earlier version, names the
// start of the run that wrote the run files on its first line.
// Not thread-safe; one object per run.
#pragma once

#include <string>

#include "core/error.hpp"

namespace velmora::sim {

class ResearchLock {
 public:
  // Takes the lock of `dir` (a directory) and writes this process's id and
  // the current local time into the lock file, with the run-files line of
  // the file as it found it. Throws Error when another process holds the
  // lock (naming the directory and, when the file says so, the holder's
  // process id) or when the lock file cannot be opened; the directory is
  // then left as it was.
  explicit ResearchLock(const std::string& dir);
  ~ResearchLock();
  ResearchLock(const ResearchLock&) = delete;
  ResearchLock& operator=(const ResearchLock&) = delete;

  // The start time "YYYYMMDD-HHMMSS" of the run whose run files stood in the
  // directory when the lock was taken, as the lock file said; "" when
  // unknown.
  [[nodiscard]] const std::string& earlier_start() const { return earlier_start_; }
  // This run's start time "YYYYMMDD-HHMMSS", as written into the lock file.
  [[nodiscard]] const std::string& start() const { return start_; }

  // Records that the run files in the directory are now this run's: to be
  // called once the earlier ones are kept, right before this run creates
  // its own. Throws Error when the lock file cannot be written.
  void mark_run_files();

  static constexpr const char* kFileName = ".velmora.lock";

 private:
  // Writes "<pid> <start>\nrun files: <run_files or unknown>\n".
  void write(const std::string& run_files);

  int fd_ = -1;
  std::string path_;
  std::string start_;
  std::string earlier_start_;
};

}  // namespace velmora::sim
