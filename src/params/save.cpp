// The save of both record files, and the atomic replacement of one file.
#include "params/save.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/text_file.hpp"
#include "host/binding.hpp"
#include "params/record_format.hpp"
#include "state/state.hpp"

namespace velmora {

namespace {

[[noreturn]] void save_failure(const std::string& path, const char* step, int err) {
  throw IoError("cannot save " + path + ": " + step + ": " + std::strerror(err));
}

std::string base_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

// What a replacement of one file needs besides its text: its directory, and
// the start of its temporary files' names, "<dir>/.<name>.tmp-<pid>-".
struct Target {
  std::string dir;
  std::string tmp_prefix;
  bool scanned = false;  // leftovers looked for since the last fork
};

// The targets of this process, by the path of the file replaced, composed
// once per file rather than on every save.
//
// A leftover temporary file can only come from a process that died in the
// middle of a save: a failing save of this process removes its own temporary
// file. So the directory is scanned for leftovers of a file once per process,
// before its first replacement, and again after this process has forked (a
// child may have died mid-save). This keeps "the next save cleans it up"
// without a directory scan on every save.
class Targets {
 public:
  // The target of `path`, with the leftovers of the file removed when they
  // have not been looked for yet. The reference stays valid until this
  // process is a child of a fork.
  const Target& of(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = targets_.find(path);
    if (found == targets_.end()) {
      const std::string dir = dir_of(path);
      Target t{dir, dir + "/" + temporary_prefix(base_of(path)) + std::to_string(::getpid()) + "-"};
      found = targets_.emplace(path, std::move(t)).first;
    }
    Target& t = found->second;
    if (!t.scanned) {
      remove_leftovers(t.dir, base_of(path));
      t.scanned = true;
    }
    return t;
  }
  static Targets& instance() {
    // An object of the module's own: freed when the module is unloaded (the
    // fork handlers of a module are dropped with it).
    static Targets targets;
    static const bool registered = [] {
      return ::pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child) == 0;
    }();
    (void)registered;
    return targets;
  }

 private:
  // The lock is held across fork, so that the child's copy of the map is
  // never caught in the middle of a change.
  static void before_fork() { instance().mutex_.lock(); }
  static void after_fork_in_parent() {
    for (auto& entry : instance().targets_) entry.second.scanned = false;
    instance().mutex_.unlock();
  }
  // The child has a pid of its own: its temporary names are composed anew.
  static void after_fork_in_child() {
    instance().targets_.clear();
    instance().mutex_.unlock();
  }
  std::mutex mutex_;
  std::unordered_map<std::string, Target> targets_;
};

void sync_directory(const std::string& dir, const std::string& path) {
  int err = 0;
  if (const char* step = flush_directory(dir, err)) save_failure(path, step, err);
}

}  // namespace

std::string temporary_prefix(const std::string& file_name) { return "." + file_name + ".tmp-"; }

void replace_file_atomically(const std::string& path, const std::string& text, bool durable) {
  const std::string_view whole[] = {text};
  replace_file_atomically(path, std::span<const std::string_view>(whole), durable);
}

void replace_file_atomically(const std::string& requested, std::span<const std::string_view> pieces, bool durable) {
  static std::atomic<unsigned long> counter{1};
  bool exists = false;
  struct stat old {};
  // A path whose last component is a symbolic link stands for the file the
  // link points to (a user may keep a plan file elsewhere and link it in).
  std::string path;
  int link_err = 0;
  if (const char* step = follow_links(requested, path, exists, old, link_err)) save_failure(path, step, link_err);
  if (path.empty() || path.back() == '/') throw IoError("cannot save " + requested + ": not a file name");

  // The temporary name ends in 0: each save of a file renames it away, so
  // the name is free again for the next one, and the kernel reuses its
  // directory entry. A name in use (another replacement of the same file in
  // this process at the same moment) makes way for one of its own.
  const Target& target = Targets::instance().of(path);
  std::string tmp = target.tmp_prefix;
  tmp += '0';
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    tmp = target.tmp_prefix + std::to_string(counter.fetch_add(1));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0) save_failure(path, "creating the temporary file", errno);

  auto abandon = [&](const char* step, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    save_failure(path, step, err);
  };

  // The new file gets the permissions of the old one; the change is made
  // only where the new file was created with others.
  if (exists && S_ISREG(old.st_mode)) {
    struct stat created {};
    if (::fstat(fd, &created) != 0) abandon("keeping the file's permissions", errno);
    if ((created.st_mode & 07777) != (old.st_mode & 07777) && ::fchmod(fd, old.st_mode & 07777) != 0)
      abandon("keeping the file's permissions", errno);
  }

  if (int err = write_all(fd, pieces); err != 0) abandon("writing", err);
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
  if (durable) sync_directory(target.dir, path);
}

namespace {

// The paths of the two record files, composed again only when the research
// directory or the mode differs from the last save's.
struct RecordPaths {
  std::string dir;
  bool live = false;
  bool composed = false;
  std::string user, system;

  const std::string& user_path(const std::string& research, bool is_live) {
    refresh(research, is_live);
    return user;
  }
  const std::string& system_path(const std::string& research, bool is_live) {
    refresh(research, is_live);
    return system;
  }

 private:
  void refresh(const std::string& research, bool is_live) {
    if (composed && research == dir && is_live == live) return;
    composed = false;
    user = research + user_plan_file_name(is_live);
    system = research + system_param_file_name(is_live);
    dir = research;
    live = is_live;
    composed = true;
  }
};

#ifndef NDEBUG
// Builds with assertions check every save against a composition of every
// line from scratch: a write to a record that did not move its change mark
// would otherwise go unseen until the file was read back.
void check_against_full_composition(const State& state, const std::vector<std::string_view>& user_lines,
                                    const std::vector<std::string_view>& system_lines) {
  std::string user_text, system_text, user_full, system_full;
  for (std::string_view line : user_lines) user_text += line;
  for (std::string_view line : system_lines) system_text += line;
  for (const std::string& code : state.security) user_full += compose_entry_line_user(code, state.paramObj.at(code));
  for (const std::string& code : state.security)
    system_full += compose_entry_line_system(code, state.otherParamObj.at(code));
  if (user_full != user_text || system_full != system_text) {
    std::fprintf(stderr, "write_param_file: a kept entry line differs from the record it stands for\n");
    std::abort();
  }
}
#endif

// The record of `code`, which usually stands at `place` in the map as in the
// code list (both follow the user plan file, and completion removes from
// both); looked up by its code otherwise. KeyError when there is none.
const Record& record_of(const OrderedMap<Record>& records, std::size_t place, const std::string& code) {
  if (const auto* entry = records.entry_at(place); entry != nullptr && entry->first == code) return entry->second;
  return records.at(code);
}

}  // namespace

void write_param_file() {
  State& state = g();
  const State& view = state;

  // Gather both texts before either file is touched: each is its entry
  // lines one after the other, written out as they are kept, without being
  // joined. Each line comes from the cache, composed again only for a
  // record written to since the last save; the lists keep their capacity
  // from one save to the next.
  static std::vector<std::string_view> user_lines, system_lines;
  user_lines.clear();
  system_lines.clear();
  EntryLineCache& lines = state.saved_lines;
  lines.align(view.security);
  // The cache changes a line only when it hands out that line, so every
  // line gathered stays as it is until the files are written.
  for (std::size_t i = 0; i < view.security.size(); ++i) {
    user_lines.emplace_back(
        lines.user_line(i, record_of(view.paramObj, i, view.security[i]), &compose_entry_line_user));
  }
  for (std::size_t i = 0; i < view.security.size(); ++i) {
    system_lines.emplace_back(
        lines.system_line(i, record_of(view.otherParamObj, i, view.security[i]), &compose_entry_line_system));
  }
#ifndef NDEBUG
  check_against_full_composition(view, user_lines, system_lines);
#endif

  static RecordPaths paths;
  {
    std::string dir = host::get_research_path();
    bool live = host::is_trade();
    replace_file_atomically(paths.user_path(dir, live), std::span<const std::string_view>(user_lines), live);
  }
  {
    std::string dir = host::get_research_path();
    bool live = host::is_trade();
    replace_file_atomically(paths.system_path(dir, live), std::span<const std::string_view>(system_lines), live);
  }
  static const Value kSaved("参数保存成功");
  host::log().info(kSaved);
}

}  // namespace velmora
