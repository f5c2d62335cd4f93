// The research directory across runs: one run at a time holds it (a second
// run exits at once and touches nothing; a killed run never blocks the next),
// and a new run keeps the run files of the earlier one instead of truncating
// them.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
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

// "YYYYMMDD-HHMMSS" of a time, local time.
std::string local_stamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  return std::string(buf, std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm));
}

// The stamp of a file's modification time.
std::string mtime_stamp(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("test: cannot stat " + p.string());
  return local_stamp(st.st_mtime);
}

// The stamp of now.
std::string now_stamp() { return local_stamp(std::time(nullptr)); }

// Waits until now is a later second than `stamp`.
void after(const std::string& stamp) {
  while (now_stamp() <= stamp) std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
  EXPECT_TRUE(std::regex_match(mine, std::regex(R"(\d+ (\d{8}-\d{6})\nhost.log: \1\ntrades.csv: \1\nequity.csv: \1\n)")))
      << mine;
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
// each file's modification time), and writes its own beside them.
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

  // Without a lock file that names the earlier start, each file's own
  // modification time stands for it.
  fs::remove(r / ".velmora.lock");
  fs::last_write_time(r / "host.log", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  const std::string host_tag = mtime_stamp(r / "host.log"), trades_tag = mtime_stamp(r / "trades.csv"),
                    equity_tag = mtime_stamp(r / "equity.csv");
  ASSERT_NE(host_tag, trades_tag);
  const auto earlier = snapshot(r);
  o = run_velmora(args);
  ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
  std::vector<std::string> new_names;
  for (const auto& [name, text] : snapshot(r))
    if (!earlier.count(name)) new_names.push_back(name);
  // "-N" follows the stamp where an earlier restart in the same second took
  // the name.
  ASSERT_EQ(new_names.size(), 4u) << "three kept files and the lock file";
  EXPECT_EQ(new_names[0], ".velmora.lock");
  EXPECT_TRUE(std::regex_match(new_names[1], std::regex("equity-" + equity_tag + "(-\\d+)?\\.csv"))) << new_names[1];
  EXPECT_EQ(new_names[2], "host-" + host_tag + ".log");
  EXPECT_TRUE(std::regex_match(new_names[3], std::regex("trades-" + trades_tag + "(-\\d+)?\\.csv"))) << new_names[3];
  EXPECT_TRUE(read_file(r / ("host-" + host_tag + ".log")) == earlier.at("host.log")) << "kept byte for byte";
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

  // Each run starts in a later second than the one before (after), so that
  // no two starts name the same files.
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
            "host.log: " + b + "\ntrades.csv: " + b + "\nequity.csv: " + b + "\n")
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
            d + "\nhost.log: " + d + "\ntrades.csv: " + d + "\nequity.csv: " + d + "\n");
}

// A kept file is named after the run that wrote it, never after a run that
// did not: B runs without a host log, so C keeps A's host.log under A's
// start; a host log given elsewhere is not the directory's, so a run with it
// again keeps it under its own modification time, not under the start of
// the normal run in between.
TEST_F(ResearchDir, EachKeptFileIsNamedAfterTheRunThatWroteIt) {
  const fs::path r = tmp_->path / "named";
  fs::create_directories(r);
  write_file(r / plan_file(false), flat_plan(data(), data().calendar.at(data().calendar.size() - 5)));
  const std::vector<std::string> args = backtest_args(r, day(0), day(0));
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = args;
    a.insert(a.end(), extra.begin(), extra.end());
    Outcome o = run_velmora(a);
    EXPECT_TRUE(o.exited && o.status == 0) << describe(o);
    const std::string start = lock_start(r);
    after(start);
    return start;
  };
  const std::string a = with({});
  const std::string a_host_log = read_file(r / "host.log");
  const std::string b = with({"--no-host-log"});
  const std::string b_trades = read_file(r / "trades.csv");
  with({});  // C
  EXPECT_TRUE(read_file(r / ("host-" + a + ".log")) == a_host_log) << "A's host.log under A's start";
  EXPECT_FALSE(fs::exists(r / ("host-" + b + ".log"))) << "B wrote no host.log";
  EXPECT_TRUE(read_file(r / ("trades-" + b + ".csv")) == b_trades) << "B's trades.csv under B's start";

  const fs::path x = tmp_->path / "named-elsewhere.log";
  with({"--host-log", x.string()});
  const std::string x_text = read_file(x), x_stamp = mtime_stamp(x);
  const std::string normal = with({});
  ASSERT_NE(normal, x_stamp);
  with({"--host-log", x.string()});
  EXPECT_FALSE(fs::exists(tmp_->path / ("named-elsewhere-" + normal + ".log"))) << "named after a run that did not write it";
  EXPECT_TRUE(read_file(tmp_->path / ("named-elsewhere-" + x_stamp + ".log")) == x_text)
      << "kept under its own modification time " << x_stamp;
}

// A run file that is not a regular file would block the run for good (a
// FIFO) or write elsewhere (a link); one with a second hard link (to a file
// outside, empty or not) shares its content with that file. The run is
// refused before it begins, naming it, and the directory's files and the
// file outside are as they were. The lock file still names the earlier runs
// as the writers of the run files.
TEST_F(ResearchDir, ARunFileThatIsNoRegularFileOfItsOwnIsRefusedBeforeTheRunBegins) {
  const fs::path r = prepared("special");
  const fs::path outside = tmp_->path / "special-outside";
  const std::string hard_links = "it has 2 hard links: writing it would change another file too";
  struct Case {
    const char* file;
    const char* kind;
    std::function<void(const fs::path&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"trades.csv", "a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "it is a FIFO, not a regular file"},
      {"equity.csv", "a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "it is a FIFO, not a regular file"},
      {"host.log", "a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "it is a FIFO, not a regular file"},
      {"trades.csv", "a directory", [](const fs::path& p) { fs::create_directory(p); },
       "it is a directory, not a regular file"},
      {"host.log", "a symbolic link", [&](const fs::path& p) { fs::create_symlink(outside, p); },
       "it is a symbolic link, not a regular file"},
      {"trades.csv", "an empty hard link",
       [&](const fs::path& p) {
         write_file(outside, "");
         fs::create_hard_link(outside, p);
       },
       hard_links},
      {"equity.csv", "a hard link", [&](const fs::path& p) { fs::create_hard_link(outside, p); }, hard_links},
      {"host.log", "a hard link", [&](const fs::path& p) { fs::create_hard_link(outside, p); }, hard_links},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.kind);
    write_file(outside, "precious\n");
    const fs::path p = r / c.file;
    const std::string kept = read_file(p);
    fs::remove(p);
    c.make(p);
    const std::string outside_before = read_file(outside);
    auto before = snapshot(r);
    const std::string lock_before = read_file(r / ".velmora.lock");
    before.erase(".velmora.lock");
    Outcome o = run_velmora(backtest_args(r, day(1), day(1)));
    EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
    EXPECT_TRUE(contains(o.output, "velmora: cannot write the run file " + p.string() + ": " + c.reason)) << o.output;
    auto now = snapshot(r);
    const std::string lock_now = read_file(r / ".velmora.lock");
    now.erase(".velmora.lock");
    EXPECT_EQ(now, before) << "the directory changed";
    EXPECT_EQ(lock_now.substr(lock_now.find('\n')), lock_before.substr(lock_before.find('\n')));
    EXPECT_EQ(read_file(outside), outside_before);
    fs::remove(p);
    write_file(p, kept);
  }
}

// The directory's host.log given by path, in any spelling, is the
// directory's run file like the default one: a FIFO there is refused before
// the run begins (not waited on), and a regular one is kept under the start
// of the run that wrote it, which the lock file names for it.
TEST_F(ResearchDir, AHostLogGivenAsTheDirectorysOwnInAnySpellingIsCheckedAndKeptLikeTheDefault) {
  const fs::path r = prepared("spelled");
  fs::create_directory(r / "sub");
  const fs::path link = tmp_->path / "spelled-link";
  fs::create_directory_symlink(r, link);
  const std::string spellings[] = {(r / "." / "host.log").string(), r.string() + "//host.log",
                                   (link / "host.log").string(), (r / "sub" / ".." / "host.log").string()};
  for (const std::string& spelled : spellings) {
    SCOPED_TRACE(spelled);
    std::vector<std::string> args = backtest_args(r, day(1), day(1));
    args.insert(args.end(), {"--host-log", spelled});
    const std::string kept = read_file(r / "host.log");
    fs::remove(r / "host.log");
    ASSERT_EQ(::mkfifo((r / "host.log").c_str(), 0644), 0);
    const auto before = snapshot(r);
    Outcome o = run_within(args, tmp_->path / "spelled-output.txt", 60);
    EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
    EXPECT_TRUE(contains(o.output, "velmora: cannot write the run file " + spelled + ": it is a FIFO, not a regular file"))
        << o.output;
    auto now = snapshot(r);
    now.erase(".velmora.lock");
    auto was = before;
    was.erase(".velmora.lock");
    EXPECT_EQ(now, was) << "the directory changed";
    fs::remove(r / "host.log");
    write_file(r / "host.log", kept);

    // The run that wrote host.log, as the lock file names it (the refused
    // run took the lock, but wrote no run file).
    const std::string lock = read_file(r / ".velmora.lock");
    const std::string earlier = lock.substr(lock.find("\nhost.log: ") + 11, 15);
    after(lock_start(r));
    o = run_velmora(args);
    EXPECT_TRUE(o.exited && o.status == 0) << describe(o);
    EXPECT_TRUE(read_file(r / ("host-" + earlier + ".log")) == kept) << "kept under the start of the run that wrote it";
    const std::string mine = read_file(r / ".velmora.lock");
    EXPECT_TRUE(contains(mine, "\nhost.log: " + lock_start(r) + "\n")) << "the lock file names this run's: " << mine;
  }
}

// A host log given by path that names any other file of the research
// directory (the plans, the fills, the lock, a kept file, a copy) is a bad
// option: exit status 2 with the option and the file named, before the run
// takes the directory, so that nothing there changes, and a directory that
// does not exist is not made. Every file that runs of both modes leave in
// the directory is such a file, but host.log.
TEST_F(ResearchDir, AHostLogNamingAnotherFileOfTheDirectoryIsABadOptionAndNothingIsWritten) {
  const fs::path r = prepared("own-files");
  // Both modes' files, a kept run, and a .bad- copy of each parameter file.
  write_file(r / plan_file(true), flat_plan(data(), data().calendar.at(data().calendar.size() - 5)));
  write_file(r / system_file(false), "not JSON }");
  write_file(r / "velmora_public_param.tmp", "not JSON }");
  Outcome o = run_velmora(backtest_args(r, day(1), day(1)));
  ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
  std::vector<std::string> paper = backtest_args(r, day(1), day(1));
  paper[0] = "paper";
  o = run_velmora(paper);
  ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
  const auto before = snapshot(r);
  for (const char* expected : {"test_velmora_param.tmp.bad-", "velmora_public_param.tmp.bad-", "host-", "trades-",
                               "equity-", "velmora_log.log", "test_velmora_log.log", ".velmora.lock"}) {
    bool found = false;
    for (const auto& [name, text] : before) found = found || name.starts_with(expected);
    ASSERT_TRUE(found) << "the runs left no " << expected;
  }

  for (const auto& [name, text] : before) {
    if (name == "host.log") continue;
    for (const std::string& spelled : {(r / name).string(), (r / "." / name).string()}) {
      std::vector<std::string> args = backtest_args(r, day(1), day(1));
      args.insert(args.end(), {"--host-log", spelled});
      Outcome refused = run_velmora(args);
      EXPECT_TRUE(refused.exited && refused.status == 2) << spelled << ": " << describe(refused);
      EXPECT_EQ(refused.output, "velmora: --host-log: '" + spelled + "' is the research directory's own " + name +
                                    ": the host log may be its host.log or a file outside it\n");
      EXPECT_EQ(snapshot(r), before) << spelled << ": the directory changed";
    }
  }

  const fs::path fresh = tmp_->path / "own-files-new";
  std::vector<std::string> args = backtest_args(fresh, day(1), day(1));
  args.insert(args.end(), {"--host-log", (fresh / "trades.csv").string()});
  o = run_velmora(args);
  EXPECT_TRUE(o.exited && o.status == 2) << describe(o);
  EXPECT_FALSE(fs::exists(fresh)) << "the research directory was made";
}

// A host log given by a path that reaches a file of the research directory
// by another name: a link to its trades.csv before any run made one, a link
// relative to its own directory to the name the next run keeps the earlier
// fills under, a second hard link of its plan file. Each would have the host
// log written into that file: a bad option, and nothing is written (the
// links still lead nowhere).
TEST_F(ResearchDir, AHostLogThatReachesAnotherFileOfTheDirectoryByAnotherNameIsABadOption) {
  const fs::path r = tmp_->path / "reached";
  fs::create_directories(r);
  write_file(r / plan_file(false), flat_plan(data(), data().calendar.at(data().calendar.size() - 5)));
  struct Case {
    const char* link;
    std::function<void(const fs::path&)> make;
    std::string named;
  };
  const Case cases[] = {
      {"reached-to-trades", [&](const fs::path& l) { fs::create_symlink(r / "trades.csv", l); }, "trades.csv"},
      {"reached-to-kept", [](const fs::path& l) { fs::create_symlink("reached/trades-20240305-093102.csv", l); },
       "trades-20240305-093102.csv"},
      {"reached-hard-plan", [&](const fs::path& l) { fs::create_hard_link(r / plan_file(false), l); }, plan_file(false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const fs::path l = tmp_->path / c.link;
    c.make(l);
    const auto before = snapshot(r);
    std::vector<std::string> args = backtest_args(r, day(1), day(1));
    args.insert(args.end(), {"--host-log", l.string()});
    Outcome o = run_velmora(args);
    EXPECT_TRUE(o.exited && o.status == 2) << describe(o);
    EXPECT_EQ(o.output, "velmora: --host-log: '" + l.string() + "' is the research directory's own " + c.named +
                            ": the host log may be its host.log or a file outside it\n");
    EXPECT_EQ(snapshot(r), before) << "the directory changed";
  }
}

// A lock file that is a hard link to a file elsewhere would be written over.
TEST_F(ResearchDir, AHardLinkedLockFileIsRefusedAndTheFileItLinksToKept) {
  const fs::path r = prepared("linked");
  const fs::path outside = tmp_->path / "linked-outside";
  write_file(outside, "precious\n");
  fs::remove(r / ".velmora.lock");
  fs::create_hard_link(outside, r / ".velmora.lock");
  const auto before = snapshot(r);
  Outcome o = run_velmora(backtest_args(r, day(1), day(1)));
  EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
  EXPECT_TRUE(contains(o.output, "velmora: cannot lock the research directory " + r.string() + ": cannot open " +
                                     (r / ".velmora.lock").string() +
                                     ": it has 2 hard links: writing it would change another file too"))
      << o.output;
  EXPECT_EQ(read_file(outside), "precious\n");
  EXPECT_EQ(snapshot(r), before);
}

}  // namespace
}  // namespace velmora::e2e
