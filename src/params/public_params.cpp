#include "params/public_params.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.hpp"
#include "core/value.hpp"
#include "host/binding.hpp"
#include "lifecycle/state.hpp"
#include "params/record_format.hpp"

namespace velmora {

const char* const kDefaultPublicText = "{\"buyPriceLevel\":\"卖二价\",\"sellPriceLevel\":\"买二价\"}";

namespace {

std::string public_param_path() { return host::get_research_path() + "velmora_public_param.tmp"; }

[[noreturn]] void io_error(const char* what, const std::string& path) {
  throw Error(std::string("OSError: cannot ") + what + " " + path + ": " + std::strerror(errno));
}

// Creates or empties the file and writes the text; the file's own permissions
// apply (a write-protected file is an error, not replaced).
void overwrite_text(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) io_error("open", path);
  const char* p = text.data();
  std::size_t left = text.size();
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

void writeDefaultPublicConfigFile() {
  std::string path = public_param_path();
  overwrite_text(path, kDefaultPublicText);
  host::log().info(Value("公共配置配置文件已生成：" + path));
}

void read_public_param_file() {
  try {
    std::string text = read_record_text(public_param_path());
    // A byte-order mark makes the text unusable, whatever a JSON reader would
    // make of it.
    if (text.starts_with("\xEF\xBB\xBF")) throw ParseFailure("byte-order mark at the start of the text");
    Record obj = parse_strict_json(prepare_text(text, false));
    const Value* buy = obj.find("buyPriceLevel");
    const Value* sell = obj.find("sellPriceLevel");
    if (buy == nullptr || sell == nullptr || !buy->is_text() || !sell->is_text()) {
      throw ParseFailure("buyPriceLevel and sellPriceLevel must both be texts");
    }
    State& s = g();
    s.buyPriceLevel = buy->text();
    s.sellPriceLevel = sell->text();
    host::log().info(Value("公共参数，买入价格：" + buy->text() + "，卖出价格：" + sell->text()));
  } catch (const std::exception&) {
    writeDefaultPublicConfigFile();
    State& s = g();
    s.buyPriceLevel = "卖二价";
    s.sellPriceLevel = "买二价";
  }
}

}  // namespace velmora
