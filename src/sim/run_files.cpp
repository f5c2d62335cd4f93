#include "sim/run_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error.hpp"

namespace velmora::sim {

std::string wall_clock_stamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return std::string(buf, n);
}

namespace {

// ".../host.log" with the stamp -> ".../host-STAMP.log", and "-N" after the
// stamp for the n-th try.
std::string kept_name(const std::string& path, const std::string& stamp, int n) {
  std::size_t slash = path.rfind('/');
  std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name_at) dot = path.size();
  std::string name = path.substr(0, dot);
  name.append(1, '-').append(stamp);
  if (n > 1) name.append(1, '-').append(std::to_string(n));
  return name.append(path, dot, std::string::npos);
}

}  // namespace

std::vector<KeptFile> keep_earlier_run_files(const HostConfig& cfg, const std::string& earlier_start) {
  const std::string dir = research_dir_of(cfg);
  std::vector<std::string> paths = {dir + "trades.csv", dir + "equity.csv"};
  if (!cfg.discard_host_log) paths.insert(paths.begin(), host_log_path(cfg));

  std::vector<std::string> existing;
  std::time_t oldest = 0;
  for (const auto& p : paths) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
    existing.push_back(p);
    if (oldest == 0 || st.st_mtime < oldest) oldest = st.st_mtime;
  }
  const std::string stamp = earlier_start.empty() ? wall_clock_stamp(oldest) : earlier_start;

  std::vector<KeptFile> kept;
  for (const auto& p : existing) {
    for (int n = 1;; ++n) {
      std::string to = kept_name(p, stamp, n);
      if (n == 1000) throw Error("cannot keep the earlier run's " + p + ": too many files named " + to);
      struct stat st {};
      if (::lstat(to.c_str(), &st) == 0) continue;
      if (std::rename(p.c_str(), to.c_str()) != 0) {
        throw Error("cannot keep the earlier run's " + p + " as " + to + ": " + std::strerror(errno));
      }
      kept.push_back({p, to});
      break;
    }
  }
  return kept;
}

}  // namespace velmora::sim
