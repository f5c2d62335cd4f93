#include "core/text_file.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.hpp"

namespace velmora {

int write_all(int fd, std::string_view text) {
  const std::string_view whole[] = {text};
  return write_all(fd, std::span<const std::string_view>(whole));
}

int write_all(int fd, std::span<const std::string_view> pieces) {
  // Linux takes at most 1024 buffers per writev (IOV_MAX).
  constexpr std::size_t kBatch = 1024;
  iovec batch[kBatch];
  std::size_t next = 0;    // the first piece not written out in full
  std::size_t offset = 0;  // how much of it is
  while (true) {
    // Skips finished and empty pieces, so the batch built below holds at least one byte.
    while (next < pieces.size() && offset == pieces[next].size()) {
      ++next;
      offset = 0;
    }
    if (next == pieces.size()) return 0;
    int count = 0;
    for (std::size_t i = next; i < pieces.size() && static_cast<std::size_t>(count) < kBatch; ++i) {
      std::string_view piece = pieces[i];
      if (i == next) piece.remove_prefix(offset);
      if (piece.empty()) continue;
      batch[count++] = iovec{const_cast<char*>(piece.data()), piece.size()};
    }
    ssize_t n = ::writev(fd, batch, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    // A short write ends anywhere, also inside a piece.
    auto written = static_cast<std::size_t>(n);
    // With pieces of 3 and 5 bytes and 4 written, the first is used up and offset becomes 1 in the
    // second.
    while (written > 0) {
      const std::size_t rest = pieces[next].size() - offset;
      if (written < rest) {
        offset += written;
        written = 0;
      } else {
        written -= rest;
        ++next;
        offset = 0;
      }
    }
  }
}

namespace {

[[noreturn]] void text_file_failure(const char* step, const std::string& path, const std::string& why) {
  throw IoError(std::string("OSError: cannot ") + step + " " + path + ": " + why);
}

}  // namespace

void write_text_file(const std::string& path, std::string_view text, FileUse use) {
  GuardedFile file = [&] {
    try {
      return GuardedFile(path, use, 0, 0644);
    } catch (const FileRefused& e) {
      text_file_failure("open", path, e.reason());
    }
  }();
  if (int err = write_all(file.fd(), text); err != 0) text_file_failure("write", path, std::strerror(err));
  if (int err = file.close(); err != 0) text_file_failure("close", path, std::strerror(err));
}

std::string dir_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

const char* follow_links(const std::string& path, std::string& end, bool& found, struct stat& st, int& err) {
  end = path;
  for (int hops = 0; hops < 40; ++hops) {
    found = ::lstat(end.c_str(), &st) == 0;
    if (!found || !S_ISLNK(st.st_mode)) return nullptr;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(end.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      err = n < 0 ? errno : ENAMETOOLONG;
      return "reading the link";
    }
    target.resize(static_cast<std::size_t>(n));
    end = target.starts_with('/') ? target : dir_of(end) + "/" + target;
  }
  err = ELOOP;
  return "following the link";
}

const char* flush_directory(const std::string& dir, int& err) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return "opening the directory to flush it";
  }
  if (::fsync(fd) != 0) {
    err = errno;
    ::close(fd);
    return "flushing the directory";
  }
  ::close(fd);
  return nullptr;
}

}  // namespace velmora
