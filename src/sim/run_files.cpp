#include "sim/run_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/error.hpp"
#include "core/file_guard.hpp"

namespace velmora::sim {

namespace {

namespace fs = std::filesystem;

constexpr const char* kHostLog = kRunFileNames[0];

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

std::vector<std::string> research_run_files(const HostConfig& cfg) {
  std::vector<std::string> names(kRunFileNames.begin() + 1, kRunFileNames.end());
  if (host_log_is_the_directorys(cfg)) names.insert(names.begin(), kHostLog);
  return names;
}

std::vector<KeptFile> keep_earlier_run_files(const HostConfig& cfg, const std::map<std::string, std::string>& starts) {
  const std::string dir = research_dir_of(cfg);
  struct RunFile {
    std::string path;
    std::string name;  // in `starts`; "" for a host log elsewhere
    bool checked;      // must be a regular file when it exists
  };
  std::vector<RunFile> files;
  if (!cfg.discard_host_log) {
    const bool own = host_log_is_the_directorys(cfg);
    files.push_back({host_log_path(cfg), own ? kHostLog : "", own});
  }
  for (auto name = kRunFileNames.begin() + 1; name != kRunFileNames.end(); ++name) {
    files.push_back({dir + *name, *name, true});
  }

  // All are checked before any is renamed, so that a refused run leaves the
  // directory as it was; each is checked again when it is opened
  // (create_run_file). One with another hard link shares its content with
  // another name, which writing it would change.
  for (const auto& f : files) {
    struct stat st {};
    if (!f.checked || ::lstat(f.path.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) throw Error("cannot write the run file " + f.path + ": " + not_regular_reason(st.st_mode));
    if (st.st_nlink > 1) throw Error("cannot write the run file " + f.path + ": " + hard_links_reason(st.st_nlink));
  }

  std::vector<KeptFile> kept;
  for (const auto& f : files) {
    struct stat st {};
    if (::stat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
    const auto recorded = f.name.empty() ? starts.end() : starts.find(f.name);
    const std::string stamp =
        recorded != starts.end() && !recorded->second.empty() ? recorded->second : wall_clock_stamp(st.st_mtime);
    for (int n = 1;; ++n) {
      std::string to = kept_name(f.path, stamp, n);
      if (n == 1000) throw Error("cannot keep the earlier run's " + f.path + ": too many files named " + to);
      struct stat taken {};
      if (::lstat(to.c_str(), &taken) == 0) continue;
      if (std::rename(f.path.c_str(), to.c_str()) != 0) {
        throw Error("cannot keep the earlier run's " + f.path + " as " + to + ": " + std::strerror(errno));
      }
      kept.push_back({f.path, to});
      break;
    }
  }
  return kept;
}

}  // namespace velmora::sim
