// A check shared by the fuzz harnesses of the host engine's data readers.
#pragma once

#include <string_view>

// Whether the message of a data error is fit for a terminal: it holds no
// control byte (a quote of the file's bytes is escaped) and is short (a
// quote is cut at a few hundred characters, however long the line), beside
// the paths of the data directory `dir` it names (at most two).
inline bool is_short_and_escaped(std::string_view message, std::string_view dir) {
  for (const char ch : message)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return false;
  return message.size() <= 2 * (dir.size() + 64) + 2048;
}
