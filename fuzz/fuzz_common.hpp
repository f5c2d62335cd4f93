// Checks shared by the record-file fuzz harnesses. A broken property calls
// __builtin_trap(), which libFuzzer reports as a crash with the input saved.
#pragma once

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
