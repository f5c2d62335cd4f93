#include "sim/research_files.hpp"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "core/error.hpp"
#include "core/file_guard.hpp"
#include "core/text_file.hpp"

namespace velmora::sim {

std::string wall_clock_stamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return std::string(buf, n);
}

namespace {

namespace fs = std::filesystem;

bool all_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

}  // namespace

bool is_stamp(std::string_view s) {
  return s.size() == 15 && s[8] == '-' && all_digits(s.substr(0, 8)) && all_digits(s.substr(9));
}

namespace {

// A stamp, or a stamp and "-N", as kept files and copies are named.
bool is_kept_stamp(std::string_view s) {
  return is_stamp(s.substr(0, 15)) && (s.size() == 15 || (s[15] == '-' && all_digits(s.substr(16))));
}

// Whether `name` is the name of a file of a research directory (see
// research_file_named).
bool is_research_file_name(std::string_view name) {
  if (name == kLockFileName) return true;
  for (std::string_view run_file : kRunFileNames) {
    if (name == run_file) return true;
    // kept_name's "<stem>-<stamp>[-N]<extension>"
    const std::size_t dot = run_file.rfind('.');
    const std::string_view stem = run_file.substr(0, dot), extension = run_file.substr(dot);
    if (name.size() > stem.size() + extension.size() + 1 && name.starts_with(stem) && name[stem.size()] == '-' &&
        name.ends_with(extension) &&
        is_kept_stamp(name.substr(stem.size() + 1, name.size() - stem.size() - 1 - extension.size())))
      return true;
  }
  for (std::string_view file : kStrategyFileNames) {
    if (name == file) return true;
    // A copy of a bad parameter file, "<name>.bad-<stamp>[-N]".
    if (name.starts_with(file) && name.substr(file.size()).starts_with(".bad-") &&
        is_kept_stamp(name.substr(file.size() + 5)))
      return true;
    // A temporary file of a save or of a copy, ".<name>.tmp-...".
    if (name.size() > file.size() + 1 && name[0] == '.' && name.substr(1).starts_with(file) &&
        name.substr(1 + file.size()).starts_with(".tmp-"))
      return true;
  }
  return false;
}

// `p` with every symbolic link, "." and ".." resolved as far as it exists;
// lexically normal where it cannot be resolved.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

// research_file_that_is, for the directory `own_dir` as it is resolved.
std::string resolved_research_file_that_is(const fs::path& own_dir, const struct stat& reached) {
  std::error_code ec;
  for (fs::directory_iterator it(own_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st {};
    if (is_research_file_name(name) && ::stat(it->path().c_str(), &st) == 0 && st.st_dev == reached.st_dev &&
        st.st_ino == reached.st_ino)
      return name;
  }
  return "";
}

}  // namespace

std::string research_file_named(const std::string& research_dir, const std::string& path) {
  std::error_code given_ec, dir_ec;
  const fs::path given = fs::absolute(path, given_ec);
  const fs::path dir = fs::absolute(research_dir, dir_ec);
  if (given_ec || dir_ec || given.filename().empty()) return "";
  const fs::path own_dir = resolved(dir);
  // The file the path reaches (through links, dangling ones too), and the
  // name it has in its directory (a link there not followed: the
  // directory's own file may be a link).
  std::string end;
  bool found = false;
  struct stat end_status {};
  int link_err = 0;
  (void)follow_links(given.string(), end, found, end_status, link_err);  // a link it cannot read ends the walk
  const fs::path reached = resolved(end);
  for (const fs::path& named : {resolved(given.parent_path()) / given.filename(), reached}) {
    const std::string name = named.filename().string();
    if (named.parent_path() == own_dir && name != "." && name != ".." && is_research_file_name(name)) return name;
  }
  // A file of the directory that is a link to what the path reaches.
  for (const auto& names : {std::span<const char* const>(kRunFileNames), std::span<const char* const>(kStrategyFileNames)}) {
    for (const char* name : names) {
      if (resolved(own_dir / name) == reached) return name;
    }
  }
  if (resolved(own_dir / kLockFileName) == reached) return kLockFileName;
  struct stat st {};
  return ::stat(given.c_str(), &st) == 0 ? resolved_research_file_that_is(own_dir, st) : "";
}

std::string research_file_that_is(const std::string& research_dir, const struct stat& st) {
  std::error_code ec;
  const fs::path dir = fs::absolute(research_dir, ec);
  return ec ? "" : resolved_research_file_that_is(resolved(dir), st);
}

std::FILE* create_run_file(const std::string& path) {
  try {
    GuardedFile file(path, FileUse::Replace);
    return file.into_stream(path, "w");
  } catch (const FileRefused& e) {
    throw Error("cannot write the run file " + path + ": " + e.reason());
  }
}

}  // namespace velmora::sim
