// Checks shared by the record-file fuzz harnesses. A broken property calls
// __builtin_trap(), which libFuzzer reports as a crash with the input saved.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/number.hpp"
#include "core/value.hpp"
#include "params/record_format.hpp"

namespace velmora::fuzz {

inline void require(bool ok) {
  if (!ok) __builtin_trap();
}

// A text written by the writer's quoting reads back unchanged in both
// notations, inside a mapping as a key and as a value.
inline void check_text_round_trip(const std::string& text) {
  std::string q = quoted_text(text);
  std::string doc = "{" + q + ":" + q + "}";
  for (bool json : {false, true}) {
    Record r = json ? parse_strict_json(doc) : parse_plan_notation(doc);
    require(r.size() == 1);
    require(r.begin()->first == text);
    const Value& v = r.begin()->second;
    require(v.is_text() && v.text() == text);
  }
}

// A number printed by the number text rule reads back with its value and kind.
inline void check_number_round_trip(const Value& v) {
  std::string doc = "{\"n\":" + number_text(v) + "}";
  Record r = parse_plan_notation(doc);
  require(r.at("n").identical(v));
  Record j = parse_strict_json(doc);
  require(j.at("n").identical(v));
}

// A reason line "<file> line L, column C: <reason>, found <what>" names a
// place inside `text`: a line that exists and a column at most one past the
// last character of that line (columns count characters, not bytes).
inline void check_reason_line(std::string_view line, std::string_view text) {
  const std::size_t at = line.find(" line ");
  require(at != std::string_view::npos);
  std::size_t i = at + 6;
  auto number = [&] {
    std::size_t n = 0, digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 18) {
      n = n * 10 + static_cast<std::size_t>(line[i++] - '0');
      ++digits;
    }
    require(digits > 0);
    return n;
  };
  const std::size_t line_no = number();
  require(line.substr(i, 9) == ", column ");
  i += 9;
  const std::size_t column = number();
  require(line.substr(i, 2) == ": " && line.find(", found ", i) != std::string_view::npos);
  std::size_t start = 0;
  for (std::size_t k = 1; k < line_no; ++k) {
    const std::size_t lf = text.find('\n', start);
    require(lf != std::string_view::npos);
    start = lf + 1;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::size_t characters = 0;
  for (std::size_t k = start; k < end; ++k) characters += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
  require(column >= 1 && column <= characters + 1);
}

// A failure of a reader marks bytes inside the text it read, and its reason
// line, mapped back to the text before the preparation when there was one,
// names a place inside that text.
inline void check_failure(const ParseFailure& f, std::string_view parsed, const std::string* as_read, bool wrap) {
  require(f.offset() <= parsed.size() && f.length() <= parsed.size() - f.offset());
  require(!f.reason().empty());
  const std::string line = as_read != nullptr
                               ? parse_failure_line("f", *as_read, wrap, f)
                               : failure_line_at("f", parsed, f.offset(), f.length(), f.reason());
  check_reason_line(line, as_read != nullptr ? std::string_view(*as_read) : parsed);
}

// Walks a parsed value and checks every text and number in it.
inline void check_values(const Value& v, int budget = 64) {
  if (budget <= 0) return;
  switch (v.kind()) {
    case Value::Kind::Text: check_text_round_trip(v.text()); break;
    case Value::Kind::Int:
    case Value::Kind::Float: check_number_round_trip(v); break;
    case Value::Kind::List:
      for (const auto& e : v.list()) check_values(e, budget - 1);
      break;
    case Value::Kind::Map:
      for (const auto& [k, e] : v.map()) {
        check_text_round_trip(k);
        check_values(e, budget - 1);
      }
      break;
    default: break;
  }
}

}  // namespace velmora::fuzz
