#include "sim/research_lock.hpp"

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string_view>
#include <thread>

#include "core/file_guard.hpp"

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

bool all_digits(std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; }

// What a lock file says; each part "" when the content does not say it.
struct LockText {
  std::string pid;    // of the run that holds or last held the lock
  std::string start;  // that run's start
  // Per run file (kRunFileNames), the start of the run that wrote it.
  std::map<std::string, std::string> run_files;
};

// The tag of the line by which earlier versions named one start for all run
// files.
constexpr std::string_view kAllRunFilesTag = "run files";

// "<pid> <start>\n", then "<run file>: <stamp>\n" lines. A "run files:
// <stamp>" line (an earlier version's) names the stamp for every run file
// that no line before it named; a content without any such line after the
// first (an earlier version's single line) names the first line's start for
// all. Of two lines for one file the first counts: a holder that ended
// between writing its text and cutting the file to it left the tail of the
// longer text before it there.
LockText parse(const std::string& content) {
  LockText t;
  for (const char* name : kRunFileNames) t.run_files[name] = "";
  const std::size_t end = content.find('\n');
  if (end == std::string::npos) return t;
  const std::size_t blank = content.find(' ');
  if (blank != std::string::npos && blank < end) {
    std::string p = content.substr(0, blank), s = content.substr(blank + 1, end - blank - 1);
    if (!p.empty() && p.size() <= 10 && all_digits(p)) t.pid = p;
    if (is_stamp(s)) t.start = s;
  }
  // The run files a line named.
  std::set<std::string> named;
  for (std::size_t at = end + 1; at < content.size();) {
    std::size_t line_end = content.find('\n', at);
    if (line_end == std::string::npos) line_end = content.size();
    const std::string_view line(content.data() + at, line_end - at);
    at = line_end + 1;
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    const std::string_view tag = line.substr(0, colon), value = line.substr(colon + 2);
    const std::string stamp = is_stamp(value) ? std::string(value) : std::string();
    for (const char* name : kRunFileNames) {
      if ((tag == name || tag == kAllRunFilesTag) && named.insert(name).second) t.run_files[name] = stamp;
    }
  }
  if (named.empty()) {
    for (auto& [name, stamp] : t.run_files) stamp = t.start;
  }
  return t;
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Whether the process `pid` holds the flock on the file open at `fd`: a FLOCK
// line of /proc/locks for the file's device and inode. When /proc/locks
// cannot be read, or lists no FLOCK on the file at all (a file system that
// names the file differently there), whether the process exists.
bool holds_lock(pid_t pid, int fd) {
  struct stat st {};
  std::FILE* locks = ::fstat(fd, &st) == 0 ? std::fopen("/proc/locks", "re") : nullptr;
  if (locks == nullptr) return process_exists(pid);
  bool listed = false, held = false;
  char line[256];
  while (std::fgets(line, sizeof line, locks) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10952849 0 EOF"; a waiter's line
    // has "->" before the kind and does not match.
    char kind[16];
    long holder = 0;
    unsigned dev_major = 0, dev_minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &holder, &dev_major, &dev_minor, &inode) != 5)
      continue;
    if (std::strcmp(kind, "FLOCK") != 0 || dev_major != major(st.st_dev) || dev_minor != minor(st.st_dev) ||
        inode != static_cast<unsigned long long>(st.st_ino))
      continue;
    listed = true;
    held = held || holder == pid;
  }
  std::fclose(locks);
  return listed ? held : process_exists(pid);
}

// The process id the lock file open at `fd` names, once it names a live
// holder of the lock; "" when it does not within about a second. A run that
// has just taken the lock may not have written its line yet: until then the
// file names the run before it, which may have ended and whose number may
// since belong to an unrelated process.
std::string live_holder(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (true) {
    const std::string pid = parse(content_of(fd)).pid;
    const long long n = pid.empty() ? 0 : std::stoll(pid);
    if (n > 0 && n <= INT_MAX && holds_lock(static_cast<pid_t>(n), fd)) return pid;
    if (std::chrono::steady_clock::now() >= deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

ResearchLock::ResearchLock(const std::string& dir) {
  std::string d = dir;
  if (d.empty() || d.back() != '/') d += '/';
  path_ = d + kFileName;
  // Not blocking on a FIFO at the name, not following a symbolic link, and
  // only a regular file without another hard link (one to a file elsewhere
  // would be written over): what is opened is checked before anything is
  // written to it.
  fd_ = [&] {
    try {
      return GuardedFile(path_, FileUse::Update, 0, 0644).release();
    } catch (const FileRefused& e) {
      throw Error("cannot lock the research directory " + dir + ": cannot open " + path_ + ": " + e.reason());
    }
  }();
  auto refuse = [&](const std::string& why) {
    ::close(fd_);
    fd_ = -1;
    throw Error("cannot lock the research directory " + dir + ": " + why);
  };
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) refuse(std::strerror(errno));
    const std::string pid = live_holder(fd_);
    ::close(fd_);
    fd_ = -1;
    throw Error("the research directory " + dir + " is in use by another run" +
                (pid.empty() ? std::string() : " (process " + pid + ")") +
                ": one run per research directory at a time");
  }
  run_file_starts_ = parse(content_of(fd_)).run_files;
  recorded_ = run_file_starts_;
  start_ = wall_clock_stamp(std::time(nullptr));
  try {
    // The run files in the directory are still the earlier runs' until this
    // one marks those it writes as its own.
    write();
  } catch (const Error& e) {
    refuse(e.what());
  }
}

void ResearchLock::mark_run_files(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    auto it = recorded_.find(name);
    if (it != recorded_.end()) it->second = start_;
  }
  write();
}

void ResearchLock::write() {
  std::string text = std::to_string(::getpid()) + " " + start_ + "\n";
  for (const char* name : kRunFileNames) {
    const std::string& stamp = recorded_[name];
    text.append(name).append(": ").append(stamp.empty() ? std::string("unknown") : stamp).append("\n");
  }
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
