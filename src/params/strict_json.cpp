// Strict JSON (RFC 8259) for the system and public parameter files, read by a
// hand-written recursive-descent parser into Values with number kinds, so
// that a failure can say where it stopped and what it found there.
//
//   text    := ws object ws                       (the top level is an object)
//   object  := "{" ws [ member { ws "," ws member } ] ws "}"
//   member  := string ws ":" ws value
//   value   := object | array | string | number | "true" | "false" | "null"
//   array   := "[" ws [ value { ws "," ws value } ] ws "]"
//   string  := '"' { any character but '"', '\' and U+0000..U+001F | escape } '"'
//   escape  := '\' ( '"' | '\' | '/' | b | f | n | r | t | u XXXX )
//              (a high surrogate must be followed by the escape of a low one)
//   number  := [ "-" ] ( "0" | 1-9 { digit } ) [ "." digit { digit } ]
//              [ ( "e" | "E" ) [ "+" | "-" ] digit { digit } ]
//   ws      := blanks, tabs, line feeds and carriage returns
//
// Beyond the standard, and as the record files need: a leading UTF-8
// byte-order mark is refused (it is not skipped), an integer (no fraction, no
// exponent) must fit 64 bits and a fractional number a double (no infinity;
// an underflow reads as zero or a subnormal), nesting is limited to
// kMaxNestingDepth, and a name given twice keeps the later value at the
// place of the first. Every failure is a ParseFailure; no entry is kept.
#include <charconv>
#include <cstdint>

#include "params/record_format.hpp"
#include "params/scanner.hpp"
#include "params/text_detail.hpp"

namespace velmora {

namespace {

using detail::is_digit;
using detail::is_word_char;

class JsonParser : detail::Scanner {
 public:
  explicit JsonParser(std::string_view text) : Scanner(text, "JSON") {}

  Record parse() {
    if (s_.starts_with("\xEF\xBB\xBF")) fail("a byte-order mark is not allowed", 0, 3);
    require_utf8();
    return whole_mapping([this] { skip_space(); }, [this] { return parse_object(); });
  }

 private:
  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  Record parse_object() {
    Record out;
    bracketed('}', false, [this] { skip_space(); }, [&] {
      if (at_end() || peek() != '"') fail_here("expected a name in double quotes");
      std::string name = parse_string();
      skip_space();
      if (at_end() || peek() != ':') fail_here("expected ':' after a name");
      ++pos_;
      skip_space();
      out.set(name, parse_value());
    });
    return out;
  }

  List parse_array() {
    List out;
    bracketed(']', false, [this] { skip_space(); }, [&] { out.push_back(parse_value()); });
    return out;
  }

  Value parse_value() {
    if (at_end()) fail_here("expected a value");
    char c = peek();
    if (c == '"') return Value(parse_string());
    if (c == '{') return Value(parse_object());
    if (c == '[') return Value(parse_array());
    if (c == '-' || is_digit(c)) return parse_number();
    if (is_word_char(c)) {
      std::size_t start = pos_;
      while (!at_end() && is_word_char(peek())) ++pos_;
      std::string_view word = s_.substr(start, pos_ - start);
      if (word == "true") return Value(true);
      if (word == "false") return Value(false);
      if (word == "null") return Value();
      fail("expected a value (the only names are true, false and null)", start, pos_ - start);
    }
    fail_here("expected a value");
  }

  // The digits at the reading position; fails when there is none.
  void digits(std::size_t start, const char* reason) {
    if (at_end() || !is_digit(peek())) fail(reason, start, pos_ - start + (at_end() ? 0 : 1));
    while (!at_end() && is_digit(peek())) ++pos_;
  }

  Value parse_number() {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    const std::size_t int_start = pos_;
    digits(start, "expected a digit in a number");
    if (pos_ - int_start > 1 && s_[int_start] == '0') {
      fail("a number may not begin with 0 unless it is 0", start, pos_ - start);
    }
    bool fractional = false;
    if (!at_end() && peek() == '.') {
      fractional = true;
      ++pos_;
      digits(start, "expected a digit after the point of a number");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      fractional = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      digits(start, "expected a digit in the exponent of a number");
    }
    const std::string_view text = s_.substr(start, pos_ - start);
    if (!fractional) {
      std::int64_t v = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec != std::errc() || ptr != text.data() + text.size()) {
        fail("an integer out of the 64-bit range", start, text.size());
      }
      return Value(v);
    }
    double d = 0;
    if (!detail::decimal_to_double(text, d)) fail("a number out of the range of a double", start, text.size());
    return Value(d);
  }

  std::string parse_string() {
    ++pos_;  // '"'
    std::string out;
    for (;;) {
      if (at_end()) fail_here("expected the closing quote of a text");
      const char c = peek();
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) fail_here("a control character in a text must be written as an escape");
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      const std::size_t escape = pos_;
      ++pos_;
      const char e = at_end() ? '\0' : peek();
      ++pos_;
      switch (e) {
        case '"':
        case '\\':
        case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': read_unicode_escape(escape, out); break;
        default:
          --pos_;
          fail_here("expected one of \" \\ / b f n r t u after a backslash");
      }
    }
  }
};

}  // namespace

Record parse_strict_json(std::string_view prepared) { return JsonParser(prepared).parse(); }

}  // namespace velmora
