/*
 * Formats local time from a replaceable source.
 */
#include "core/clock.hpp"

#include "core/error.hpp"

namespace velmora {

namespace {
std::function<std::time_t()>& clock_source() {
  // Being local to the function, the source is constructed on first use, whichever file calls
  // first.
  static std::function<std::time_t()> source;
  return source;
}
}  // namespace

std::string local_time_text() {
  // An empty function tests false, which selects the system clock.
  std::time_t now = clock_source() ? clock_source()() : std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm) == nullptr) throw Error("local time is not available");
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  if (n == 0) throw Error("local time cannot be formatted");
  return std::string(buf, n);
}

void set_clock_for_testing(std::function<std::time_t()> now) { clock_source() = std::move(now); }

}  // namespace velmora
