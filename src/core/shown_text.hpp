// Texts as they are shown on a terminal: whatever reaches the summary or
// stderr from a user's file (a plan text, a market-data field), an option or
// a path goes through this one escaping.
//
// Escaped, so that no text can move the cursor, clear the screen, retitle the
// window or reorder what is shown around it:
//   - a line feed, carriage return and tab as "\n", "\r" and "\t";
//   - every other C0 control (below U+0020) and DEL as "\xNN";
//   - a byte that is not part of valid UTF-8 (a stray 0x80 to 0xBF, a lead
//     byte without its continuation, an overlong form, a surrogate, a value
//     beyond U+10FFFF) as "\xNN", one byte at a time;
//   - the C1 controls U+0080 to U+009F (U+009B reads as CSI on some
//     terminals) and the bidirectional embeddings, overrides and isolates
//     U+202A to U+202E and U+2066 to U+2069 as "\uXXXX".
// Hex digits are lowercase. A backslash is kept as it is. Everything else,
// valid UTF-8 such as Chinese text included, is kept byte for byte. What
// this escaping gives holds nothing it would change again.
//
// The logs and the record files keep every text as it is; only what is shown
// is escaped. The functions keep no state and may be called from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The most characters of a text that shown_text keeps.
inline constexpr std::size_t kShownCharacters = 300;

// `text` escaped and cut after `max_characters` characters (a UTF-8 code
// point, or a byte that is not part of one, is one character; an escape
// counts as the one character it stands for), with the mark
// " ... (N more characters)": for a text that may be long (a plan text, a
// field of a data file).
std::string shown_text(std::string_view text, std::size_t max_characters = kShownCharacters);

// `text` escaped and never cut: for a path, which must stay whole to name its
// file, and for a message whose parts were cut where it was composed.
std::string shown_whole(std::string_view text);

}  // namespace velmora
