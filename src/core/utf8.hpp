// Decoding UTF-8, one character at a time, for the readers that must tell a
// valid text from bytes that only look like one (the record files) and for
// the escaping of texts shown on a terminal.
//
// Valid means the well-formed sequences of the Unicode standard: no overlong
// form, no surrogate, nothing beyond U+10FFFF. Stateless.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora {

// The length of the valid UTF-8 sequence at the start of `s` and its code
// point in `cp`, or 0 when `s` is empty or its first byte begins none.
std::size_t utf8_sequence(std::string_view s, char32_t& cp);

}  // namespace velmora
