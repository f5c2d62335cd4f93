// The plan notation of the user plan file: a literal-only notation read by a
// hand-written recursive-descent parser. Nothing is evaluated.
//
//   text     := ws mapping ws                      (exactly one mapping)
//   mapping  := "{" [ entry { "," entry } [ "," ] ] "}"
//   entry    := key ":" value
//   key      := quoted | digits                    (bare: no sign, no leading 0
//                                                   unless "0"; stands for the
//                                                   text of its digits)
//   value    := quoted | number | "True" | "False" | "None" | list | mapping
//   list     := "[" [ value { "," value } [ "," ] ] "]"
//   quoted   := '"' ... '"' | "'" ... "'"          (on one line; escapes \\ \"
//                                                   \' \n \r \t \uXXXX; a
//                                                   backslash before anything
//                                                   else stands for itself)
//   number   := [+|-] (digits [. [digits]] | . digits) [(e|E) [+|-] digits]
//               an integer (no point, no exponent) may not begin with 0
//               unless it is 0; it must fit 64 bits; a fractional value
//               must fit a double (no infinity)
//   ws       := blanks, tabs, line breaks and "#" comments to the line end,
//               between any two tokens
//
// Input that is not UTF-8 and nesting deeper than kMaxNestingDepth are
// rejected as well; every failure is a ParseFailure and no entry is kept.
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

#include "params/record_format.hpp"
#include "params/text_detail.hpp"

namespace velmora {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_word_char(char c) { return is_word_start(c) || is_digit(c); }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal text (already checked against the grammar) to the nearest double,
// independent of the process locale. Infinity is out of range.
bool decimal_to_double(const std::string& canonical, double& out) {
  const char* first = canonical.data();
  const char* last = first + canonical.size();
  auto [ptr, ec] = std::from_chars(first, last, out, std::chars_format::general);
  if (ec == std::errc() && ptr == last) return std::isfinite(out);
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: an underflow reads as zero or a subnormal, an overflow fails.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) return false;
  char* end = nullptr;
  double v = strtod_l(first, &end, c_locale);
  if (end != last || !std::isfinite(v)) return false;
  out = v;
  return true;
}

class PlanParser {
 public:
  explicit PlanParser(std::string_view text) : s_(text) {}

  Record parse() {
    if (!detail::valid_utf8(s_)) throw ParseFailure("plan notation: the text is not valid UTF-8");
    skip_space();
    if (at_end() || peek() != '{') fail("expected '{'");
    Record top = parse_mapping();
    skip_space();
    if (!at_end()) fail("unexpected text after the mapping");
    return top;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw ParseFailure(std::string("plan notation: ") + what + " at line " + std::to_string(line) + " column " +
                       std::to_string(column));
  }

  [[nodiscard]] bool at_end() const { return pos_ >= s_.size(); }
  [[nodiscard]] char peek() const { return s_[pos_]; }

  void skip_space() {
    while (!at_end()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '#') {
        while (!at_end() && peek() != '\n' && peek() != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  void enter() {
    if (++depth_ > kMaxNestingDepth) fail("nesting too deep");
  }

  Record parse_mapping() {
    enter();
    ++pos_;  // '{'
    Record out;
    skip_space();
    if (!at_end() && peek() == '}') {
      ++pos_;
      --depth_;
      return out;
    }
    for (;;) {
      std::string key = parse_key();
      skip_space();
      if (at_end() || peek() != ':') fail("expected ':' after a key");
      ++pos_;
      skip_space();
      Value value = parse_value();
      out.set(key, std::move(value));
      skip_space();
      if (at_end()) fail("unterminated mapping");
      if (peek() == ',') {
        ++pos_;
        skip_space();
        if (!at_end() && peek() == '}') break;
        continue;
      }
      if (peek() == '}') break;
      fail("expected ',' or '}' in a mapping");
    }
    ++pos_;  // '}'
    --depth_;
    return out;
  }

  List parse_list() {
    enter();
    ++pos_;  // '['
    List out;
    skip_space();
    if (!at_end() && peek() == ']') {
      ++pos_;
      --depth_;
      return out;
    }
    for (;;) {
      out.push_back(parse_value());
      skip_space();
      if (at_end()) fail("unterminated list");
      if (peek() == ',') {
        ++pos_;
        skip_space();
        if (!at_end() && peek() == ']') break;
        continue;
      }
      if (peek() == ']') break;
      fail("expected ',' or ']' in a list");
    }
    ++pos_;  // ']'
    --depth_;
    return out;
  }

  std::string parse_key() {
    if (at_end()) fail("expected a key");
    char c = peek();
    if (c == '"' || c == '\'') return parse_quoted();
    if (!is_digit(c)) fail("a key must be a quoted text or an unsigned integer");
    std::size_t start = pos_;
    while (!at_end() && is_digit(peek())) ++pos_;
    if (pos_ - start > 1 && s_[start] == '0') {
      pos_ = start;
      fail("a bare key with a leading 0 must be quoted");
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  Value parse_value() {
    if (at_end()) fail("expected a value");
    char c = peek();
    if (c == '"' || c == '\'') return Value(parse_quoted());
    if (c == '{') return Value(parse_mapping());
    if (c == '[') return Value(parse_list());
    if (is_digit(c) || c == '+' || c == '-' || c == '.') return parse_number();
    if (is_word_start(c)) {
      std::size_t start = pos_;
      while (!at_end() && is_word_char(peek())) ++pos_;
      std::string_view word = s_.substr(start, pos_ - start);
      if (word == "True") return Value(true);
      if (word == "False") return Value(false);
      if (word == "None") return Value();
      pos_ = start;
      fail("unknown name (only True, False and None are literals)");
    }
    fail("expected a value");
  }

  Value parse_number() {
    std::size_t start = pos_;
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      ++pos_;
    }
    std::size_t int_start = pos_;
    while (!at_end() && is_digit(peek())) ++pos_;
    std::string_view int_digits = s_.substr(int_start, pos_ - int_start);
    bool has_point = false, has_exp = false;
    std::string_view frac_digits, exp_digits;
    char exp_sign = '+';
    if (!at_end() && peek() == '.') {
      has_point = true;
      ++pos_;
      std::size_t f = pos_;
      while (!at_end() && is_digit(peek())) ++pos_;
      frac_digits = s_.substr(f, pos_ - f);
    }
    if (int_digits.empty() && frac_digits.empty()) {
      pos_ = start;
      fail("malformed number");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      has_exp = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        exp_sign = peek();
        ++pos_;
      }
      std::size_t e = pos_;
      while (!at_end() && is_digit(peek())) ++pos_;
      exp_digits = s_.substr(e, pos_ - e);
      if (exp_digits.empty()) {
        pos_ = start;
        fail("malformed exponent");
      }
    }
    if (!has_point && !has_exp) {
      if (int_digits.size() > 1 && int_digits[0] == '0') {
        pos_ = start;
        fail("an integer may not begin with 0");
      }
      std::string digits = negative ? "-" : "";
      digits.append(int_digits);
      std::int64_t v = 0;
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (ec != std::errc() || ptr != digits.data() + digits.size()) {
        pos_ = start;
        fail("integer out of the 64-bit range");
      }
      return Value(v);
    }
    std::string canonical = negative ? "-" : "";
    canonical.append(int_digits.empty() ? "0" : int_digits);
    canonical += '.';
    canonical.append(frac_digits.empty() ? "0" : frac_digits);
    if (has_exp) {
      canonical += 'e';
      canonical += exp_sign;
      canonical.append(exp_digits);
    }
    double d = 0;
    if (!decimal_to_double(canonical, d)) {
      pos_ = start;
      fail("number out of range");
    }
    return Value(d);
  }

  unsigned read_hex4() {
    if (s_.size() - pos_ < 4) fail("truncated \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex_value(s_[pos_ + i]);
      if (h < 0) fail("truncated \\u escape");
      v = (v << 4) | static_cast<unsigned>(h);
    }
    pos_ += 4;
    return v;
  }

  std::string parse_quoted() {
    char quote = peek();
    ++pos_;
    std::string out;
    for (;;) {
      if (at_end()) fail("unterminated text");
      char c = peek();
      if (c == quote) {
        ++pos_;
        return out;
      }
      if (c == '\n' || c == '\r') fail("a text must close on the line it opens");
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (at_end()) fail("unterminated text");
      char e = peek();
      ++pos_;
      switch (e) {
        case '\\':
        case '"':
        case '\'': out += e; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = read_hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone low surrogate in a \\u escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.size() - pos_ < 2 || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
              fail("lone high surrogate in a \\u escape");
            }
            pos_ += 2;
            std::uint32_t low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("lone high surrogate in a \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          detail::append_utf8(out, cp);
          break;
        }
        case '\n':
        case '\r': --pos_; fail("a text must close on the line it opens");
        default:
          out += '\\';
          out += e;
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

Record parse_plan_notation(std::string_view prepared) { return PlanParser(prepared).parse(); }

}  // namespace velmora
