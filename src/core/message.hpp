// Composing a message from its pieces in one buffer.
//
// message_text(a, b, ...) is the text of its pieces one after the other:
// texts as they are, and the text forms of values through the pieces below,
// composed left to right as the message is built. A message of ordinary
// length costs one allocation, where a chain of operator+ grows its string a
// few times and makes a string of every number on the way.
//
// A piece holds a reference to its value: use it within the expression that
// composes the message.
#pragma once

#include <string>
#include <string_view>

#include "core/number.hpp"
#include "core/value.hpp"

namespace velmora {

// number_text(value)
struct NumberPiece {
  const Value& value;
};
// rounded_number_text(value, decimals)
struct RoundedPiece {
  const Value& value;
  int decimals;
};
// display_text(value): a text as it is, anything else in its text form
struct DisplayPiece {
  const Value& value;
};

inline NumberPiece number_piece(const Value& v) { return {v}; }
inline RoundedPiece rounded_piece(const Value& v, int decimals) { return {v, decimals}; }
inline DisplayPiece display_piece(const Value& v) { return {v}; }

namespace message_detail {

// Room enough for every message of a decision.
inline constexpr std::size_t kCapacity = 255;

inline void append(std::string& out, std::string_view text) { out += text; }
inline void append(std::string& out, const NumberPiece& p) { append_number_text(out, p.value); }
inline void append(std::string& out, const RoundedPiece& p) {
  append_rounded_number_text(out, p.value, p.decimals);
}
inline void append(std::string& out, const DisplayPiece& p) {
  if (p.value.is_text())
    out += p.value.text();
  else
    out += repr_text(p.value);
}

}  // namespace message_detail

template <class... Pieces>
std::string message_text(const Pieces&... pieces) {
  std::string out;
  out.reserve(message_detail::kCapacity);
  (message_detail::append(out, pieces), ...);
  return out;
}

}  // namespace velmora
