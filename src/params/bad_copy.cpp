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

}  // namespace

bool path_present(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
  return fs::exists(st);
}

std::string keep_bad_copy(const std::string& path, bool durable) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    throw IoError("OSError: cannot keep a copy of " + path + ": " + std::strerror(errno));
  }
  // Reading a FIFO or a device could block or never end.
  if (!S_ISREG(st.st_mode)) throw IoError("OSError: cannot keep a copy of " + path + ": not a regular file");
  const std::string base = path + ".bad-" + backup_stamp();
  for (int n = 1; n < 1000; ++n) {
    std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    if (!fs::copy_file(path, target, fs::copy_options::none, ec) || ec) {
      if (ec == std::errc::file_exists) continue;
      std::error_code ignored;
      fs::remove(target, ignored);
      throw IoError("OSError: cannot keep a copy of " + path + " as " + target + ": " + ec.message());
    }
    if (durable) {
      int err = 0;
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
