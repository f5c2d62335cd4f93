#include "core/shown_text.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmora {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at the start of `s` and its code
// point, or 0 when the first byte begins none (the well-formed sequences of
// the Unicode standard: no overlong form, no surrogate, nothing beyond
// U+10FFFF).
std::size_t utf8_sequence(std::string_view s, char32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  return n;
}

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
