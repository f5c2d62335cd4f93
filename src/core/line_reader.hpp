// Lines of a text file, read through one buffer of fixed size: the memory a
// read takes never grows with the file or with a line.
//
// Each line is bounded: a line longer than the bound the caller gives is
// refused as soon as the reader has passed the bound, so that a file without
// line ends (one filled with NUL bytes after a crash, say) costs no more than
// one buffer and one message, however large it is. Lines end in LF or CRLF
// (the CR is dropped); the last may lack its end. A CR that ends no CRLF is
// a line end of CR alone (an export from an old tool): the file is refused,
// saying so, rather than read as one huge line. A UTF-8 byte-order mark at
// the start of the file is skipped.
//
// A fault is thrown as "NAME line N: why" (or "NAME: why" for the file as a
// whole), NAME being the name given for messages: a LineError, or the
// caller's own error type where it overrides raise().
//
// Not thread-safe: one reader, one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/file_guard.hpp"

namespace velmora {

// A fault of a file read by a LineReader, unless raise() throws another.
class LineError : public Error {
 public:
  using Error::Error;
};

class LineReader {
 public:
  // Reads `file` (opened through the file guard) from its start. `name` names
  // it in messages; `max_bytes` bounds the whole file (0: no bound), also one
  // that grows while it is read; `max_line` bounds a line, without its LF
  // (its CR counts).
  LineReader(GuardedFile file, std::string name, std::uint64_t max_bytes, std::size_t max_line);
  virtual ~LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line end, valid until the next call; false at
  // the end of the file.
  bool next(std::string_view& line);
  // The number of the line next() gave last (from 1), and the byte offsets
  // of its start and of the end of its line end.
  [[nodiscard]] std::uint64_t line_no() const { return line_no_; }
  [[nodiscard]] std::uint64_t offset() const { return offset_; }
  [[nodiscard]] std::uint64_t end_offset() const { return next_offset_; }
  [[nodiscard]] const std::string& name() const { return name_; }
  // Throws the fault "NAME line N: why", N being line_no().
  [[noreturn]] void fail(const std::string& why) const;

 protected:
  // Throws the caller's own error for the fault `message`; when it returns,
  // the reader throws a LineError.
  virtual void raise(const std::string& message) const;

 private:
  [[noreturn]] void fault(const std::string& message) const;
  // Reads more of the file behind what the buffer holds; false at its end.
  bool fill();

  GuardedFile file_;
  std::string name_;
  std::uint64_t max_bytes_;
  std::size_t max_line_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buf_;
  std::size_t begin_ = 0, end_ = 0;  // the bytes of the buffer not yet given out
  bool at_end_ = false;
  std::uint64_t read_ = 0;  // bytes read from the file
  std::uint64_t line_no_ = 0, offset_ = 0, next_offset_ = 0;
};

}  // namespace velmora
