// Reading a record file as text, the text preparation, and quoted texts.
#include "core/file_guard.hpp"
#include "core/utf8.hpp"
#include "params/record_format.hpp"
#include "params/text_detail.hpp"

namespace velmora {

namespace detail {

std::size_t first_invalid_utf8(std::string_view s) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence(s.substr(i), cp);
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

bool valid_utf8(std::string_view s) { return first_invalid_utf8(s) == std::string_view::npos; }

// There is no range check, so the caller must pass a Unicode scalar value: a surrogate would come
// out as three bytes that first_invalid_utf8 rejects. For example, 0x201C becomes E2 80 9C.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace detail

namespace {

// Goes left to right and doesn't search the inserted text again. `from` must not be empty, since
// `pos` would then never advance and the loop wouldn't end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string read_record_text(const std::string& path) {
  // Only a regular file of a bounded size is read: a FIFO would block the
  // open or the read, and a device such as /dev/zero would never end.
  std::string raw;
  try {
    raw = read_whole_file(path, kMaxRecordFileBytes);
  } catch (const FileRefused& e) {
    throw ReadFailure("cannot read " + path + ": " + e.reason());
  }
  if (!detail::valid_utf8(raw)) throw ReadFailure("cannot read " + path + ": the file is not valid UTF-8");

  // CRLF and a lone CR are both one line feed.
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\r') {
      text += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      text += c;
    }
  }
  return text;
}

// Turns hand-typed full-width punctuation into ASCII, inside quoted texts as well, and drops what
// follows the last '}', such as the comma ending an entry line. With `wrap`, "\"a\":{},\n" becomes
// "{\"a\":{}}"; text without any '}' becomes "{}", or empty without `wrap`.
std::string prepare_text(std::string text, bool wrap) {
  replace_all(text, "\u201C", "\"");
  replace_all(text, "\u201D", "\"");
  replace_all(text, "\uFF0C", ",");
  replace_all(text, "\uFF1A", ":");
  std::size_t last = text.rfind('}');
  if (last == std::string::npos) {
    text.clear();
  } else {
    text.resize(last + 1);
  }
  if (wrap) text = "{" + text + "}";
  return text;
}

// Bytes from 0x80 up are copied unchanged except for the two curly quotes, so valid UTF-8 input
// stays valid.
std::string quoted_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0x9C ||
                    static_cast<unsigned char>(text[i + 2]) == 0x9D)) {
          // U+201C / U+201D: written raw, the next read would make them '"'.
          out += static_cast<unsigned char>(text[i + 2]) == 0x9C ? "\\u201c" : "\\u201d";
          // Skips the two continuation bytes already covered by the escape; the loop's own step
          // passes the lead byte.
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace velmora
