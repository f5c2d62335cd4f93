#include "core/line_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

// Room for many lines per read call, and always for one whole line of the
// bound with its line end.
constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

LineReader::LineReader(GuardedFile file, std::string name, std::uint64_t max_bytes, std::size_t max_line)
    : file_(std::move(file)),
      name_(std::move(name)),
      max_bytes_(max_bytes),
      max_line_(max_line),
      capacity_(std::max(kReadChunk, 2 * (max_line + 1))),
      buf_(std::make_unique<char[]>(capacity_)) {}

void LineReader::raise(const std::string&) const {}

void LineReader::fault(const std::string& message) const {
  raise(message);
  throw LineError(message);
}

void LineReader::fail(const std::string& why) const { fault(name_ + " line " + std::to_string(line_no_) + ": " + why); }

bool LineReader::fill() {
  if (at_end_) return false;
  // What is left of the buffer is the start of one line, shorter than the
  // bound: it moves to the front, and the rest of the buffer takes the read.
  if (begin_ > 0) {
    std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const ssize_t n = ::read(file_.fd(), buf_.get() + end_, capacity_ - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      fault(name_ + ": cannot read the file: " + std::strerror(err));
    }
    if (n == 0) {
      at_end_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(n);
    read_ += static_cast<std::uint64_t>(n);
    // A file that grew past its bound while it was read.
    if (max_bytes_ > 0 && read_ > max_bytes_) fault(name_ + ": " + too_large_reason(max_bytes_));
    return true;
  }
}

bool LineReader::next(std::string_view& line) {
  offset_ = next_offset_;
  const char* start = nullptr;
  std::size_t length = 0;   // of the line, without its LF
  std::size_t consumed = 0; // with it
  for (;;) {
    start = buf_.get() + begin_;
    const std::size_t held = end_ - begin_;
    // A line of the bound ends at most at the byte after it.
    if (const void* lf = std::memchr(start, '\n', std::min(held, max_line_ + 1))) {
      length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
      consumed = length + 1;
      break;
    }
    if (held > max_line_) {
      ++line_no_;
      // No LF within the bound: a CR there ends no CRLF.
      if (std::memchr(start, '\r', max_line_) != nullptr) fail("a line end of CR alone (lines end in LF or CRLF)");
      fail("the line is longer than " + std::to_string(max_line_) + " bytes, more than a line of this file can be");
    }
    if (!fill()) {
      if (held == 0) return false;
      start = buf_.get() + begin_;  // fill() may have moved the line to the front
      length = consumed = held;     // the last line, without a line end
      break;
    }
  }
  ++line_no_;
  begin_ += consumed;
  next_offset_ += consumed;
  if (length > 0 && start[length - 1] == '\r') --length;
  if (std::memchr(start, '\r', length) != nullptr) fail("a line end of CR alone (lines end in LF or CRLF)");
  std::size_t skip = 0;
  if (line_no_ == 1 && length >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) skip = 3;
  line = std::string_view(start + skip, length - skip);
  return true;
}

}  // namespace velmora
