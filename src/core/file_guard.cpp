#include "core/file_guard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora {

namespace {

bool follows_links(FileUse use) {
  return use == FileUse::Read || use == FileUse::ReplaceThroughLink || use == FileUse::AppendThroughLink;
}

// Whether the file is written where it stands, so that another hard link to
// it would see the writes.
bool written_in_place(FileUse use) { return use != FileUse::Read && use != FileUse::Create; }

int open_flags(FileUse use) {
  constexpr int kAlways = O_CLOEXEC | O_NONBLOCK;
  switch (use) {
    case FileUse::Read: return kAlways | O_RDONLY;
    case FileUse::Update: return kAlways | O_RDWR | O_CREAT | O_NOFOLLOW;
    case FileUse::Replace: return kAlways | O_WRONLY | O_CREAT | O_NOFOLLOW;
    case FileUse::Append: return kAlways | O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
    case FileUse::Create: return kAlways | O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    case FileUse::ReplaceThroughLink: return kAlways | O_WRONLY | O_CREAT;
    case FileUse::AppendThroughLink: return kAlways | O_WRONLY | O_CREAT | O_APPEND;
  }
  return kAlways | O_RDONLY;
}

// Why `path` could not be opened with errno `err`: what the name holds when
// that is no regular file (a FIFO without a reader gives ENXIO, a link under
// O_NOFOLLOW ELOOP, a directory EISDIR), else the system's text.
std::string open_failure_reason(const std::string& path, FileUse use, int err) {
  struct stat st {};
  const int found = follows_links(use) ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (found == 0 && !S_ISREG(st.st_mode)) return not_regular_reason(st.st_mode);
  return std::strerror(err);
}

}  // namespace

const char* file_kind(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

std::string not_regular_reason(mode_t mode) { return std::string("it is ") + file_kind(mode) + ", not a regular file"; }

std::string too_large_reason(std::uint64_t max_bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20, kGiB = std::uint64_t{1} << 30;
  std::string size;
  if (max_bytes % kGiB == 0) {
    size = std::to_string(max_bytes / kGiB) + " GiB";
  } else if (max_bytes % kMiB == 0) {
    size = std::to_string(max_bytes / kMiB) + " MiB";
  } else {
    size = std::to_string(max_bytes) + " bytes";
  }
  return "the file is larger than " + size;
}

std::string hard_links_reason(nlink_t links) {
  return "it has " + std::to_string(links) + " hard links: writing it would change another file too";
}

GuardedFile::GuardedFile(const std::string& path, FileUse use, std::uint64_t max_bytes, mode_t mode) {
  fd_ = ::open(path.c_str(), open_flags(use), mode);
  if (fd_ < 0) {
    const int err = errno;
    throw FileRefused(path, open_failure_reason(path, use, err), err);
  }
  auto refuse = [&](std::string reason, int err) {
    ::close(fd_);
    fd_ = -1;
    throw FileRefused(path, std::move(reason), err);
  };
  auto failed = [&] {
    const int err = errno;
    refuse(std::strerror(err), err);
  };
  if (::fstat(fd_, &status_) != 0) failed();
  if (!S_ISREG(status_.st_mode)) refuse(not_regular_reason(status_.st_mode), 0);
  if (max_bytes > 0 && static_cast<std::uint64_t>(status_.st_size) > max_bytes) refuse(too_large_reason(max_bytes), 0);
  if (written_in_place(use) && status_.st_nlink > 1) refuse(hard_links_reason(status_.st_nlink), 0);
  if ((use == FileUse::Replace || use == FileUse::ReplaceThroughLink) && status_.st_size > 0) {
    if (::ftruncate(fd_, 0) != 0) failed();
    status_.st_size = 0;
  }
  // A regular file never blocks: from here on the descriptor behaves as a
  // plain one.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) failed();
}

GuardedFile::~GuardedFile() { close(); }

GuardedFile::GuardedFile(GuardedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}

GuardedFile& GuardedFile::operator=(GuardedFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
  }
  return *this;
}

std::FILE* GuardedFile::into_stream(const std::string& path, const char* mode) {
  std::FILE* f = ::fdopen(fd_, mode);
  if (f == nullptr) {
    const int err = errno;
    throw FileRefused(path, std::strerror(err), err);
  }
  fd_ = -1;
  return f;
}

int GuardedFile::release() { return std::exchange(fd_, -1); }

int GuardedFile::close() {
  if (fd_ < 0) return 0;
  const int result = ::close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

std::string read_whole_file(const std::string& path, std::uint64_t max_bytes) {
  GuardedFile f(path, FileUse::Read, max_bytes);
  std::string text;
  text.reserve(static_cast<std::size_t>(f.status().st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw FileRefused(path, std::strerror(err), err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // A file that grows while it is read (or whose size the system does not
    // report) is bounded all the same.
    if (max_bytes > 0 && text.size() > max_bytes) throw FileRefused(path, too_large_reason(max_bytes), 0);
  }
  return text;
}

}  // namespace velmora
