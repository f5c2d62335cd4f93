// Where a record file failed to parse, told in the terms of the file as the
// user sees it: the reader's offset mapped back through the text preparation,
// then counted in lines and characters.
#include <cstdint>
#include <cstdio>

#include "params/record_format.hpp"
#include "params/text_detail.hpp"

namespace velmora {

namespace {

constexpr std::size_t kMaxShown = 32;  // characters of a token shown after "found"

// The full-width signs that the preparation turns into one ASCII byte each
// (prepare_text: U+201C and U+201D to '"', U+FF0C to ',', U+FF1A to ':'); each
// is three bytes in UTF-8.
bool is_cleaned_sign(std::string_view text, std::size_t i) {
  static constexpr std::string_view kSigns[] = {"\u201C", "\u201D", "\uFF0C", "\uFF1A"};
  for (std::string_view sign : kSigns) {
    if (text.compare(i, sign.size(), sign) == 0) return true;
  }
  return false;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The character that starts at `i`: its length in bytes and its code point;
// a byte that starts no well-formed character is one byte without a code point.
struct Character {
  std::size_t length = 1;
  std::int64_t code_point = -1;
};

Character character_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || n > s.size() - i || !detail::valid_utf8(s.substr(i, n))) return {};
  std::int64_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {n, cp};
}

std::string code_point_text(std::int64_t cp) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "U+%04llX", static_cast<long long>(cp));
  return buf;
}

// Characters a reader of the message could not see or tell from a blank.
bool is_invisible(std::int64_t cp) {
  return cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200F) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x2060 || cp == 0x3000;
}

std::string in_quotes(std::string_view text) {
  const bool single = text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos;
  const char q = single ? '"' : '\'';
  return q + std::string(text) + q;
}

using detail::is_word_char;

// What stands at `offset` of the text (and up to `length` bytes on). A single
// letter or digit is shown with the rest of its word.
std::string found_text(std::string_view text, std::size_t offset, std::size_t length) {
  if (offset >= text.size()) return "end of file";
  if (text[offset] == '\n') return "end of line";
  if (length <= 1 && is_word_char(text[offset])) {
    length = 1;
    while (offset + length < text.size() && is_word_char(text[offset + length])) ++length;
  }
  const Character first = character_at(text, offset);
  if (first.code_point < 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "the byte 0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[offset])));
    return buf;
  }
  if (length <= first.length) {
    const std::int64_t cp = first.code_point;
    if (cp == '\t') return "a tab";
    if (cp < 0x20 || cp == 0x7F) return code_point_text(cp);
    if (cp == 0xFEFF) return "a byte-order mark (U+FEFF)";
    const std::string shown = in_quotes(text.substr(offset, first.length));
    return is_invisible(cp) ? shown + " (" + code_point_text(cp) + ")" : shown;
  }
  // A token: up to its end, the end of its line or kMaxShown characters.
  std::size_t end = std::min(text.size(), offset + length);
  const std::size_t lf = text.find('\n', offset);
  if (lf != std::string_view::npos && lf < end) end = lf;
  std::size_t i = offset, shown = 0;
  while (i < end && shown < kMaxShown) {
    i += character_at(text, i).length;
    ++shown;
  }
  std::string token(text.substr(offset, std::min(i, end) - offset));
  if (i < end) token += "...";
  return in_quotes(token);
}

// The offset in the text as read of an offset into its prepared form, and
// whether the offset lies past the cut (then the end of the kept text).
std::size_t map_back(std::string_view as_read, bool wrap, std::size_t offset, bool& past_cut) {
  if (wrap) {
    if (offset == 0) return 0;
    --offset;
  }
  // The cut kept the text up to its last '}', which no clean-up changes.
  const std::size_t last = as_read.rfind('}');
  const std::size_t kept = last == std::string_view::npos ? 0 : last + 1;
  std::size_t i = 0;
  for (std::size_t j = 0; i < kept && j < offset; ++j) i += is_cleaned_sign(as_read, i) ? 3 : 1;
  past_cut = i >= kept;
  return std::min(i, kept);
}

}  // namespace

std::size_t offset_as_read(std::string_view as_read, bool wrap, std::size_t offset) {
  bool past_cut = false;
  const std::size_t i = map_back(as_read, wrap, offset, past_cut);
  return past_cut ? as_read.size() : i;
}

std::string failure_line_at(std::string_view file_name, std::string_view as_read, std::size_t offset,
                            std::size_t length, std::string_view reason) {
  std::string out(file_name);
  if (offset == ParseFailure::npos) return out + ": " + std::string(reason);
  if (offset > as_read.size()) offset = as_read.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (as_read[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i) {
    if (!is_continuation(static_cast<unsigned char>(as_read[i]))) ++column;
  }
  out += " line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
  out += reason;
  out += ", found " + found_text(as_read, offset, length);
  return out;
}

std::string parse_failure_line(std::string_view file_name, std::string_view as_read, bool wrap,
                               const ParseFailure& failure) {
  if (failure.offset() == ParseFailure::npos) {
    return failure_line_at(file_name, as_read, ParseFailure::npos, 0, failure.reason());
  }
  const std::size_t start = offset_as_read(as_read, wrap, failure.offset());
  bool past_cut = false;
  const std::size_t end = map_back(as_read, wrap, failure.offset() + failure.length(), past_cut);
  return failure_line_at(file_name, as_read, start, end > start ? end - start : 0, failure.reason());
}

}  // namespace velmora
