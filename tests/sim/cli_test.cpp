// The velmora command: the sample run with no options, bad options and bad
// data, the real strategy module with callbacks that fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <fstream>
#include <functional>

#include "sim_fixture.hpp"

namespace velmora::sim::testing {
namespace {

struct Result {
  int status;
  std::string out;
};

// Runs a shell command line; its status and what it wrote to stdout.
Result shell(const std::string& cmd) {
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// Runs velmora with `args` in `cwd`, stdout and stderr together.
Result sh(const fs::path& cwd, const std::string& args) {
  return shell("cd '" + cwd.string() + "' && '" + VELMORA_BIN + "' " + args + " 2>&1");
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
      {"backtest --data '" + bad.string() + "'", "market data directory " + bad.string() + " is not a directory", 1},
      {"backtest --data '" + f.data.string() + "'", "510300.SS.csv line 262: close is not a number: 'x'", 1},
      {"backtest --holdings /nonexistent/h.csv",
       "/nonexistent/h.csv: cannot open the holdings file: No such file or directory", 1},
      {"backtest --start 1990-01-01 --end 1990-02-01", "no trading days between 1990-01-01 and 1990-02-01", 1},
      // A research directory that is a link to nothing, or lies behind one.
      {"backtest --research dangling",
       "velmora: cannot create the research directory dangling: dangling is a symbolic link to nowhere, which does not "
       "exist\n",
       1},
      {"backtest --research dangling/sub",
       "velmora: cannot create the research directory dangling/sub: dangling is a symbolic link to nowhere, which does "
       "not exist\n",
       1},
  };
  fs::create_symlink("nowhere", cwd.path / "dangling");
  for (const auto& c : cases) {
    Result r = sh(cwd.path, c.args + " --no-progress");
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.args << ": expected '" << c.expected << "' in:\n" << r.out;
  }
  EXPECT_FALSE(fs::exists(cwd.path / "nowhere"));
}

// A research directory `name` under `cwd` with a backtest plan for the ETF
// of the fixture that makes no first buy: a run in it logs no error of the
// strategy's (a directory without a plan gets the built-in sample plan, which
// the day is not traded on).
std::string plan_dir(const fs::path& cwd, const std::string& name) {
  fs::create_directories(cwd / name);
  write_file(cwd / name / "test_velmora_config.txt",
             "\"" + std::string(kEtf) +
                 "\":{\"name\":\"ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\",\"basePrice\":3.5,"
                 "\"upPrice\":5,\"downPrice\":2,\"upGridRate\":0.01,\"downGridRate\":0.01,\"oneGridAmount\":1000,"
                 "\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":1,\"planPositionAmount\":0,\"sellOnlyOneAtLoss\":\"否\"},\n");
  return name;
}

// The number options take finite values in their ranges only; anything else
// is a bad option (exit 2) with a message that names the option and its range.
TEST(Command, NumberOptionsTakeOnlyFiniteValuesInTheirRanges) {
  TempDir cwd;
  Fixture f;
  const std::string run = "backtest --data '" + f.data.string() + "' --research r --start " + f.day(3) + " ";
  const std::string cash = "--cash: must be a number from 0.01 to 1e13, not ";
  const std::string ratio = "--commission-ratio: must be a number from 0 to below 1, not ";
  const std::string minimum = "--min-commission: must be a number from 0 to 1000000, not ";
  struct Case {
    std::string options, message;
  };
  const Case cases[] = {
      {"--cash nan", cash + "'nan'"},
      {"--cash inf", cash + "'inf'"},
      {"--cash -5", cash + "'-5'"},
      {"--cash 0", cash + "'0'"},
      // Below one cent: the cash would round to nothing.
      {"--cash 0.001", cash + "'0.001'"},
      {"--cash 0.009", cash + "'0.009'"},
      {"--cash 1e19", cash + "'1e19'"},
      {"--cash 10000000000000.01", cash + "'10000000000000.01'"},
      {"--cash 1e400", cash + "'1e400'"},
      {"--cash 0x10", cash + "'0x10'"},
      {"--cash 5e", cash + "'5e'"},
      {"--cash ''", cash + "''"},
      {"--commission-ratio nan", ratio + "'nan'"},
      {"--commission-ratio 1", ratio + "'1'"},
      {"--commission-ratio -0.0001", ratio + "'-0.0001'"},
      {"--min-commission 1000000.5", minimum + "'1000000.5'"},
      {"--min-commission -1", minimum + "'-1'"},
      {"--min-commission NaN", minimum + "'NaN'"},
  };
  for (const auto& c : cases) {
    Result r = sh(cwd.path, run + c.options + " --no-progress");
    EXPECT_EQ(r.status, 2) << c.options << ":\n" << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.message) << c.options;
  }
  // The ends of the ranges are values like any other: each a clean run in a
  // research directory of its own with a plan.
  struct Accepted {
    std::string options, initial_value;
  };
  const Accepted accepted[] = {
      {"--cash 1e13 --commission-ratio 0.9999 --min-commission 1000000", "10000000000000.0"},
      {"--cash 0.01", "0.01"},
      {"--cash +0.01 --commission-ratio 0 --min-commission 0", "0.01"},
  };
  int k = 0;
  for (const auto& a : accepted) {
    const std::string own = "backtest --data '" + f.data.string() + "' --research " +
                            plan_dir(cwd.path, "ok-" + std::to_string(++k)) +
                            " --start " + f.day(3) + " ";
    Result r = sh(cwd.path, own + a.options + " --no-progress");
    EXPECT_EQ(r.status, 0) << a.options << ":\n" << r.out;
    EXPECT_NE(r.out.find("  initial value: " + a.initial_value + "\n"), std::string::npos) << a.options << ":\n" << r.out;
    EXPECT_NE(r.out.find("callback failures: none"), std::string::npos) << a.options << ":\n" << r.out;
  }
}

// The exit status of a run that goes to its end: 0 when no callback failed
// and the strategy logged no error, 3 when one did or it did (the whole
// summary is printed all the same); refused orders alone leave it at 0. A run
// that stopped is 1 even when other callbacks failed before the stop.
TEST(Command, ARunWithFailedCallbacksExitsThreeAndAStoppedRunOne) {
  TempDir cwd;
  Fixture f;
  struct Case {
    const char* name;
    std::string script;
    int status;
    std::string expected;  // in the output; "{R}" stands for the research directory
    std::string options = "";
  };
  const Case cases[] = {
      {"no failure", "universe " + std::string(kEtf) + "\n", 0,
       "  callback failures: none\n  strategy errors: none\n  orders refused: none\n"},
      {"an error of the strategy's", "error " + f.day(3) + " 10:00:00 scripted-error\nerror " + f.day(3) +
           " 10:01:00 another\n", 3,
       "  callback failures: none\n  strategy errors: 2, first at " + f.day(3) + " 10:00:00: scripted-error\n"},
      {"an error's first report on stderr names the host log", "error " + f.day(3) + " 10:00:00 scripted-error\n", 3,
       "velmora: strategy error at " + f.day(3) + " 10:00:00: scripted-error (every error is in {R}/host.log)\n"},
      {"a host log given elsewhere is the one named", "error " + f.day(3) + " 10:00:00 scripted-error\n", 3,
       "velmora: strategy error at " + f.day(3) + " 10:00:00: scripted-error (every error is in {R}-elsewhere.log)\n",
       "--host-log '{R}-elsewhere.log'"},
      {"without a host log none is named", "error " + f.day(3) + " 10:00:00 scripted-error\n", 3,
       "velmora: strategy error at " + f.day(3) + " 10:00:00: scripted-error\n", "--no-host-log"},
      {"a failure's report without a host log", "fail handle_data " + f.day(3) + " 10:00:00\n", 3,
       "velmora: handle_data failed at " + f.day(3) + " 10:00:00: scripted failure of handle_data\n"
       "backtest run in {R}/\n",
       "--no-host-log"},
      {"a refused order alone", "order " + f.day(3) + " 10:00:00 " + kEtf + " 150 ask1\n", 0,
       "  strategy errors: none\n  orders refused: 1, first at " + f.day(3) + " 10:00:00: " + kEtf + " 150 at "},
      {"one failed handle_data", "fail handle_data " + f.day(3) + " 10:00:00\n", 3,
       "    handle_data: 1, first at " + f.day(3) + " 10:00:00: scripted failure of handle_data\n"},
      {"a failed after_trading_end, the last callback of the run",
       "fail after_trading_end " + f.day(3) + " 15:30:00\n", 3, "    after_trading_end: 1, first at "},
      {"a failure, then a stop", "fail before_trading_start " + f.day(3) + " 09:00:00\niofail handle_data " +
           f.day(3) + " 10:00:00\n", 1, "    before_trading_start: 1, first at "},
  };
  int k = 0;
  for (const auto& c : cases) {
    const fs::path research = cwd.path / ("r-" + std::to_string(++k));
    fs::create_directories(research);
    write_file(research / "script.txt", c.script);
    auto placed = [&](std::string text) {
      for (auto at = text.find("{R}"); at != std::string::npos; at = text.find("{R}"))
        text.replace(at, 3, research.string());
      return text;
    };
    const std::string expected = placed(c.expected);
    Result r = sh(cwd.path, "backtest --data '" + f.data.string() + "' --research '" + research.string() +
                                "' --start " + f.day(3) + " --module '" + VELMORA_TEST_MODULE + "' --no-progress " +
                                placed(c.options));
    EXPECT_EQ(r.status, c.status) << c.name << ":\n" << r.out;
    EXPECT_NE(r.out.find(expected), std::string::npos) << c.name << ": expected '" << expected << "' in:\n" << r.out;
    EXPECT_NE(r.out.find("  max drawdown:  "), std::string::npos) << c.name << ": the whole summary:\n" << r.out;
  }
}

// Terminal controls typed into every place a text reaches the terminal from:
// a field or header of a data file, a holdings row, a file name, an option
// value, a path in the summary and in the messages. Each reaches stdout and
// stderr escaped (and a path whole, however long), and no byte a terminal
// acts on is written raw.
TEST(Command, TextsFromFilesOptionsAndPathsReachTheTerminalEscaped) {
  TempDir cwd;
  Fixture f;
  // ESC and BEL (a colour and a bell), a stray CSI byte, CSI as a C1
  // control, a right-to-left override.
  const std::string raw = "\x1b[31m\x07\x9b\xc2\x9b\xe2\x80\xae";
  const std::string shown = "\\x1b[31m\\x07\\x9b\\u009b\\u202e";
  const std::string dir = cwd.path.string();
  int copies = 0;
  // A copy of the data with `append` added to `file`.
  auto data_with = [&](const std::string& file, const std::string& append, bool replace = false) {
    const fs::path d = cwd.path / ("data-" + std::to_string(++copies));
    fs::copy(f.data, d, fs::copy_options::recursive);
    write_file(d / file, (replace ? std::string() : read_file(d / file)) + append);
    return "--data '" + d.string() + "' --research r ";
  };
  auto research = [&](const fs::path& r, const std::string& script) {
    fs::create_directories(r);
    write_file(r / "script.txt", script);
    return "--data '" + f.data.string() + "' --research '" + r.string() + "' --start " + f.day(3) + " --module '" +
           VELMORA_TEST_MODULE + "' ";
  };
  write_file(cwd.path / "h.csv", "code,shares\n" + raw + ",100\n");
  // Deeper than the 300 characters a text is cut at.
  const fs::path deep = cwd.path / std::string(200, 'a') / (std::string(200, 'b') + raw);
  const std::string deep_shown = dir + "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + shown;
  // A strategy log the strategy cannot write stops the run, naming the log.
  const std::string stopping = std::string(200, 'c') + "/" + std::string(200, 'd') + raw;
  fs::create_symlink("/dev/full", cwd.path / plan_dir(cwd.path, stopping) / "test_velmora_log.log");
  const std::string stopping_log =
      dir + "/" + std::string(200, 'c') + "/" + std::string(200, 'd') + shown + "/test_velmora_log.log";
  // Data without a minute file of a code the universe names, in a directory
  // deeper than the cut.
  const fs::path deep_data = cwd.path / std::string(200, 'e') / (std::string(200, 'f') + raw);
  fs::create_directories(deep_data.parent_path());
  fs::copy(f.data, deep_data, fs::copy_options::recursive);
  fs::remove(deep_data / "minute" / (std::string(kStock) + ".csv"));
  const fs::path no_minutes = cwd.path / "no-minutes";
  fs::create_directories(no_minutes);
  write_file(no_minutes / "script.txt", "universe " + std::string(kEtf) + " " + kStock + "\n");
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::vector<std::string> expected;  // escaped, in the output
  };
  const Case cases[] = {
      {"a securities.csv type", "backtest " + data_with("securities.csv", "600000.SS,X," + raw + ",2020-01-01\n"), 1,
       {"type must be STOCK, ETF or LOF, not '" + shown + "'"}},
      {"a daily date", "backtest " + data_with("daily/510300.SS.csv", raw + ",1,1,1,1,1\n"), 1,
       {"date is not a date YYYY-MM-DD: '" + shown + "'"}},
      {"a minute field", "backtest " + data_with("minute/510300.SS.csv", "2099-01-01 09:31," + raw + ",1,1,1,1\n"), 1,
       {"open is not a number: '" + shown + "'"}},
      {"the exrights.csv header",
       "backtest " + data_with("exrights.csv", raw + "code,date,exer_forward_a,exer_forward_b\n", true), 1,
       {"found '" + shown + "code,date,exer_forward_a,exer_forward_b'"}},
      {"the name of a data file", "backtest " + data_with("daily/" + raw + ".csv", "date,open,high,low,close,volume\n"),
       1, {"daily/" + shown + ".csv: code " + shown + " is not listed in securities.csv"}},
      {"a holdings code", "backtest --holdings h.csv", 1, {"code " + shown + " is not listed in securities.csv"}},
      {"--data", "backtest --data '/nonexistent/" + raw + "'", 1,
       {"market data directory /nonexistent/" + shown + " does not exist"}},
      {"--host-log", "backtest --research 'r" + raw + "' --host-log 'r" + raw + "/trades.csv'", 2,
       {"'r" + shown + "/trades.csv' is the research directory's own trades.csv"}},
      {"--module", "backtest --research r --module '/nonexistent/" + raw + ".so'", 1, {"/nonexistent/" + shown + ".so"}},
      {"--start", "backtest --start '" + raw + "'", 2, {"'" + shown + "' is not a date YYYY-MM-DD"}},
      {"a number option", "backtest --cash '" + raw + "'", 2,
       {"--cash: must be a number from 0.01 to 1e13, not '" + shown + "'"}},
      {"an unknown option", "backtest '--x" + raw + "'", 2, {"--x" + shown}},
      {"a gen-data code", "gen-data --out g --codes '" + raw + "' --start 2023-01-02", 1,
       {"gen-data: bad code '" + shown + "'"}},
      {"the gen-data --start", "gen-data --out g --codes 512880.SS --start '" + raw + "'", 2,
       {"--start '" + shown + "' is not a date YYYY-MM-DD"}},
      {"the gen-data --out in what it wrote",
       "gen-data --out 'g" + raw + "' --codes 512880.SS --start 2023-01-02 --days 5 --minute-days 1", 0,
       {"(1 with minute bars) to g" + shown + "\n"}},
      {"the research directory in the summary", "backtest " + research(cwd.path / ("r" + raw), ""), 0,
       {"backtest run in " + dir + "/r" + shown + "/\n"}},
      {"a long research directory, whole in every place",
       "backtest " + research(deep, "error " + f.day(3) + " 10:00:00 scripted-error\nfail handle_data " + f.day(3) +
                                        " 10:01:00\n"),
       3,
       {"(every error is in " + deep_shown + "/host.log)\n", "(every failure is in " + deep_shown + "/host.log)\n",
        "backtest run in " + deep_shown + "/\n", "callback failures (details in " + deep_shown + "/host.log):\n"}},
      {"a data directory in the message of a missing minute file, whole",
       "backtest --data '" + deep_data.string() + "' --research '" + no_minutes.string() + "' --start " + f.day(3) +
           " --module '" + VELMORA_TEST_MODULE + "'",
       0,
       {"velmora: universe: " + std::string(kStock) + " has no minute bars (" + dir + "/" + std::string(200, 'e') + "/" +
        std::string(200, 'f') + shown + "/minute/" + kStock + ".csv is missing): no bars, no price\n"}},
      {"a stopped run's message, whole",
       "backtest --data '" + f.data.string() + "' --research '" + stopping + "' --start " + f.day(3), 1,
       {"velmora: run stopped at ", "  stopped:       at ", stopping_log}},
  };
  for (const auto& c : cases) {
    const bool gen = c.args.rfind("gen-data", 0) == 0;
    const Result r = sh(cwd.path, c.args + (gen ? "" : " --no-progress"));
    EXPECT_EQ(r.status, c.status) << c.name << ":\n" << r.out;
    for (const auto& e : c.expected)
      EXPECT_NE(r.out.find(e), std::string::npos) << c.name << ": expected '" << e << "' in:\n" << r.out;
    for (unsigned char ch : r.out)
      if (ch != '\n' && (ch < 0x20 || ch > 0x7E)) {
        ADD_FAILURE() << c.name << ": a byte " << static_cast<int>(ch) << " shown raw in:\n" << r.out;
        break;
      }
  }
}

// A data or holdings file without line ends (NUL bytes after a crash, one
// huge line) or with CR alone is refused at its first line with a message of
// one short line, and the command's memory does not grow with the line.
TEST(Command, AFileWithoutLineEndsIsRefusedWithAShortMessageAndLittleMemory) {
  TempDir cwd;
  Fixture f;
  struct Case {
    const char* name;
    std::string file;  // relative to the data directory, or "holdings.csv"
    std::function<void(const fs::path&)> make;
    std::string reason;
  };
  const std::string too_long = "the line is longer than 4096 bytes, more than a line of this file can be";
  // Written a piece at a time: the test itself stays small, since a command
  // it starts counts the test's memory until the command is loaded.
  const auto filled = [](char c, std::size_t size) {
    return [=](const fs::path& p) {
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      const std::string piece(1 << 20, c);
      for (std::size_t left = size; left > 0; left -= std::min(left, piece.size()))
        out.write(piece.data(), static_cast<std::streamsize>(std::min(left, piece.size())));
    };
  };
  const Case cases[] = {
      {"a minute file of 65 MiB of NUL bytes", "minute/510300.SS.csv", filled('\0', std::size_t{65} << 20), too_long},
      {"a minute file of one line of 65 MiB", "minute/510300.SS.csv", filled('1', std::size_t{65} << 20), too_long},
      {"a securities.csv of one line of 60 MB", "securities.csv", filled('x', 60000000), too_long},
      {"a holdings file of one line of 60 MB", "holdings.csv", filled('x', 60000000), too_long},
      {"a minute file with CR alone",
       "minute/510300.SS.csv",
       [](const fs::path& p) {
         std::string text = read_file(p);
         std::replace(text.begin(), text.end(), '\n', '\r');
         write_file(p, text);
       },
       "a line end of CR alone (lines end in LF or CRLF)"},
  };
  int k = 0;
  for (const auto& c : cases) {
    const fs::path d = cwd.path / ("data-" + std::to_string(++k));
    fs::copy(f.data, d, fs::copy_options::recursive);
    const bool holdings = c.file == "holdings.csv";
    const fs::path p = holdings ? cwd.path / c.file : d / c.file;
    c.make(p);
    const Result r = sh(cwd.path, "backtest --data '" + d.string() + "' --research r --no-progress" +
                                      (holdings ? " --holdings '" + p.string() + "'" : ""));
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "velmora: " + p.string() + " line 1: " + c.reason + "\n") << c.name;
  }
  // The largest of the commands run (and the shells that ran them). The
  // address sanitizer's shadow memory and its quarantine of freed memory,
  // counted for the test and so for the commands it starts, leave no figure
  // to compare in that build.
#ifndef __SANITIZE_ADDRESS__
  struct rusage usage {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "kilobytes at the peak";
#endif
}

// Runs velmora with stdout and stderr on a terminal (a pseudo-terminal):
// the exit status (-1 when it did not exit) and what the terminal showed.
Result on_terminal(const std::vector<std::string>& args) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return {-1, "forkpty failed"};
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VELMORA_BIN));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(master);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// On a terminal the run draws a progress line on stderr, after each day. A
// message written while it shows starts on a line of its own, and the
// progress goes on below it; so does the message of an error that ends the
// run (here an ex-rights event on the second day that would take the
// holding beyond 1e15 shares).
TEST(Command, AMessageOnATerminalStartsOnALineOfItsOwnBesideTheProgressLine) {
  TempDir cwd;
  Fixture f;
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> messages;
    bool progress_goes_on;
  };
  write_file(cwd.path / "h.csv", std::string("code,shares\n") + kEtf + ",900000000000000\n");
  const Case cases[] = {
      {"messages of the run",
       "error " + f.day(3) + " 10:00:00 scripted-error\nfail handle_data " + f.day(3) + " 10:01:00\n",
       {"--start", f.day(2)}, 3, {"velmora: strategy error at ", "velmora: handle_data failed at "}, true},
      {"an error that ends the run", "", {"--start", f.day(1), "--holdings", (cwd.path / "h.csv").string()}, 1,
       {"velmora: ex-rights " + std::string(kEtf) + " on " + f.day(2)}, false},
  };
  int k = 0;
  for (const auto& c : cases) {
    const fs::path research = cwd.path / ("r-" + std::to_string(++k));
    fs::create_directories(research);
    write_file(research / "script.txt", c.script);
    std::vector<std::string> args = {"backtest", "--data", f.data.string(), "--research", research.string(),
                                     "--module", VELMORA_TEST_MODULE};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = on_terminal(args);
    EXPECT_EQ(r.status, c.status) << c.name << ":\n" << r.out;
    const auto drawn = r.out.find("\rbacktest day 1/");
    ASSERT_NE(drawn, std::string::npos) << c.name << ": no progress line:\n" << r.out;
    for (const std::string& message : c.messages) {
      const auto at = r.out.find(message);
      ASSERT_NE(at, std::string::npos) << c.name << ": no '" << message << "' in:\n" << r.out;
      EXPECT_GT(at, drawn) << c.name << ": " << message << "after the first progress line";
      EXPECT_EQ(r.out[at - 1], '\n') << c.name << ": " << message << "starts on a line of its own:\n" << r.out;
    }
    EXPECT_EQ(r.out.find("\rbacktest day 2/") != std::string::npos, c.progress_goes_on) << c.name << ":\n" << r.out;
  }
}

// A new research directory with the bundled data: the strategy writes its
// sample plan there, whose codes the bundled data lacks, so the pre-open
// fails on every day but the first. The run completes, and its status says
// that it failed.
TEST(Command, TheSamplePlanWrittenIntoANewResearchDirectoryFailsTheRunWithStatusThree) {
  TempDir cwd;
  Result r = sh(cwd.path, "backtest --research fresh --no-progress");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("  callback failures (details in " + (cwd.path / "fresh" / "host.log").string() +
                       "):\n    before_trading_start: "),
            std::string::npos)
      << r.out;
  // The sample plan's report, then the missing codes on every bar.
  EXPECT_NE(r.out.find("  strategy errors: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", first at 2025-12-01 09:00:00: 样例配置文件已生成，请修改"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  trades:        0 (0 buys, 0 sells)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  max drawdown:  0.0%\n"), std::string::npos) << r.out;
}

// Output that cannot be written ends the command with exit 1 and the reason.
TEST(Command, ASummaryOrDataThatCannotBeWrittenIsAnError) {
  TempDir cwd;
  Fixture f;
  auto to_full = [&](const std::string& args) {
    // stdout to /dev/full, stderr to the pipe.
    return shell("cd '" + cwd.path.string() + "' && '" + VELMORA_BIN + "' " + args + " 2>&1 >/dev/full");
  };
  const std::string full = "cannot write to standard output: No space left on device\n";
  Result r = to_full("backtest --data '" + f.data.string() + "' --research " + plan_dir(cwd.path, "r") + " --start " +
                     f.day(3) + " --no-progress");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out, "velmora: " + full);
  r = to_full("gen-data --out d --codes 512880.SS --start 2023-01-02 --days 5 --minute-days 1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out, "velmora: " + full);

  // A write that fails part-way (a file-size limit, as a full disk), at the
  // first file larger than the limit.
  const fs::path limited = cwd.path / "limited";
  // A file-size limit of 8 blocks of 512 bytes, SIGXFSZ ignored.
  r = shell("cd '" + cwd.path.string() + "' && trap '' XFSZ && ulimit -f 8 && '" + VELMORA_BIN +
            "' gen-data --out '" + limited.string() +
            "' --codes 512880.SS --start 2023-01-02 --days 300 --minute-days 1 2>&1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out, "velmora: gen-data: cannot write " + (limited / "daily" / "512880.SS.csv").string() +
                       ": File too large\n");
}

// Every file gen-data writes, with something else at its name: a symbolic
// link (to a file elsewhere, to /dev/full), a FIFO, a directory. Each is
// refused with what it is, at once, and nothing behind a link is written.
TEST(Command, GenDataWritesNoFileThroughALinkAndNoFifoOrDirectory) {
  TempDir cwd;
  const fs::path outside = cwd.path / "outside.csv";
  struct Kind {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Kind kinds[] = {
      {"a symbolic link", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
      {"a symbolic link", [](const fs::path& p) { fs::create_symlink("/dev/full", p); }},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
  };
  int n = 0;
  for (const auto& kind : kinds) {
    for (const char* file : {"securities.csv", "daily/512880.SS.csv", "minute/512880.SS.csv", "exrights.csv"}) {
      SCOPED_TRACE(std::string(file) + ": " + kind.name);
      write_file(outside, "precious\n");
      const fs::path out = cwd.path / ("out-" + std::to_string(++n));
      fs::create_directories(out / "daily");
      fs::create_directories(out / "minute");
      kind.make(out / file);
      Result r = sh(cwd.path, "gen-data --out '" + out.string() +
                                  "' --codes 512880.SS --start 2023-01-02 --days 5 --minute-days 1");
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_EQ(r.out, "velmora: gen-data: cannot write " + (out / file).string() + ": it is " + kind.name +
                           ", not a regular file\n");
      EXPECT_EQ(read_file(outside), "precious\n");
    }
  }
}

// Every file under a directory, by its path below it, with its content.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out[fs::relative(e.path(), dir).string()] = read_file(e.path());
  return out;
}

// A standard output or error that the shell opened on a file of the research
// directory (`> r/trades.csv`) would have the summary or the messages
// written into it, over the lock or what the run writes there: the run is
// refused as a bad option before it touches the directory, saying which
// file it is. The message itself goes to standard error, wherever that is.
// A file of the directory's that is none of its own is no such file.
TEST(Command, AStandardOutputOrErrorThatIsAFileOfTheResearchDirectoryIsABadOption) {
  TempDir cwd;
  Fixture f;
  const std::string args =
      "backtest --data '" + f.data.string() + "' --research " + plan_dir(cwd.path, "r") + " --start " + f.day(3) +
      " --no-progress";
  const std::string run = "'" + std::string(VELMORA_BIN) + "' " + args;
  // Two runs: the directory's files, and the earlier run's kept ones.
  ASSERT_EQ(sh(cwd.path, args).status, 0);
  ASSERT_EQ(sh(cwd.path, args).status, 0);
  std::string kept;
  for (auto& e : fs::directory_iterator(cwd.path / "r"))
    if (e.path().filename().string().starts_with("trades-")) kept = e.path().filename().string();
  ASSERT_FALSE(kept.empty());
  struct Case {
    const char* stream;  // "standard output" or "standard error"
    std::string file;    // in r
  };
  const Case cases[] = {
      {"standard output", ".velmora.lock"},       {"standard output", "trades.csv"},
      {"standard output", "equity.csv"},          {"standard output", "host.log"},
      {"standard output", "test_velmora_config.txt"}, {"standard error", "host.log"},
      {"standard error", "test_velmora_param.tmp"},    {"standard error", kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stream) + " to " + c.file);
    const bool out = std::string(c.stream) == "standard output";
    const fs::path target = cwd.path / "r" / c.file;
    // The shell empties the file before the run starts; the rest of the
    // directory is compared. The file is put back for the next case.
    const std::string content = read_file(target);
    write_file(target, "");
    const auto before = tree(cwd.path / "r");
    const Result r = shell("cd '" + cwd.path.string() + "' && " + run + (out ? " >'" : " 2>'") + target.string() +
                           "' " + (out ? "2>err.txt" : ">err.txt") + "; echo $?");
    const std::string message = "velmora: " + std::string(c.stream) + " is the research directory's " + c.file +
                                ": standard output and error may be a terminal, a pipe or a file outside it\n";
    EXPECT_EQ(r.out, "2\n");
    auto now = tree(cwd.path / "r");
    EXPECT_EQ(now.at(c.file), out ? "" : message);
    now[c.file] = "";
    EXPECT_EQ(now, before) << "the run wrote into the directory";
    if (out) {
      EXPECT_EQ(read_file(cwd.path / "err.txt"), message);
    }
    write_file(target, content);
  }
  // Another file in the directory is the user's: the run goes on.
  const Result r = shell("cd '" + cwd.path.string() + "' && " + run + " >r/notes.txt; echo $?");
  EXPECT_EQ(r.out, "0\n");
  EXPECT_NE(read_file(cwd.path / "r" / "notes.txt").find("backtest run in "), std::string::npos);
}

// A snapshot of generated data made with hard links (`cp -al v1 v2`) keeps
// its content when gen-data writes into the copy: each file is written under
// a temporary name and renamed over the old one, never into the inode both
// names share; no temporary file is left, also after a write that fails
// part-way.
TEST(Command, GenDataIntoAHardLinkedSnapshotLeavesTheOriginalAsItWas) {
  TempDir cwd;
  const std::string gen = " --codes 512880.SS,000001.SZ --start 2023-01-02 --days 30 --minute-days 2";
  ASSERT_EQ(sh(cwd.path, "gen-data --out v1" + gen).status, 0);
  const auto v1 = tree(cwd.path / "v1");
  ASSERT_EQ(v1.size(), 6u);
  fs::copy(cwd.path / "v1", cwd.path / "v2", fs::copy_options::recursive | fs::copy_options::create_hard_links);
  ASSERT_EQ(fs::hard_link_count(cwd.path / "v2" / "securities.csv"), 2u);
  Result r = sh(cwd.path, "gen-data --out v2 --seed 7" + gen);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(tree(cwd.path / "v1"), v1) << "the snapshot's files were written into";
  const auto v2 = tree(cwd.path / "v2");
  EXPECT_EQ(v2.size(), 6u) << "a temporary file is left";
  EXPECT_NE(v2.at("daily/512880.SS.csv"), v1.at("daily/512880.SS.csv"));

  // A file-size limit below the daily file: the run fails there, and the
  // files it had not renamed yet keep their last whole text.
  r = shell("cd '" + cwd.path.string() + "' && trap '' XFSZ && ulimit -f 8 && '" + VELMORA_BIN +
            "' gen-data --out v2 --seed 8 --codes 512880.SS --start 2023-01-02 --days 300 --minute-days 1 2>&1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(tree(cwd.path / "v2"), v2);
  EXPECT_EQ(tree(cwd.path / "v1"), v1);
}

// A pipe on standard output whose reader is gone (`velmora backtest | true`):
// the run's files are complete, and the lost summary is an error with exit
// 1, not a death by signal.
TEST(Command, ASummaryIntoAClosedPipeIsAnErrorAfterTheRunFilesAreComplete) {
  TempDir cwd;
  Fixture f;
  const std::string research = plan_dir(cwd.path, "r");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const fs::path err = cwd.path / "err.txt";
  const std::string data = f.data.string();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (e < 0 || ::chdir(cwd.path.c_str()) != 0) ::_exit(99);
    ::dup2(fds[1], 1);
    ::dup2(e, 2);
    ::execl(VELMORA_BIN, VELMORA_BIN, "backtest", "--data", data.c_str(), "--research", research.c_str(), "--start",
            f.day(3).c_str(), "--no-progress", static_cast<char*>(nullptr));
    ::_exit(98);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(err), "velmora: cannot write to standard output: Broken pipe\n");
  EXPECT_GE(lines_of(read_file(cwd.path / "r" / "equity.csv")).size(), 2u) << "the run files are written";
}

// A run started with standard input, output or error closed: no file of the
// run takes the closed number (the lock would otherwise become standard
// output and get the summary, or standard error and get the first strategy
// error). A summary that cannot reach a closed standard output is an output
// failure, exit status 1, said on standard error; with standard error closed
// the status alone says how the run went.
TEST(Command, AClosedStandardDescriptorNeverBecomesAFileOfTheRun) {
  TempDir cwd;
  Fixture f;
  struct Case {
    const char* name;
    std::vector<int> closed;
    int status;
    std::string stderr_text;  // what reaches stderr, when open
  };
  const std::string closed_stdout = "velmora: cannot write to standard output: Bad file descriptor\n";
  // "{R}" stands for the research directory.
  const std::string error_line =
      "velmora: strategy error at " + f.day(3) + " 10:00:00: scripted-error (every error is in {R}/host.log)\n";
  const Case cases[] = {
      {"stdin closed", {0}, 3, error_line},
      {"stdout closed", {1}, 1, error_line + closed_stdout},
      {"stderr closed", {2}, 3, ""},
      {"stdin and stdout closed", {0, 1}, 1, error_line + closed_stdout},
      {"stdout and stderr closed", {1, 2}, 1, ""},
  };
  const std::regex lock_lines(R"(\d+ (\d{8}-\d{6})\nhost.log: \1\ntrades.csv: \1\nequity.csv: \1\n)");
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path research = cwd.path / ("closed-" + std::to_string(++k));
    fs::create_directories(research);
    write_file(research / "script.txt", "error " + f.day(3) + " 10:00:00 scripted-error\n");
    const fs::path out_file = cwd.path / ("closed-" + std::to_string(k) + ".out");
    const fs::path err_file = cwd.path / ("closed-" + std::to_string(k) + ".err");
    const std::string data = f.data.string(), dir = research.string(), start = f.day(3);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // stdout and stderr to files of their own, then the closed ones closed.
      const int o = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0) ::_exit(99);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::close(o);
      ::close(e);
      for (int fd : c.closed) ::close(fd);
      ::execl(VELMORA_BIN, VELMORA_BIN, "backtest", "--data", data.c_str(), "--research", dir.c_str(), "--start",
              start.c_str(), "--module", VELMORA_TEST_MODULE, "--no-progress", static_cast<char*>(nullptr));
      ::_exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::string out = read_file(out_file);
    if (std::find(c.closed.begin(), c.closed.end(), 1) == c.closed.end()) {
      EXPECT_NE(out.find("  strategy errors: 1, first at "), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    std::string stderr_text = c.stderr_text;
    if (const auto at = stderr_text.find("{R}"); at != std::string::npos) stderr_text.replace(at, 3, research.string());
    EXPECT_EQ(read_file(err_file), stderr_text);
    const std::string lock = read_file(research / ".velmora.lock");
    EXPECT_TRUE(std::regex_match(lock, lock_lines)) << "the lock file holds more than its lines:\n" << lock;
    EXPECT_GE(lines_of(read_file(research / "equity.csv")).size(), 2u) << "the run files are written";
  }

  // gen-data's line that says what it wrote, too.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  const fs::path err = cwd.path / "gen.err";
  const std::string out_dir = (cwd.path / "gen").string();
  if (pid == 0) {
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (e < 0) ::_exit(99);
    ::dup2(e, 2);
    ::close(e);
    ::close(1);
    ::execl(VELMORA_BIN, VELMORA_BIN, "gen-data", "--out", out_dir.c_str(), "--codes", "512880.SS", "--start",
            "2023-01-02", "--days", "5", "--minute-days", "1", static_cast<char*>(nullptr));
    ::_exit(98);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(err), closed_stdout);
}

// The progress line goes to a terminal; a terminal that goes away during the
// run ends it with exit 1, like any other output that is lost.
TEST(Command, AProgressLineThatCannotBeWrittenEndsTheRun) {
  TempDir cwd;
  Fixture f;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave_name = ::ptsname(master);
  // The terminal's buffer is filled first and never read: the first progress
  // line of the run waits until the terminal goes away.
  int filler = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  const std::string block(64, 'x');
  for (bool wrote = true; wrote;) {  // until the terminal takes nothing more, also after a pause
    wrote = false;
    while (::write(filler, block.data(), block.size()) > 0) wrote = true;
    ::usleep(20000);
  }
  const fs::path equity = cwd.path / plan_dir(cwd.path, "r") / "equity.csv";
  const std::string data = f.data.string();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Not made the controlling terminal (O_NOCTTY): its hang-up sends no signal.
    int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    int null = ::open("/dev/null", O_WRONLY);
    if (slave < 0 || null < 0 || ::chdir(cwd.path.c_str()) != 0) ::_exit(99);
    ::close(master);
    ::close(filler);
    ::dup2(null, 1);
    ::dup2(slave, 2);
    ::execl(VELMORA_BIN, VELMORA_BIN, "backtest", "--data", data.c_str(), "--research", "r",
            static_cast<char*>(nullptr));
    ::_exit(98);
  }
  // The first day's row of equity.csv comes right before its progress line.
  for (int k = 0; k < 6000 && lines_of(read_file(equity)).size() < 2; ++k) ::usleep(10000);
  EXPECT_EQ(lines_of(read_file(equity)).size(), 2u) << "the run should wait at its first progress line";
  ::close(master);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(filler);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(Command, GenDataWritesTheDocumentedLayout) {
  TempDir cwd;
  Result r = sh(cwd.path, "gen-data --out d --codes 512880.SS,600036.SS --start 2023-01-02 --days 210 --minute-days 2 --seed 9");
  ASSERT_EQ(r.status, 0) << r.out;
  MarketData md = MarketData::load((cwd.path / "d").string());
  EXPECT_EQ(md.calendar().size(), 210u);
  EXPECT_EQ(sh(cwd.path, "gen-data --out d --codes 12345 --start 2023-01-02").status, 1);
  // A code given twice would give data its own loader refuses.
  r = sh(cwd.path, "gen-data --out d2 --codes 512880.SS,600036.SS,512880.SS --start 2023-01-02");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out, "velmora: gen-data: code 512880.SS is listed twice in --codes\n");
  EXPECT_FALSE(fs::exists(cwd.path / "d2"));
}

}  // namespace
}  // namespace velmora::sim::testing
