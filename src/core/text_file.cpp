#include "core/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.hpp"

namespace velmora {

int write_all(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

void write_text_file(const std::string& path, std::string_view text, WriteMode mode) {
  auto fail = [&](const char* what, int err) {
    throw IoError(std::string("OSError: cannot ") + what + " " + path + ": " + std::strerror(err));
  };
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == WriteMode::Append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) fail("open", errno);
  if (int err = write_all(fd, text); err != 0) {
    ::close(fd);
    fail("write", err);
  }
  if (::close(fd) != 0) fail("close", errno);
}

}  // namespace velmora
