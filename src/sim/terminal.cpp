#include "sim/terminal.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error.hpp"

namespace velmora::sim {

std::string shown_text(std::string_view text, std::size_t max_characters) {
  std::string out;
  out.reserve(std::min(text.size(), max_characters * 4) + 32);
  std::size_t characters = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool starts_character = (c & 0xC0) != 0x80;
    if (starts_character && characters++ == max_characters) break;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (i < text.size()) {
    std::size_t left = 1;  // the character the loop stopped at
    for (std::size_t k = i + 1; k < text.size(); ++k) left += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
    out += " ... (" + std::to_string(left) + (left == 1 ? " more character)" : " more characters)");
  }
  return out;
}

void Console::put(std::string_view text, bool must) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0) {
    if (must) throw Error(std::string("cannot write the progress line to stderr: ") + std::strerror(errno ? errno : EIO));
  }
}

void Console::message(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 2);
  if (showing_) text += '\n';
  showing_ = false;
  text.append(line).append(1, '\n');
  put(text, false);
}

void Console::progress(std::string_view text) {
  std::string line = "\r";
  line.append(text);
  showing_ = true;
  put(line, true);
}

void Console::leave_progress() noexcept {
  if (!showing_) return;
  showing_ = false;
  std::fputc('\n', out_);
  std::fflush(out_);
}

void Console::end_progress() {
  if (!showing_) return;
  showing_ = false;
  put("\r" + std::string(60, ' ') + "\r", true);
}

}  // namespace velmora::sim
