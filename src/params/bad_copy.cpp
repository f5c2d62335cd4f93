#include "params/bad_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/file_guard.hpp"
#include "core/text_file.hpp"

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

// Flushes the copy's data, then the directory entry that names it, to disk.
// Returns the step that failed (nullptr when none did) and sets `err`.
const char* flush_copy(const std::string& target, int& err) {
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return "opening the copy to flush it";
  }
  if (::fsync(fd) != 0) {
    err = errno;
    ::close(fd);
    return "flushing to disk";
  }
  if (::close(fd) != 0) {
    err = errno;
    return "closing";
  }
  return flush_directory(dir_of(target), err);
}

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
  const int from = source.fd();
  const struct stat& st = source.status();
  const std::string base = path + ".bad-" + backup_stamp();
  for (int n = 1; n < 1000; ++n) {
    std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    // A new file only: an existing name, also a symbolic link, is the next
    // name's turn.
    const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 07777);
    if (to < 0 && errno == EEXIST) continue;
    int err = to < 0 ? errno : copy_content(from, to);
    if (to >= 0 && ::close(to) != 0 && err == 0) err = errno;
    if (err != 0) {
      if (to >= 0) ::unlink(target.c_str());
      throw IoError("OSError: cannot keep a copy of " + path + " as " + target + ": " + std::strerror(err));
    }
    if (durable) {
      if (const char* step = flush_copy(target, err)) {
        std::error_code ignored;
        fs::remove(target, ignored);
        throw IoError("OSError: cannot keep a copy of " + path + " as " + target + ": " + step + ": " +
                      std::strerror(err));
      }
    }
    return target;
  }
  throw IoError("OSError: cannot keep a copy of " + path + ": too many copies named " + base);
}

}  // namespace velmora
