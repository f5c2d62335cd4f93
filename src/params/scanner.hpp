// The reading position of the two record-file readers (the plan notation and
// strict JSON) and what they share: a failure that marks what was found where,
// the nesting limit, the UTF-8 check, \u escapes and decimal numbers. Not a
// public API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/value.hpp"

namespace velmora::detail {

class Scanner {
 public:
  Scanner(std::string_view text, const char* notation) : s_(text), notation_(notation) {}

 protected:
  // Ends the reading with a ParseFailure: the bytes [at, at + length) were
  // found where `reason` says what was expected.
  [[noreturn]] void fail(const std::string& reason, std::size_t at, std::size_t length) const;
  // The same for the character at the reading position (none at the end).
  [[noreturn]] void fail_here(const std::string& reason) const;

  [[nodiscard]] bool at_end() const { return pos_ >= s_.size(); }
  [[nodiscard]] char peek() const { return s_[pos_]; }

  // Reads the whole text as one mapping: `skip()` skips the white space of
  // the notation, `mapping()` reads a mapping whose '{' stands at the
  // reading position; nothing but white space may follow it.
  template <class Skip, class Mapping>
  Record whole_mapping(Skip skip, Mapping mapping) {
    skip();
    if (at_end() || peek() != '{') fail_here("expected '{'");
    Record top = mapping();
    skip();
    if (!at_end()) fail_here("expected the end of the text after a '}' that closes everything opened before it");
    return top;
  }

  // Fails at the first byte that is not UTF-8.
  void require_utf8() const;
  // One level deeper into mappings and lists; fails beyond kMaxNestingDepth.
  void enter();
  void leave() { --depth_; }
  // Reads a mapping or a list whose opening bracket stands at the reading
  // position, up to its `close` bracket: `element()` reads one element, the
  // elements are separated by commas, and a comma after the last one is
  // taken when `trailing_comma`. `skip()` skips the white space of the
  // notation between two tokens.
  template <class Skip, class Element>
  void bracketed(char close, bool trailing_comma, Skip skip, Element element) {
    enter();
    ++pos_;  // the opening bracket
    skip();
    if (!at_end() && peek() == close) {
      ++pos_;
      leave();
      return;
    }
    for (;;) {
      element();
      skip();
      if (!at_end() && peek() == ',') {
        ++pos_;
        skip();
        if (trailing_comma && !at_end() && peek() == close) break;
        continue;
      }
      if (!at_end() && peek() == close) break;
      fail_here(std::string("expected ',' or '") + close + "' after a value");
    }
    ++pos_;  // the closing bracket
    leave();
  }

  // Reads the four hexadecimal digits of a \u escape whose backslash stands
  // at `escape` (the position is after the 'u'); a high surrogate must be
  // followed by the escape of a low one. Appends the character to `out`.
  void read_unicode_escape(std::size_t escape, std::string& out);

  std::string_view s_;
  std::size_t pos_ = 0;

 private:
  std::uint32_t read_hex4();

  const char* notation_;
  int depth_ = 0;
};

// A decimal text in a form from_chars reads ("-12.5e3") to the nearest
// double, independent of the process locale: an underflow reads as zero or a
// subnormal, an overflow (infinity) gives false.
bool decimal_to_double(std::string_view text, double& out);

}  // namespace velmora::detail
