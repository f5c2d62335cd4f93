// The one opener of the files the program reads and writes by name: market
// data, holdings, the record files, the lock, the run files, generated data,
// the strategy log, the sample plan, the public parameter file's default
// text and the copy of a bad parameter file.
//
// A file is opened without blocking (O_NONBLOCK: a FIFO without a writer or
// reader never holds the program up) and, when the program writes it,
// without following a final symbolic link (O_NOFOLLOW: a link never sends
// what it creates or replaces elsewhere), but for the uses "ThroughLink",
// which follow a link as the record files' saves do. Then the descriptor
// that was opened is checked with fstat, so that the check and the open are
// one step: anything but a regular file is refused, with a reason that says
// what it is ("it is a FIFO, not a regular file"), and so is a file written
// in place that has another hard link (writing it would change that file
// too). A reader may bound the size; a larger file is refused before
// anything is read.
//
// The functions keep no state; a GuardedFile is one open descriptor, owned
// by one thread at a time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "core/error.hpp"

namespace velmora {

enum class FileUse {
  Read,     // read as it stands; a symbolic link is followed (a plan or data file linked in from elsewhere)
  Update,   // read and written in place, created when missing, its text kept (the lock file)
  Replace,  // written from empty, created when missing (a run file, the backtest strategy log)
  Append,   // written at its end, created when missing (the paper strategy log)
  Create,   // created, never opened when the name exists (a temporary file of its own)
  // As Replace and Append, but a final symbolic link is followed to the file
  // it names, which is created when missing (a dangling link): the files
  // whose links the strategy follows as its record files' saves do (the
  // public parameter file's default text, the sample plan).
  ReplaceThroughLink,
  AppendThroughLink,
};

// A file the guard refused, or could not open or read. `reason` is the text
// for a message ("it is a directory, not a regular file", "the file is larger
// than 64 MiB", or the system's "Permission denied"); `error` the errno of
// the call that failed, 0 when the file was opened and refused for what it
// is or for its size.
class FileRefused : public Error {
 public:
  FileRefused(const std::string& path, std::string reason, int error)
      : Error("cannot open " + path + ": " + reason), reason_(std::move(reason)), error_(error) {}
  [[nodiscard]] const std::string& reason() const { return reason_; }
  [[nodiscard]] int error() const { return error_; }

 private:
  std::string reason_;
  int error_;
};

// One descriptor opened through the guard, closed with the object.
class GuardedFile {
 public:
  // Opens `path` for `use` and checks what was opened: a regular file, of at
  // most `max_bytes` (0: no bound), and for every use but Read and Create one
  // without another hard link. `mode` is the permission of a file that is
  // created (before the umask). For Replace and ReplaceThroughLink the file
  // is emptied once it is known to be such a file. Throws FileRefused.
  GuardedFile(const std::string& path, FileUse use, std::uint64_t max_bytes = 0, mode_t mode = 0666);
  ~GuardedFile();
  GuardedFile(GuardedFile&& other) noexcept;
  GuardedFile& operator=(GuardedFile&& other) noexcept;
  GuardedFile(const GuardedFile&) = delete;
  GuardedFile& operator=(const GuardedFile&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  // The status of the opened file, as fstat gave it when it was checked.
  [[nodiscard]] const struct stat& status() const { return status_; }
  // Hands the descriptor to a stdio stream opened with `mode` ("rb", "w"),
  // which then owns it. Throws FileRefused when the stream cannot be made.
  std::FILE* into_stream(const std::string& path, const char* mode);
  // Hands the descriptor over: the caller closes it.
  int release();
  // Closes the descriptor now; returns 0 or the errno of close.
  int close();

 private:
  int fd_ = -1;
  struct stat status_ {};
};

// What a file that is not a regular one is: "a FIFO", "a directory", "a
// symbolic link", "a character device", "a block device", "a socket".
const char* file_kind(mode_t mode);
// "it is a FIFO, not a regular file".
std::string not_regular_reason(mode_t mode);
// "the file is larger than 64 MiB".
std::string too_large_reason(std::uint64_t max_bytes);
// "it has 2 hard links: writing it would change another file too".
std::string hard_links_reason(nlink_t links);

// The whole content of the regular file at `path`, of at most `max_bytes` (0:
// no bound): a file larger than that, also one that grows past it while it
// is read, is refused. Throws FileRefused.
std::string read_whole_file(const std::string& path, std::uint64_t max_bytes);

}  // namespace velmora
