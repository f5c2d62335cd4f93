// The part of a benchmark's scratch directory (its tmpfs directory) that the
// benchmark made itself, removed when the benchmark ends: the entries inside
// it that it claimed before creating them, then the directories of its path
// that did not exist before, each only when empty. Whatever was there before
// stays, so a directory the user named keeps its other content.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

class ScratchDir {
 public:
  explicit ScratchDir(std::filesystem::path dir) : dir_(std::move(dir)), owner_(::getpid()) {
    for (std::filesystem::path p = dir_; !p.empty() && !present(p); p = p.parent_path()) {
      created_.push_back(p);  // the deepest first
      if (p == p.parent_path()) break;
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Only the process that made the object removes anything: a forked run
  // that unwinds leaves its parent's directory alone.
  ~ScratchDir() {
    if (::getpid() != owner_) return;
    std::error_code ec;
    for (const auto& p : owned_) std::filesystem::remove_all(p, ec);
    for (const auto& d : created_) std::filesystem::remove(d, ec);
  }

  const std::filesystem::path& path() const { return dir_; }
  // `name` inside the directory, the benchmark's own to remove at the end
  // when nothing stands there yet.
  std::filesystem::path claim(const std::string& name) {
    std::filesystem::path p = dir_ / name;
    if (!present(p)) owned_.push_back(p);
    return p;
  }

 private:
  // A path whose status cannot be told for another reason than its absence
  // counts as present: it may well be someone else's.
  static bool present(const std::filesystem::path& p) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(p, ec);
    if (ec) return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
    return std::filesystem::exists(st);
  }
  std::filesystem::path dir_;
  pid_t owner_;
  std::vector<std::filesystem::path> created_, owned_;
};
