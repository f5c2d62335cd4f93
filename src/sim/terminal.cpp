#include "sim/terminal.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.hpp"

namespace velmora::sim {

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
