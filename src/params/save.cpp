// The save of both record files, and the atomic replacement of one file.
#include "params/save.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "core/error.hpp"
#include "core/text_file.hpp"
#include "host/binding.hpp"
#include "lifecycle/state.hpp"
#include "params/record_format.hpp"

namespace velmora {

namespace {

[[noreturn]] void save_failure(const std::string& path, const char* step, int err) {
  throw IoError("cannot save " + path + ": " + step + ": " + std::strerror(err));
}

std::string dir_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path whose last component is a symbolic link stands for the file the link
// points to (a user may keep a plan file elsewhere and link it in).
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(4096, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) save_failure(path, "reading the link", errno);
    if (static_cast<std::size_t>(n) >= target.size()) save_failure(path, "reading the link", ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    path = target.starts_with('/') ? target : dir_of(path) + "/" + target;
  }
  save_failure(path, "following the link", ELOOP);
}

// Removes temporary files that an interrupted earlier save of `base` left in
// `dir`. Best effort: a leftover that cannot be removed is harmless, since
// only the record file's own name is ever read.
void remove_leftovers(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const std::string prefix = temporary_prefix(base);
  while (const dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(::dirfd(d), e->d_name, 0);
    }
  }
  ::closedir(d);
}

// A leftover can only come from a process that died in the middle of a save:
// a failing save of this process removes its own temporary file. So the
// directory is scanned for leftovers of a file once per process, before its
// first replacement, and again after this process has forked (a child may
// have died mid-save). This keeps "the next save cleans it up" without a
// directory scan on every save.
class LeftoverScans {
 public:
  // True when the leftovers of `path` still have to be looked for; marks them
  // as looked for.
  bool first_time(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return scanned_.insert(path).second;
  }
  static LeftoverScans& instance() {
    // An object of the module's own: freed when the module is unloaded (the
    // fork handlers of a module are dropped with it).
    static LeftoverScans scans;
    static const bool registered = [] { return ::pthread_atfork(&before_fork, &after_fork, &after_fork) == 0; }();
    (void)registered;
    return scans;
  }

 private:
  // The lock is held across fork, so that the child's copy of the set is
  // never caught in the middle of a change.
  static void before_fork() { instance().mutex_.lock(); }
  static void after_fork() {
    instance().scanned_.clear();
    instance().mutex_.unlock();
  }
  std::mutex mutex_;
  std::unordered_set<std::string> scanned_;
};

void sync_directory(const std::string& dir, const std::string& path) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) save_failure(path, "opening the directory to flush it", errno);
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    save_failure(path, "flushing the directory", err);
  }
  ::close(fd);
}

}  // namespace

std::string temporary_prefix(const std::string& file_name) { return "." + file_name + ".tmp-"; }

void replace_file_atomically(const std::string& requested, const std::string& text, bool durable) {
  static std::atomic<unsigned long> counter{0};
  const std::string path = follow_links(requested);
  const std::string dir = dir_of(path);
  const std::string base = base_of(path);
  if (base.empty()) throw IoError("cannot save " + requested + ": not a file name");

  if (LeftoverScans::instance().first_time(path)) remove_leftovers(dir, base);

  const std::string tmp = dir + "/" + temporary_prefix(base) + std::to_string(::getpid()) + "-" +
                          std::to_string(counter.fetch_add(1));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) save_failure(path, "creating the temporary file", errno);

  auto abandon = [&](const char* step, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    save_failure(path, step, err);
  };

  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (::fchmod(fd, old.st_mode & 07777) != 0) abandon("keeping the file's permissions", errno);
  }

  if (int err = write_all(fd, text); err != 0) abandon("writing", err);
  if (durable && ::fsync(fd) != 0) abandon("flushing to disk", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    save_failure(path, "closing", err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    save_failure(path, "replacing the file", err);
  }
  if (durable) sync_directory(dir, path);
}

void write_param_file() {
  State& state = g();

  // Compose both texts before either file is touched.
  std::string user_text;
  for (const std::string& code : state.security) {
    user_text += compose_entry_line_user(code, state.paramObj.at(code));
  }
  std::string system_text;
  for (const std::string& code : state.security) {
    system_text += compose_entry_line_system(code, state.otherParamObj.at(code));
  }

  {
    std::string dir = host::get_research_path();
    bool live = host::is_trade();
    replace_file_atomically(dir + user_plan_file_name(live), user_text, live);
  }
  {
    std::string dir = host::get_research_path();
    bool live = host::is_trade();
    replace_file_atomically(dir + system_param_file_name(live), system_text, live);
  }
  host::log().info(Value("参数保存成功"));
}

}  // namespace velmora
