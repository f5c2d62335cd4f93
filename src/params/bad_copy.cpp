#include "params/bad_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/file_guard.hpp"
#include "core/text_file.hpp"
#include "params/save.hpp"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// "20240305-093102" from the local clock.
std::string backup_stamp() {
  std::string t = local_time_text();  // "2024-03-05 09:31:02"
  std::string out;
  for (char c : t) {
    if (c == ' ') {
      out += '-';
    } else if (c != '-' && c != ':') {
      out += c;
    }
  }
  return out;
}

// The first of "<base>", "<base>-2", "<base>-3", ... from the n-th on that
// no file (nor a link, nor anything else) has; "" when up to "-999" all do.
std::string free_copy_name(const std::string& base, int& n) {
  for (; n < 1000; ++n) {
    std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  return "";
}

// Gives the whole temporary file `from` the name `to`, unless something has
// that name already (EEXIST then). Returns 0 or the errno.
int name_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that rename: a second link fails on a name in use
  // just as well.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// The copy while it is written: a hidden file beside the original, named as
// the temporary files of a save are (".<name>.tmp-<pid>-<n>"), so that it is
// never read or counted as a copy and the next save of the file removes one
// that a crash left. Removed again unless it got the copy's name.
struct TemporaryCopy {
  std::optional<GuardedFile> file;
  std::string path;
  bool named = false;
  ~TemporaryCopy() {
    if (!named && !path.empty()) ::unlink(path.c_str());
  }
};

// Copies what is left to read of `from` to `to`. Returns 0, or the errno of
// the read or write that failed (a full disk: ENOSPC).
int copy_content(int from, int to) {
  char buf[64 * 1024];
  while (true) {
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int err = write_all(to, std::string_view(buf, static_cast<std::size_t>(n))); err != 0) return err;
  }
}

}  // namespace

bool path_present(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  // A parent that is itself a file, as in "a.txt/b", proves absence as surely as a missing name; a
  // refused permission does not.
  if (ec) return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
  return fs::exists(st);
}

std::string keep_bad_copy(const std::string& path, bool durable) {
  // Reading a FIFO or a device could block or never end: opened without
  // waiting, and refused unless it is a regular file.
  GuardedFile source = [&] {
    try {
      return GuardedFile(path, FileUse::Read);
    } catch (const FileRefused& e) {
      throw IoError("OSError: cannot keep a copy of " + path + ": " + e.reason());
    }
  }();
  const std::string base = path + ".bad-" + backup_stamp();
  int n = 1;
  std::string target = free_copy_name(base, n);
  if (target.empty()) throw IoError("OSError: cannot keep a copy of " + path + ": too many copies named " + base);
  auto fail = [&](const std::string& why) {
    throw IoError("OSError: cannot keep a copy of " + path + " as " + target + ": " + why);
  };

  // The copy is written and flushed under a name of its own, and takes the
  // copy's name only when it is whole: a crash never leaves part of a file
  // under a copy's name.
  TemporaryCopy tmp;
  const std::string prefix = dir_of(path) + "/" + temporary_prefix(fs::path(path).filename().string()) +
                             std::to_string(::getpid()) + "-";
  for (int k = 0; tmp.path.empty(); ++k) {
    try {
      tmp.file.emplace(prefix + std::to_string(k), FileUse::Create, 0, source.status().st_mode & 07777);
      tmp.path = prefix + std::to_string(k);
    } catch (const FileRefused& e) {
      if (e.error() != EEXIST || k == 999) fail(e.reason());
    }
  }
  if (int err = copy_content(source.fd(), tmp.file->fd()); err != 0) fail(std::strerror(err));
  if (durable && ::fsync(tmp.file->fd()) != 0) {
    const int err = errno;
    fail(std::string("flushing to disk: ") + std::strerror(err));
  }
  if (int err = tmp.file->close(); err != 0) fail(std::strerror(err));
  // A name taken meanwhile is the next name's turn.
  while (true) {
    const int err = name_without_replacing(tmp.path, target);
    if (err == 0) break;
    if (err != EEXIST) fail(std::strerror(err));
    ++n;
    target = free_copy_name(base, n);
    if (target.empty()) throw IoError("OSError: cannot keep a copy of " + path + ": too many copies named " + base);
  }
  tmp.named = true;
  if (durable) {
    int err = 0;
    if (const char* step = flush_directory(dir_of(target), err)) {
      ::unlink(target.c_str());
      fail(std::string(step) + ": " + std::strerror(err));
    }
  }
  return target;
}

}  // namespace velmora
