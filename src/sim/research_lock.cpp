#include "sim/research_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "sim/run_files.hpp"

namespace velmora::sim {

namespace {

// The whole (small) content of the lock file; "" when it cannot be read.
std::string content_of(int fd) {
  std::string out;
  char buf[256];
  for (off_t at = 0; out.size() < 4096;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

bool all_digits(std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; }

// "YYYYMMDD-HHMMSS".
bool is_stamp(std::string_view s) {
  return s.size() == 15 && s[8] == '-' && all_digits(s.substr(0, 8)) && all_digits(s.substr(9));
}

// What a lock file says; each part "" when the content does not say it.
struct LockText {
  std::string pid;        // of the run that holds or last held the lock
  std::string start;      // that run's start
  std::string run_files;  // the start of the run whose run files stand in the directory
};

constexpr const char* kRunFilesTag = "run files: ";

// "<pid> <start>\n", then "run files: <stamp>\n"; a content of the first
// line alone (an earlier version's) names the run of the run files there.
LockText parse(const std::string& content) {
  LockText t;
  const std::size_t end = content.find('\n');
  if (end == std::string::npos) return t;
  const std::size_t blank = content.find(' ');
  if (blank != std::string::npos && blank < end) {
    std::string p = content.substr(0, blank), s = content.substr(blank + 1, end - blank - 1);
    if (!p.empty() && p.size() <= 10 && all_digits(p)) t.pid = p;
    if (is_stamp(s)) t.start = s;
  }
  const std::string rest = content.substr(end + 1);
  const std::string tag = kRunFilesTag;
  if (rest.compare(0, tag.size(), tag) != 0) {
    t.run_files = t.start;
    return t;
  }
  const std::size_t line_end = rest.find('\n');
  std::string stamp = rest.substr(tag.size(), line_end == std::string::npos ? std::string::npos : line_end - tag.size());
  if (is_stamp(stamp)) t.run_files = stamp;
  return t;
}

}  // namespace

ResearchLock::ResearchLock(const std::string& dir) {
  std::string d = dir;
  if (d.empty() || d.back() != '/') d += '/';
  path_ = d + kFileName;
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    throw Error("cannot lock the research directory " + dir + ": cannot open " + path_ + ": " + std::strerror(errno));
  }
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    const std::string pid = parse(content_of(fd_)).pid;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) {
      throw Error("the research directory " + dir + " is in use by another run" +
                  (pid.empty() ? std::string() : " (process " + pid + ")") +
                  ": one run per research directory at a time");
    }
    throw Error("cannot lock the research directory " + dir + ": " + std::strerror(err));
  }
  earlier_start_ = parse(content_of(fd_)).run_files;
  start_ = wall_clock_stamp(std::time(nullptr));
  try {
    // The run files in the directory are still the earlier run's until this
    // one marks them as its own.
    write(earlier_start_);
  } catch (const Error& e) {
    ::close(fd_);
    fd_ = -1;
    throw Error("cannot lock the research directory " + dir + ": " + e.what());
  }
}

void ResearchLock::mark_run_files() { write(start_); }

void ResearchLock::write(const std::string& run_files) {
  const std::string text = std::to_string(::getpid()) + " " + start_ + "\n" + kRunFilesTag +
                           (run_files.empty() ? std::string("unknown") : run_files) + "\n";
  // Written over the old content, then cut to its length, so that a run
  // refused meanwhile never finds the file emptied: it reads a whole first
  // line, the holder's process id.
  errno = 0;
  if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
      ::ftruncate(fd_, static_cast<off_t>(text.size())) != 0) {
    throw Error("cannot write " + path_ + ": " + std::strerror(errno != 0 ? errno : EIO));
  }
}

ResearchLock::~ResearchLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velmora::sim
