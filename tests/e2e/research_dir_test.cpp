// The research directory across runs: one run at a time holds it (a second
// run exits at once and touches nothing; a killed run never blocks the next),
// and a new run keeps the run files of the earlier one instead of truncating
// them.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <regex>
#include <thread>

#include "e2e/day_fixture.hpp"

namespace velmora::e2e {
namespace {

using ResearchDir = DayFixture;

// Every entry of a directory with its content.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] = e.is_regular_file() ? read_file(e.path()) : "<not a file>";
  return out;
}

// The start time "YYYYMMDD-HHMMSS" the lock file of a directory holds.
std::string lock_start(const fs::path& dir) {
  const std::string text = read_file(dir / ".velmora.lock");
  return text.substr(text.find(' ') + 1, 15);
}

TEST_F(ResearchDir, ASecondRunOnAHeldDirectoryExitsAtOnceNamingTheHolderAndTouchesNothing) {
  const fs::path r = prepared("held");
  // Another process holds the directory, as a run does.
  const fs::path lock_path = r / ".velmora.lock";
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string holder = std::to_string(::getpid()) + " 20240305-093102\n";
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  ASSERT_EQ(::pwrite(fd, holder.data(), holder.size(), 0), static_cast<ssize_t>(holder.size()));
  const auto before = snapshot(r);

  for (const char* mode : {"backtest", "paper"}) {
    std::vector<std::string> args = backtest_args(r, day(1), day(2));
    args[0] = mode;
    const auto t0 = std::chrono::steady_clock::now();
    Outcome o = run_velmora(args);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(o.exited && o.status == 1) << mode << ": " << describe(o);
    EXPECT_TRUE(contains(o.output, "velmora: the research directory " + r.string() +
                                       " is in use by another run (process " + std::to_string(::getpid()) +
                                       "): one run per research directory at a time"))
        << o.output;
    EXPECT_LT(secs, 5.0) << mode << ": it does not wait for the lock";
    EXPECT_EQ(snapshot(r), before) << mode << ": the second run changed the directory";
  }

  // Released (as the kernel does when the holder dies): the next run goes on
  // and names itself in the lock file.
  ::close(fd);
  Outcome o = run_velmora(backtest_args(r, day(1), day(1)));
  EXPECT_TRUE(o.exited && o.status == 0) << describe(o);
  const std::string mine = read_file(lock_path);
  EXPECT_TRUE(std::regex_match(mine, std::regex(R"(\d+ (\d{8}-\d{6})\nrun files: \1\n)"))) << mine;
  EXPECT_NE(mine, holder);
}

TEST_F(ResearchDir, AKilledRunLeavesTheDirectoryFreeForTheNext) {
  const fs::path r = prepared("killed");
  const fs::path out = tmp_->path / "killed-output.txt";
  pid_t pid = spawn_velmora(backtest_args(r, day(0), day(3)), out);
  // Wait until the run holds the directory (its pid in the lock file).
  const std::string pid_text = std::to_string(pid) + " ";
  for (int i = 0; i < 500 && read_file(r / ".velmora.lock").rfind(pid_text, 0) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(pid, SIGKILL);
  Outcome killed = wait_child(pid, out);
  EXPECT_FALSE(killed.exited && killed.status == 1) << "the run was not refused: " << describe(killed);
  Outcome o = run_velmora(backtest_args(r, day(1), day(1)));
  EXPECT_TRUE(o.exited && o.status == 0) << describe(o);
}

// A paper restart in a directory that holds the run files of an earlier run
// keeps them, renamed with that run's start time (from the lock file, else
// their modification time), and writes its own beside them.
TEST_F(ResearchDir, ANewRunKeepsTheEarlierRunFilesUnderItsStartTime) {
  const fs::path r = tmp_->path / "kept";
  fs::create_directories(r);
  write_file(r / plan_file(true), flat_plan(data(), data().calendar.at(data().calendar.size() - 5)));
  std::vector<std::string> args = backtest_args(r, day(0), day(1));
  args[0] = "paper";
  Outcome o = run_velmora(args);
  ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
  const std::string start = lock_start(r);
  const std::map<std::string, std::string> first = {{"host.log", read_file(r / "host.log")},
                                                    {"trades.csv", read_file(r / "trades.csv")},
                                                    {"equity.csv", read_file(r / "equity.csv")}};
  ASSERT_GT(lines_of(first.at("trades.csv")).size(), 1u) << "the first session traded";

  auto kept = [&](const std::string& name, const std::string& tag) {
    auto dot = name.rfind('.');
    return r / (name.substr(0, dot) + "-" + tag + name.substr(dot));
  };
  // Twice: the second restart keeps the first restart's files, under the
  // next free name when both started within one second.
  for (int restart = 1; restart <= 2; ++restart) {
    const std::string earlier_start = lock_start(r);
    const auto earlier = snapshot(r);
    args = backtest_args(r, day(2), day(2));
    args[0] = "paper";
    o = run_velmora(args);
    ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
    const std::string log = read_file(r / "host.log");
    for (const char* name : {"host.log", "trades.csv", "equity.csv"}) {
      fs::path to = kept(name, earlier_start);
      for (int n = 2; earlier.count(to.filename().string()); ++n) to = kept(name, earlier_start + "-" + std::to_string(n));
      ASSERT_TRUE(fs::exists(to)) << restart << ": " << to;
      EXPECT_TRUE(read_file(to) == earlier.at(name)) << restart << ": " << name << " kept byte for byte";
      EXPECT_TRUE(contains(log, "HOST the earlier run's " + (r / name).string() + " is kept as " + to.string()))
          << log.substr(0, 600);
    }
  }
  EXPECT_EQ(read_file(kept("trades.csv", start)), first.at("trades.csv"));

  // Without a lock file that names the earlier start, the files' oldest
  // modification time stands for it.
  fs::remove(r / ".velmora.lock");
  fs::last_write_time(r / "host.log", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  const auto earlier = snapshot(r);
  o = run_velmora(args);
  ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
  std::vector<std::string> new_names;
  for (const auto& [name, text] : snapshot(r))
    if (!earlier.count(name)) new_names.push_back(name);
  ASSERT_EQ(new_names.size(), 4u) << "three kept files and the lock file";
  const std::string tag = new_names.at(1).substr(std::string("equity-").size(), 15);
  EXPECT_EQ(new_names, (std::vector<std::string>{".velmora.lock", "equity-" + tag + ".csv", "host-" + tag + ".log",
                                                 "trades-" + tag + ".csv"}));
  EXPECT_TRUE(read_file(r / ("host-" + tag + ".log")) == earlier.at("host.log")) << "kept byte for byte";
}

// Runs A and B write run files; C ends before it writes any (its module
// cannot be loaded), in a later second than B. D keeps B's files under B's
// start, not under C's: the lock file names the run that wrote them.
TEST_F(ResearchDir, ARunThatEndsBeforeWritingRunFilesLeavesTheEarlierOnesNamedAfterTheirRun) {
  const fs::path r = tmp_->path / "unwritten";
  fs::create_directories(r);
  write_file(r / plan_file(false), flat_plan(data(), data().calendar.at(data().calendar.size() - 5)));
  const std::vector<std::string> args = backtest_args(r, day(0), day(0));
  auto run_files = [&] {
    return std::map<std::string, std::string>{{"host.log", read_file(r / "host.log")},
                                              {"trades.csv", read_file(r / "trades.csv")},
                                              {"equity.csv", read_file(r / "equity.csv")}};
  };
  auto kept = [&](const std::string& name, const std::string& start) {
    auto dot = name.rfind('.');
    return r / (name.substr(0, dot) + "-" + start + name.substr(dot));
  };

  // Each run starts in a later second than the one before, so that no two
  // starts name the same files.
  auto now_stamp = [] {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    return std::string(buf, std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm));
  };
  auto after = [&](const std::string& start) {
    while (now_stamp() <= start) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };

  Outcome o = run_velmora(args);  // A
  ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
  const std::string a = lock_start(r);
  const auto a_files = run_files();
  after(a);
  o = run_velmora(args);  // B
  ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
  const std::string b = lock_start(r);
  const auto b_files = run_files();
  after(b);
  std::vector<std::string> c_args = args;
  for (const char* x : {"--module", "/nonexistent.so"}) c_args.emplace_back(x);
  o = run_velmora(c_args);  // C
  ASSERT_TRUE(o.exited && o.status == 1) << describe(o);
  ASSERT_TRUE(contains(o.output, "cannot open strategy module /nonexistent.so")) << o.output;
  const std::string c = lock_start(r);
  ASSERT_NE(c, b);
  EXPECT_EQ(read_file(r / ".velmora.lock").substr(read_file(r / ".velmora.lock").find('\n') + 1),
            "run files: " + b + "\n")
      << "C wrote no run file";
  EXPECT_EQ(run_files(), b_files) << "C touched no run file";

  o = run_velmora(args);  // D
  ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
  const std::string log = read_file(r / "host.log");
  for (const auto& [name, text] : b_files) {
    EXPECT_TRUE(read_file(kept(name, b)) == text) << name << " of B kept under B's start " << b;
    EXPECT_TRUE(read_file(kept(name, a)) == a_files.at(name)) << name << " of A kept under A's start " << a;
    EXPECT_FALSE(fs::exists(kept(name, c))) << name << " kept under C's start " << c;
    EXPECT_TRUE(contains(log, "HOST the earlier run's " + (r / name).string() + " is kept as " + kept(name, b).string()))
        << log.substr(0, 600);
  }
  const std::string d = lock_start(r);
  EXPECT_EQ(read_file(r / ".velmora.lock").substr(read_file(r / ".velmora.lock").find(' ') + 1),
            d + "\nrun files: " + d + "\n");
}

}  // namespace
}  // namespace velmora::e2e
