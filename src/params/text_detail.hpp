// Helpers shared by the record-file readers and writers (not a public API).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// A character of a bare word (true, None, a name a failure shows whole): a
// letter, '_' or a digit.
inline bool is_word_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || is_digit(c); }

// True when `s` is well-formed UTF-8: no overlong forms, no surrogates, no
// code point above U+10FFFF, no truncated sequence.
bool valid_utf8(std::string_view s);
// The offset of the first byte that is not part of a well-formed sequence;
// npos when `s` is well-formed UTF-8.
std::size_t first_invalid_utf8(std::string_view s);

// Appends the UTF-8 form of code point `cp` (which must be a scalar value).
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace velmora::detail
