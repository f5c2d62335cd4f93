#include "params/sample_plan.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/error.hpp"
#include "core/value.hpp"
#include "host/binding.hpp"

namespace velmora {

const char* const kSamplePlanText =
    "\"512880.SS\":{\"name\":\"证券ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\",\"basePrice\":9999,\"upPrice\":1,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":2000},\n"
    "\"512660.SS\":{\"name\":\"军工ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\",\"basePrice\":9999,\"upPrice\":1.3,\"downPrice\":1.041,\"upGridRate\":0.01,\"downGridRate\":0.008,\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":3,\"planPositionAmount\":3000},\n";

namespace {

[[noreturn]] void io_error(const char* what, const std::string& path) {
  throw Error(std::string("OSError: cannot ") + what + " " + path + ": " + std::strerror(errno));
}

void append_text(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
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

void writeDefaultConfigFile() {
  std::string dir = host::get_research_path();
  std::string logFile = dir + (host::is_trade() ? "velmora_config.txt" : "test_velmora_config.txt");
  append_text(logFile, kSamplePlanText);
  host::log().info(Value("样例配置文件已生成，请修改" + logFile + "后，重启策略！"));
}

}  // namespace velmora
