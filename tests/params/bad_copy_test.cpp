// The copy of a bad parameter file under a crash: a process killed with
// SIGKILL at any moment of the copy leaves under a copy's name either nothing
// or the whole file, never a part of it; what it was writing stays under a
// hidden temporary name that is never taken for a copy.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "params/bad_copy.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Copies `file` in a child process, killed after `delay` (never, when
// negative); returns how long the child ran.
std::chrono::duration<double> copy_in_child(const fs::path& file, bool durable, std::chrono::microseconds delay) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      keep_bad_copy(file.string(), durable);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  EXPECT_GT(pid, 0);
  if (delay.count() >= 0) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (delay.count() < 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy failed";
  }
  return std::chrono::steady_clock::now() - t0;
}

TEST(BadCopy, AKilledCopyLeavesNoPartOfTheFileUnderACopysName) {
  const testing::ScriptedHost host;
  const fs::path dir = host.research();
  const fs::path file = dir / "velmora_param.tmp";
  // 40 MB that differ from place to place, so that a copy cut anywhere shows.
  std::string text;
  text.reserve(40'000'000);
  for (std::uint32_t i = 0; text.size() < 40'000'000; ++i) text += std::to_string(i * 2654435761u) + ",";
  host.write_file("velmora_param.tmp", text);

  // The time of a whole copy sets the range of the kills.
  const auto whole = copy_in_child(file, false, std::chrono::microseconds(-1));
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path() != file) fs::remove(e.path());

  std::mt19937 rng(29);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(whole * 1.2).count() + 1;
  int cut = 0, whole_copies = 0;
  for (int kill = 0; kill < 30; ++kill) {
    const bool durable = kill % 2 == 1;
    copy_in_child(file, durable, std::chrono::microseconds(std::uniform_int_distribution<long>(0, span)(rng)));
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (e.path() == file) continue;
      if (name.find(".bad-") != std::string::npos) {
        EXPECT_TRUE(host.read_file(name) == text) << "kill " << kill << ": " << name << " holds "
                                                << fs::file_size(e.path()) << " of " << text.size() << " bytes";
        ++whole_copies;
      } else {
        EXPECT_TRUE(name.starts_with(".velmora_param.tmp.tmp-")) << "kill " << kill << ": " << name;
        ++cut;
      }
      fs::remove(e.path());
    }
  }
  EXPECT_TRUE(host.read_file("velmora_param.tmp") == text) << "the original is whole";
  // Both ends of the range were reached: kills in the middle of the copy and
  // copies that finished.
  EXPECT_GT(cut, 0) << "no kill fell inside a copy";
  EXPECT_GT(whole_copies, 0) << "no copy finished";
  std::printf("%d kills inside a copy, %d copies whole, a copy takes %.1f ms\n", cut, whole_copies, whole.count() * 1000);
}

}  // namespace
}  // namespace velmora
