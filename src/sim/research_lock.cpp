/*
 * Takes a non-blocking flock on the lock file, reads the line the former holder left, then
 * replaces it with this process's own. The old line must be read before the truncation, or the
 * earlier start time is lost. The descriptor stays open for the object's life, because closing it
 * gives up the lock.
 */
#include "sim/research_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "sim/run_files.hpp"

namespace velmora::sim {

namespace {

// The whole (small) content of the lock file; "" when it cannot be read.
std::string content_of(int fd) {
  std::string out;
  char buf[256];
  // Reading stops at 4096 bytes, whatever the file's size; pread takes its own offset and leaves
  // the file position alone.
  for (off_t at = 0; out.size() < 4096;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

// "<pid> <YYYYMMDD-HHMMSS>\n" split into its two words, each "" when the
// content does not have that form.
void parse(const std::string& content, std::string& pid, std::string& start) {
  pid.clear();
  start.clear();
  std::size_t blank = content.find(' ');
  std::size_t end = content.find('\n');
  if (blank == std::string::npos || end == std::string::npos || end < blank) return;
  std::string p = content.substr(0, blank), s = content.substr(blank + 1, end - blank - 1);
  auto digits = [](const std::string& t) {
    for (char c : t)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return !t.empty();
  };
  if (digits(p) && p.size() <= 10) pid = p;
  // "4711 20240102-093000\n" has its blank at 4 and newline at 20, so this word has 20 - 4 - 1 =
  // 15 characters, with the dash at 8. Each word is checked alone, so a bad one does not discard
  // the other.
  if (s.size() == 15 && s[8] == '-' && digits(s.substr(0, 8)) && digits(s.substr(9))) start = s;
}

}  // namespace

ResearchLock::ResearchLock(const std::string& dir) {
  std::string d = dir;
  if (d.empty() || d.back() != '/') d += '/';
  const std::string path = d + kFileName;
  // No O_TRUNC: the lock is not held yet, and truncating would erase the line of a running holder.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    throw Error("cannot lock the research directory " + dir + ": cannot open " + path + ": " + std::strerror(errno));
  }
  std::string pid, start;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Saved first, since the read and the close below may change errno.
    const int err = errno;
    parse(content_of(fd_), pid, start);
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) {
      throw Error("the research directory " + dir + " is in use by another run" +
                  (pid.empty() ? std::string() : " (process " + pid + ")") +
                  ": one run per research directory at a time");
    }
    throw Error("cannot lock the research directory " + dir + ": " + std::strerror(err));
  }
  parse(content_of(fd_), pid, start);
  earlier_start_ = start;
  // A short write sets no errno; starting from 0 lets it be reported as EIO.
  errno = 0;
  const std::string mine = std::to_string(::getpid()) + " " + wall_clock_stamp(std::time(nullptr)) + "\n";
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, mine.data(), mine.size(), 0) != static_cast<ssize_t>(mine.size())) {
    const int err = errno != 0 ? errno : EIO;
    ::close(fd_);
    fd_ = -1;
    throw Error("cannot lock the research directory " + dir + ": cannot write " + path + ": " + std::strerror(err));
  }
}

ResearchLock::~ResearchLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velmora::sim
