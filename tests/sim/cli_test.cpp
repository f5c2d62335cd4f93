// The velmora command: the sample run with no options, bad options and bad
// data, the real strategy module with callbacks that fail.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "sim_fixture.hpp"

namespace velmora::sim::testing {
namespace {

struct Result {
  int status;
  std::string out;
};

// Runs a shell command in `cwd`, stdout and stderr together.
Result sh(const fs::path& cwd, const std::string& args) {
  std::string cmd = "cd '" + cwd.string() + "' && '" + VELMORA_BIN + "' " + args + " 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(Command, WithNoOptionsRunsTheSamplePlanInAFreshDirectoryAndKeepsTheBundledFiles) {
  TempDir cwd;
  const fs::path ex(VELMORA_EXAMPLES);
  const std::string plan = read_file(ex / "plan" / "test_velmora_config.txt");
  const std::string daily = read_file(ex / "data" / "daily" / "512880.SS.csv");
  for (const char* mode : {"backtest", "paper"}) {
    Result r = sh(cwd.path, std::string(mode) + " --no-progress");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(std::string(mode) + " run in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("period:"), std::string::npos);
    EXPECT_NE(r.out.find("max drawdown:"), std::string::npos);
  }
  std::vector<fs::path> runs;
  for (auto& e : fs::directory_iterator(cwd.path / "run")) runs.push_back(e.path());
  ASSERT_EQ(runs.size(), 2u);
  for (auto& dir : runs) {
    bool live = dir.filename().string().rfind("paper-", 0) == 0;
    EXPECT_EQ(read_file(dir / (live ? "velmora_config.txt" : "test_velmora_config.txt")).empty(), false) << dir;
    for (const char* f : {"host.log", "trades.csv", "equity.csv"}) EXPECT_TRUE(fs::exists(dir / f)) << dir << " " << f;
  }
  EXPECT_EQ(read_file(ex / "plan" / "test_velmora_config.txt"), plan);
  EXPECT_EQ(read_file(ex / "data" / "daily" / "512880.SS.csv"), daily);
  // A second run gets a directory of its own.
  EXPECT_EQ(sh(cwd.path, "backtest --no-progress").status, 0);
  std::size_t n = 0;
  for (auto& e : fs::directory_iterator(cwd.path / "run")) n += e.is_directory();
  EXPECT_EQ(n, 3u);
}

TEST(Command, BadOptionsAndBadDataExitNonZeroWithAClearMessage) {
  TempDir cwd;
  Fixture f;
  fs::path bad = f.data / "daily" / "510300.SS.csv";
  std::string text = read_file(bad);
  write_file(bad, text + "2099-01-01,1,1,1,x,1\n");
  struct Case {
    std::string args, expected;
    int status;  // 2 bad options, 1 bad data
  };
  const Case cases[] = {
      {"backtest --start 2024-13-01", "--start", 2},
      {"backtest --start 2025-02-01 --end 2025-01-01", "is after --end", 2},
      {"backtest --cash -5", "--cash", 2},
      {"backtest --bogus", "--bogus", 2},
      {"frobnicate", "subcommand", 2},
      {"backtest --data /nonexistent/data", "/nonexistent/data does not exist", 1},
      {"backtest --data '" + f.data.string() + "'", "510300.SS.csv line 262: close is not a number: 'x'", 1},
      {"backtest --holdings /nonexistent/h.csv", "/nonexistent/h.csv: cannot open the holdings file", 1},
      {"backtest --start 1990-01-01 --end 1990-02-01", "no trading days between 1990-01-01 and 1990-02-01", 1},
  };
  for (const auto& c : cases) {
    Result r = sh(cwd.path, c.args + " --no-progress");
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.args << ": expected '" << c.expected << "' in:\n" << r.out;
  }
}

TEST(Command, GenDataWritesTheDocumentedLayout) {
  TempDir cwd;
  Result r = sh(cwd.path, "gen-data --out d --codes 512880.SS,600036.SS --start 2023-01-02 --days 210 --minute-days 2 --seed 9");
  ASSERT_EQ(r.status, 0) << r.out;
  MarketData md = MarketData::load((cwd.path / "d").string());
  EXPECT_EQ(md.calendar().size(), 210u);
  EXPECT_EQ(sh(cwd.path, "gen-data --out d --codes 12345 --start 2023-01-02").status, 1);
}

}  // namespace
}  // namespace velmora::sim::testing
