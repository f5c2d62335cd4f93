#include "core/shown_text.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/utf8.hpp"

namespace velmora {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool is_bidi_control(char32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

// Appends the character at the start of `s`, escaped; returns the bytes it
// took.
std::size_t append_shown(std::string_view s, std::string& out) {
  char32_t cp = 0;
  const std::size_t n = utf8_sequence(s, cp);
  if (n == 0 || cp < 0x20 || cp == 0x7F) {
    const auto c = static_cast<unsigned char>(s[0]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    return 1;
  }
  if ((cp >= 0x80 && cp <= 0x9F) || is_bidi_control(cp)) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
    return n;
  }
  out.append(s.data(), n);
  return n;
}

// The characters of `s`, as shown_text counts them.
std::size_t characters_in(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    char32_t cp = 0;
    i += std::max<std::size_t>(1, utf8_sequence(s.substr(i), cp));
  }
  return count;
}

std::string shown(std::string_view text, std::size_t max_characters) {
  std::string out;
  out.reserve(std::min(text.size(), max_characters) + 32);
  std::size_t characters = 0;
  std::size_t i = 0;
  for (; i < text.size() && characters < max_characters; ++characters) i += append_shown(text.substr(i), out);
  if (i < text.size()) {
    const std::size_t left = characters_in(text.substr(i));
    out += " ... (" + std::to_string(left) + (left == 1 ? " more character)" : " more characters)");
  }
  return out;
}

}  // namespace

std::string shown_text(std::string_view text, std::size_t max_characters) { return shown(text, max_characters); }

std::string shown_whole(std::string_view text) { return shown(text, std::numeric_limits<std::size_t>::max()); }

}  // namespace velmora
