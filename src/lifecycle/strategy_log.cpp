#include "lifecycle/strategy_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/value.hpp"
#include "host/binding.hpp"
#include "lifecycle/state.hpp"

namespace velmora {

namespace {

[[noreturn]] void io_error(const char* what, const std::string& path) {
  throw Error(std::string("OSError: cannot ") + what + " " + path + ": " + std::strerror(errno));
}

// One open, one write, one close: the line is whole in the file when this
// returns, and no handle stays open between calls.
void write_line(const std::string& path, const std::string& line, int flags) {
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) io_error("open", path);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      errno = saved;
      io_error("write", path);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) io_error("close", path);
}

}  // namespace

std::string strategy_log_path() {
  std::string dir = host::get_research_path();
  return dir + (host::is_trade() ? "velmora_log.log" : "test_velmora_log.log");
}

void write_log_file(const std::string& code, const std::string& logText) {
  std::string path = strategy_log_path();
  std::string message = code + logText;
  if (const Record* plan = g().paramObj.find(code)) {
    // A name of another kind than text is shown in its text form.
    message = display_text(plan->at("name")) + code + logText;
  }
  write_line(path, local_time_text() + " " + message + "\n", O_APPEND);
  host::log().info(Value(message));
}

void start_backtest_log_file() {
  std::string path = host::get_research_path() + "test_velmora_log.log";
  write_line(path, local_time_text() + " 开始回测\n", O_TRUNC);
}

}  // namespace velmora
