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
#include <cstdint>

#include "params/record_format.hpp"
#include "params/scanner.hpp"
#include "params/text_detail.hpp"

namespace velmora {

namespace {

using detail::is_digit;
using detail::is_word_char;
bool is_word_start(char c) { return is_word_char(c) && !is_digit(c); }

class PlanParser : detail::Scanner {
 public:
  explicit PlanParser(std::string_view text) : Scanner(text, "plan notation") {}

  Record parse() {
    require_utf8();
    return whole_mapping([this] { skip_space(); }, [this] { return parse_mapping(); });
  }

 private:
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

  Record parse_mapping() {
    Record out;
    bracketed('}', true, [this] { skip_space(); }, [&] {
      std::string key = parse_key();
      skip_space();
      if (at_end() || peek() != ':') fail_here("expected ':' after a key");
      ++pos_;
      skip_space();
      out.set(key, parse_value());
    });
    return out;
  }

  List parse_list() {
    List out;
    bracketed(']', true, [this] { skip_space(); }, [&] { out.push_back(parse_value()); });
    return out;
  }

  std::string parse_key() {
    static const char* const kKey = "expected a key (a text in quotes, or digits without a sign)";
    if (at_end()) fail_here(kKey);
    char c = peek();
    if (c == '"' || c == '\'') return parse_quoted();
    if (!is_digit(c)) fail_here(kKey);
    std::size_t start = pos_;
    while (!at_end() && is_digit(peek())) ++pos_;
    if (pos_ - start > 1 && s_[start] == '0') {
      fail("a key of digits that begins with 0 must be in quotes", start, pos_ - start);
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  Value parse_value() {
    if (at_end()) fail_here("expected a value");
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
      fail("expected a value (the only names are True, False and None)", start, pos_ - start);
    }
    fail_here("expected a value");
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
    if (int_digits.empty() && frac_digits.empty()) fail("expected digits in a number", start, pos_ - start);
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
      if (exp_digits.empty()) fail("expected digits in the exponent of a number", start, pos_ - start);
    }
    if (!has_point && !has_exp) {
      if (int_digits.size() > 1 && int_digits[0] == '0') {
        fail("an integer may not begin with 0", start, pos_ - start);
      }
      std::string digits = negative ? "-" : "";
      digits.append(int_digits);
      std::int64_t v = 0;
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (ec != std::errc() || ptr != digits.data() + digits.size()) {
        fail("an integer out of the 64-bit range", start, pos_ - start);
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
    if (!detail::decimal_to_double(canonical, d)) {
      fail("a number out of the range of a double", start, pos_ - start);
    }
    return Value(d);
  }

  static constexpr const char* kUnclosed = "expected the closing quote of a text on the line it opens";

  std::string parse_quoted() {
    char quote = peek();
    ++pos_;
    std::string out;
    for (;;) {
      if (at_end() || peek() == '\n' || peek() == '\r') fail_here(kUnclosed);
      char c = peek();
      if (c == quote) {
        ++pos_;
        return out;
      }
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      const std::size_t escape = pos_;
      ++pos_;
      if (at_end()) fail_here(kUnclosed);
      char e = peek();
      ++pos_;
      switch (e) {
        case '\\':
        case '"':
        case '\'': out += e; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': read_unicode_escape(escape, out); break;
        case '\n':
        case '\r': --pos_; fail_here(kUnclosed);
        default:
          out += '\\';
          out += e;
      }
    }
  }
};

}  // namespace

Record parse_plan_notation(std::string_view prepared) { return PlanParser(prepared).parse(); }

}  // namespace velmora
