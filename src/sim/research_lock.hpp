// One run per research directory. A run holds an exclusive lock (flock) on
// the hidden file ".velmora.lock" in its research directory for its whole
// life; the kernel drops it when the process ends in any way, so a killed run
// never blocks the next one. The file holds the process id and the start
// time of the run that holds the lock, or last held it:
//   "<pid> <YYYYMMDD-HHMMSS>\n"
// Not thread-safe; one object per run.
#pragma once

#include <string>

#include "core/error.hpp"

namespace velmora::sim {

class ResearchLock {
 public:
  // Takes the lock of `dir` (a directory) and writes this process's id and
  // the current local time into the lock file. Throws Error when another
  // process holds the lock (naming the directory and, when the file says
  // so, the holder's process id) or when the lock file cannot be opened; the
  // directory is then left as it was.
  explicit ResearchLock(const std::string& dir);
  ~ResearchLock();
  ResearchLock(const ResearchLock&) = delete;
  ResearchLock& operator=(const ResearchLock&) = delete;

  // The start time "YYYYMMDD-HHMMSS" of the run that held the lock before
  // this one, as its lock file said; "" when unknown.
  [[nodiscard]] const std::string& earlier_start() const { return earlier_start_; }

  static constexpr const char* kFileName = ".velmora.lock";

 private:
  int fd_ = -1;
  std::string earlier_start_;
};

}  // namespace velmora::sim
