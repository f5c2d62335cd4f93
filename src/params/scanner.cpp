#include "params/scanner.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "params/record_format.hpp"
#include "params/text_detail.hpp"

namespace velmora::detail {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void Scanner::fail(const std::string& reason, std::size_t at, std::size_t length) const {
  if (at > s_.size()) at = s_.size();
  if (length > s_.size() - at) length = s_.size() - at;
  // The message names the place in the text read; the loader maps the offset
  // back to the file as the user sees it.
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (s_[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  throw ParseFailure(std::string(notation_) + ": " + reason + " at line " + std::to_string(line) + " column " +
                         std::to_string(column),
                     reason, at, length);
}

void Scanner::fail_here(const std::string& reason) const { fail(reason, pos_, at_end() ? 0 : 1); }

void Scanner::require_utf8() const {
  std::size_t bad = first_invalid_utf8(s_);
  if (bad != std::string_view::npos) fail("bytes that are not UTF-8", bad, 1);
}

// Counts before testing, so exactly kMaxNestingDepth levels pass and the next one fails.
void Scanner::enter() {
  if (++depth_ > kMaxNestingDepth) {
    fail("more than " + std::to_string(kMaxNestingDepth) + " levels of '{' and '['", pos_, 1);
  }
}

std::uint32_t Scanner::read_hex4() {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = at_end() ? -1 : hex_value(peek());
    if (h < 0) fail_here("expected four hexadecimal digits after \\u");
    v = (v << 4) | static_cast<std::uint32_t>(h);
    ++pos_;
  }
  return v;
}

void Scanner::read_unicode_escape(std::size_t escape, std::string& out) {
  std::uint32_t cp = read_hex4();
  if (cp >= 0xDC00 && cp <= 0xDFFF) fail("a \\u escape of a low surrogate without a high one before it", escape, 6);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    const std::size_t second = pos_;
    if (s_.size() - pos_ < 2 || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
      fail("a \\u escape of a high surrogate must be followed by the \\u escape of a low one", escape, 6);
    }
    pos_ += 2;
    std::uint32_t low = read_hex4();
    if (low < 0xDC00 || low > 0xDFFF) {
      fail("a \\u escape of a high surrogate must be followed by the \\u escape of a low one", second, 6);
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, cp);
}

bool decimal_to_double(std::string_view text, double& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, out, std::chars_format::general);
  // The whole text must be used up, so "1.5x" fails, and so do "inf" and "nan", which from_chars
  // accepts.
  if (ec == std::errc() && ptr == last) return std::isfinite(out);
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: an underflow reads as zero or a subnormal, an overflow fails.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) return false;
  const std::string copy(text);  // strtod_l needs a terminated text
  char* end = nullptr;
  // The fixed "C" locale keeps '.' as the decimal point whatever the process locale is. 1e-400
  // gives zero and succeeds; 1e400 gives infinity and is refused below.
  double v = strtod_l(copy.c_str(), &end, c_locale);
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace velmora::detail
