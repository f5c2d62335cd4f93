// Faults around a running strategy: a research directory that cannot be
// written, writes that fail part-way under a file-size limit, a strategy log
// that is no regular file of its own, a record file replaced by garbage
// between two days, a missing data file. Each gives a clear message, and no
// record file is ever left half written or empty.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "e2e/day_fixture.hpp"

namespace velmora::e2e {
namespace {

using Faults = DayFixture;

// Both record files hold a whole state for the planned codes (less those the
// run's host log reports complete), and the loader takes them as they are.
void expect_whole_records(const fs::path& research, const std::vector<std::string>& codes, const std::string& label) {
  const auto done = completed_codes(read_file(research / "host.log"), codes);
  EXPECT_EQ(record_fault(research, false, codes, done), "") << label;
}

bool cannot_drop_root(const Outcome& o) { return o.exited && o.status == 125; }

TEST_F(Faults, AReadOnlyResearchDirectoryFailsClearlyAndChangesNoRecordFile) {
  const fs::path r = prepared("read-only");
  const RecordTexts before = record_texts(r);
  ChildOptions as_user;
  as_user.drop_root = true;

  // Nothing in it can be written: the run stops before anything starts, at
  // the lock of the directory.
  fs::permissions(r, fs::perms(0555), fs::perm_options::replace);
  Outcome o = run_velmora(backtest_args(r, day(1), day(2)), as_user);
  if (cannot_drop_root(o)) GTEST_SKIP() << "running as root and cannot switch to the user nobody";
  EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
  EXPECT_TRUE(contains(o.output, "velmora: cannot lock the research directory " + r.string() + ": cannot open " +
                                     (r / ".velmora.lock").string() + ": Permission denied"))
      << o.output;
  EXPECT_EQ(record_texts(r), before);

  // The files in it can be written, the directory cannot: the earlier run's
  // files cannot be renamed to be kept, so the run does not start rather
  // than truncate them.
  for (const char* f : {".velmora.lock", "host.log", "trades.csv", "equity.csv", "test_velmora_log.log"}) {
    if (!fs::exists(r / f)) write_file(r / f, "");
    fs::permissions(r / f, fs::perms(0666), fs::perm_options::replace);
  }
  const std::string earlier_log = read_file(r / "host.log");
  ASSERT_FALSE(earlier_log.empty());
  o = run_velmora(backtest_args(r, day(1), day(2)), as_user);
  EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
  EXPECT_TRUE(contains(o.output, "velmora: cannot keep the earlier run's " + (r / "host.log").string() + " as " +
                                     (r / "host-").string()))
      << o.output;
  EXPECT_TRUE(contains(o.output, ": Permission denied")) << o.output;
  EXPECT_EQ(read_file(r / "host.log"), earlier_log);

  // Empty run files hold nothing to keep: the host runs, the first save of
  // the strategy fails with its reason and stops the run, and the record
  // files keep their text.
  for (const char* f : {"host.log", "trades.csv", "equity.csv"}) write_file(r / f, "");
  o = run_velmora(backtest_args(r, day(1), day(2)), as_user);
  EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
  EXPECT_TRUE(contains(o.output, "velmora: run stopped at " + day(1) + " ")) << o.output;
  EXPECT_TRUE(contains(o.output, ": the strategy could not write its own files: cannot save " +
                                     (r / plan_file(false)).string() +
                                     ": creating the temporary file: Permission denied"))
      << o.output;
  EXPECT_EQ(record_texts(r), before);
  EXPECT_EQ(temporary_files(r), std::vector<std::string>{});
}

TEST_F(Faults, AWriteOverAFileSizeLimitFailsPartWayAndLeavesTheRecordFilesWhole) {
  const fs::path r = prepared("file-size");
  const RecordTexts before = record_texts(r);
  ASSERT_GT(before.plan.size(), 500u);

  // A limit below the size of the plan file: the temporary file gets its first
  // bytes, then the write fails (EFBIG); the save reports it, and the record
  // files keep their whole old text.
  ChildOptions limit;
  limit.file_size_limit = 400;
  limit.ignore_sigxfsz = true;
  // A day without bars, so that only the saves write (no fills, no trade lines).
  std::vector<std::string> args = backtest_args(r, quiet_day(), quiet_day());
  args.push_back("--no-host-log");
  Outcome o = run_velmora(args, limit);
  EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
  EXPECT_TRUE(contains(o.output, "velmora: run stopped at " + quiet_day() +
                                     " 15:30:00 in after_trading_end: the strategy could not write its own files: "
                                     "cannot save " + (r / plan_file(false)).string() + ": writing: File too large"))
      << o.output;
  EXPECT_EQ(record_texts(r), before);
  EXPECT_EQ(temporary_files(r), std::vector<std::string>{});

  // The same limit with the default action of SIGXFSZ: the process dies at
  // the write, like a crash. The record files are still whole, and the next
  // run goes on from them and removes the temporary file left behind.
  limit.ignore_sigxfsz = false;
  o = run_velmora(args, limit);
  EXPECT_TRUE(!o.exited && o.signal == SIGXFSZ) << describe(o);
  EXPECT_EQ(record_texts(r), before);
  o = run_velmora(backtest_args(r, quiet_day(), quiet_day()));
  EXPECT_TRUE(o.exited && o.status == 0) << describe(o);
  EXPECT_EQ(temporary_files(r), std::vector<std::string>{});
  expect_whole_records(r, data().codes, "after the run that followed the kill");

  // The host's own run files: a host log that cannot be written out ends the
  // run with its error instead of a summary of a run whose log is lost.
  limit.file_size_limit = 20000;
  limit.ignore_sigxfsz = true;
  o = run_velmora(backtest_args(r, day(1), day(3)), limit);
  EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
  EXPECT_TRUE(contains(o.output, "cannot write the host log " + (r / "host.log").string() + ": File too large"))
      << o.output;
  EXPECT_FALSE(contains(o.output, "period:")) << o.output;
  expect_whole_records(r, data().codes, "after the host log failed");
}

// The fills of trades.csv are written inside order(), in the strategy's
// callback: a row that cannot be written must still end the run with the
// error. The scripted test module places the orders.
TEST_F(Faults, AFillRowThatCannotBeWrittenEndsTheRunWithItsError) {
  const fs::path r = tmp_->path / "fill-rows";
  fs::create_directories(r);
  std::string script;
  for (int m = 0; m < 20; ++m)
    script += "order " + day(1) + " 10:" + (m < 10 ? "0" : "") + std::to_string(m) + ":00 " + kEtf + " 100 ask1\n";
  write_file(r / "script.txt", script);
  ChildOptions limit;
  limit.file_size_limit = 400;
  limit.ignore_sigxfsz = true;
  std::vector<std::string> args = backtest_args(r, day(1), day(1));
  for (const char* a : {"--module", VELMORA_TEST_MODULE, "--no-host-log"}) args.emplace_back(a);
  Outcome o = run_velmora(args, limit);
  EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
  EXPECT_TRUE(contains(o.output, "cannot write " + (r / "trades.csv").string() + ": File too large")) << o.output;
  EXPECT_FALSE(contains(o.output, "period:")) << o.output;
  // Without the limit the same run books all 20 fills.
  o = run_velmora(args);
  EXPECT_TRUE(o.exited && o.status == 0) << describe(o);
  std::string why;
  auto trades = read_trades(r / "trades.csv", why);
  ASSERT_TRUE(trades) << why;
  EXPECT_EQ(trades->size(), 20u);
}

// The host-log lines from the first one containing `part` to the end.
std::vector<std::string> lines_from(const std::string& log, const std::string& part) {
  std::vector<std::string> all = lines_of(log), out;
  for (const auto& l : all)
    if (!out.empty() || contains(l, part)) out.push_back(l);
  return out;
}

// "O000001 buy 4000 512880.SS at 1.556" for a row of trades.csv.
std::string fill_text(const FillRow& f) {
  return f.order_id + " " + f.side + " " + std::to_string(f.shares) + " " + f.code + " at " + f.price;
}

// A paper run whose strategy log cannot be written (it stands a few bytes
// below a file-size limit, so that its next line is cut off part-way, as on
// a full disk): the first booking fails, and the run stops right after that
// callback, naming the fills it was booking. Going on would trade on records
// that no longer match the account.
TEST_F(Faults, APaperRunWhoseStrategyLogCannotBeWrittenStopsAtItsFirstBookingAndNamesTheFills) {
  const fs::path r = tmp_->path / "paper-log-full";
  fs::create_directories(r);
  write_file(r / plan_file(true), flat_plan(data(), data().calendar.at(data().calendar.size() - 5)));
  // Far above what the run's other files reach; the log is sparse.
  ChildOptions limit;
  limit.file_size_limit = std::uint64_t{64} << 20;
  limit.ignore_sigxfsz = true;
  write_file(r / strategy_log_file(true), "");
  fs::resize_file(r / strategy_log_file(true), limit.file_size_limit - 10);
  std::vector<std::string> args = backtest_args(r, day(1), day(2));
  args[0] = "paper";
  Outcome o = run_velmora(args, limit);
  EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
  EXPECT_EQ(fs::file_size(r / strategy_log_file(true)), limit.file_size_limit) << "the line was written part-way";
  const std::string error = "OSError: cannot write " + (r / strategy_log_file(true)).string() + ": File too large";
  EXPECT_TRUE(contains(o.output, " in on_trade_response: the strategy could not write its own files: " + error))
      << o.output;
  EXPECT_TRUE(contains(o.output, "  stopped:       at " + day(1) + " ")) << o.output;

  std::string why;
  auto trades = read_trades(r / "trades.csv", why);
  ASSERT_TRUE(trades) << why;
  ASSERT_FALSE(trades->empty()) << "the first orders fill on the first day";
  // Every fill is one of the stopped booking's, named on stderr and in the
  // host log, and the record files still say nothing was bought.
  const std::string log = read_file(r / "host.log");
  for (const auto& f : *trades) {
    EXPECT_TRUE(contains(o.output, "velmora: fill " + fill_text(f) +
                                       " was being booked when the run stopped: the record files may not hold it; "
                                       "check planPositionAmount of " + f.code + " by hand"))
        << o.output;
    EXPECT_TRUE(contains(log, "HOST fill " + fill_text(f) + " was being booked when the run stopped")) << log;
  }
  Loaded loaded = load_records(r, true);
  for (const auto& code : data().codes) EXPECT_EQ(loaded.plans[code]["planPositionAmount"], "0") << code;
  // Nothing after the stop: the failure and the stop's own lines end the log.
  std::vector<std::string> tail = lines_from(log, "ERROR on_trade_response failed: " + error);
  ASSERT_FALSE(tail.empty()) << log;
  EXPECT_EQ(tail.size(), 2 + trades->size()) << log;
  EXPECT_TRUE(contains(tail.at(1), "HOST run stopped in on_trade_response: ")) << tail.at(1);
  // The stopped day is not closed: equity.csv holds its header only.
  EXPECT_EQ(read_file(r / "equity.csv"), "date,cash,market_value,total\n");
}

// A strategy log that is no regular file of its own (a FIFO someone watches
// it through, a link, a second hard link) is never written: the first write
// of the log is refused at once, and the run stops as for any file the
// strategy cannot write, naming the file and what it is. A backtest stops at
// its start line; a paper run at its first event, the first booking, whose
// fills it names. Nothing waits, and nothing behind a link is written or
// created.
TEST_F(Faults, AStrategyLogThatIsNoRegularFileOfItsOwnStopsTheRunWithoutWaiting) {
  const fs::path outside = tmp_->path / "log-outside", nowhere = tmp_->path / "log-nowhere";
  struct Case {
    bool live;
    const char* kind;
    std::function<void(const fs::path&)> make;
    std::string reason;
    const char* callback;  // where the run stops
  };
  const auto fifo = [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); };
  const Case cases[] = {
      {false, "a FIFO", fifo, "it is a FIFO, not a regular file", "initialize"},
      {true, "a FIFO", fifo, "it is a FIFO, not a regular file", "on_trade_response"},
      {false, "a link to a file elsewhere", [&](const fs::path& p) { fs::create_symlink(outside, p); },
       "it is a symbolic link, not a regular file", "initialize"},
      {true, "a dangling link", [&](const fs::path& p) { fs::create_symlink(nowhere, p); },
       "it is a symbolic link, not a regular file", "on_trade_response"},
      {true, "a second hard link of a file elsewhere", [&](const fs::path& p) { fs::create_hard_link(outside, p); },
       "it has 2 hard links: writing it would change another file too", "on_trade_response"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.live ? "paper, " : "backtest, ") + c.kind);
    const fs::path r = tmp_->path / ("log-refused-" + std::to_string(++k));
    fs::create_directories(r);
    write_file(r / plan_file(c.live), flat_plan(data(), data().calendar.at(data().calendar.size() - 5)));
    write_file(outside, "precious\n");
    const fs::path log_path = r / strategy_log_file(c.live);
    c.make(log_path);
    std::vector<std::string> args = backtest_args(r, day(1), day(2));
    if (c.live) args[0] = "paper";
    Outcome o = run_within(args, tmp_->path / "log-refused-output.txt", 60);
    EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
    EXPECT_TRUE(contains(o.output, std::string(" in ") + c.callback +
                                       ": the strategy could not write its own files: OSError: cannot open " +
                                       log_path.string() + ": " + c.reason))
        << o.output;
    if (c.live) {
      EXPECT_TRUE(contains(o.output, "was being booked when the run stopped")) << o.output;
    }
    EXPECT_EQ(read_file(outside), "precious\n");
    EXPECT_FALSE(fs::exists(nowhere));
  }
}

// A backtest whose save fails inside the immediate booking of a first buy
// (a file-size limit below the record files' size): the run stops after that
// handle_data and names the fill; the record files keep their whole text.
TEST_F(Faults, ABacktestWhoseBookingCannotBeSavedStopsAndNamesTheFill) {
  const fs::path r = tmp_->path / "booking-save";
  fs::create_directories(r);
  write_file(r / plan_file(false), flat_plan(data(), data().calendar.at(data().calendar.size() - 5)));
  // A day without bars: both record files saved, nothing bought yet.
  Outcome o = run_velmora(backtest_args(r, quiet_day(), quiet_day()));
  ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
  const RecordTexts before = record_texts(r);
  ASSERT_GT(before.plan.size(), 500u);

  ChildOptions limit;
  limit.file_size_limit = 400;
  limit.ignore_sigxfsz = true;
  std::vector<std::string> args = backtest_args(r, day(1), day(2));
  for (const char* a : {"--host-log", "/dev/stdout"}) args.emplace_back(a);  // a pipe: not limited
  o = run_velmora(args, limit);
  EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
  const std::string error = "cannot save " + (r / plan_file(false)).string() + ": writing: File too large";
  EXPECT_TRUE(contains(o.output, " in handle_data: the strategy could not write its own files: " + error)) << o.output;
  std::string why;
  auto trades = read_trades(r / "trades.csv", why);
  ASSERT_TRUE(trades) << why;
  ASSERT_EQ(trades->size(), 1u) << "the first code's first buy, then nothing";
  EXPECT_EQ(trades->at(0).code, kEtf);
  EXPECT_TRUE(contains(o.output, "HOST fill " + fill_text(trades->at(0)) + " was being booked when the run stopped"))
      << o.output;
  EXPECT_TRUE(contains(o.output, "    " + fill_text(trades->at(0)) + "\n")) << "the summary lists it: " << o.output;
  // Nothing was decided after the failed callback.
  std::vector<std::string> tail = lines_from(o.output, "ERROR handle_data failed: " + error);
  for (const auto& l : tail) EXPECT_FALSE(contains(l, " INFO ")) << l;
  EXPECT_EQ(record_texts(r), before);
  EXPECT_EQ(temporary_files(r), std::vector<std::string>{});
}

TEST_F(Faults, ASystemFileReplacedByGarbageBetweenTwoDaysIsKeptAsACopyAndReset) {
  const fs::path base = prepared("garbage-base");
  const RecordTexts saved = record_texts(base);
  const std::string first_line = saved.system.substr(0, saved.system.find('\n') + 1);
  struct Case {
    const char* name;
    std::string garbage;
    bool copied;  // kept as a copy and reset to the defaults
  };
  const Case cases[] = {
      {"text with a closing brace that is no JSON", "garbage}", true},
      {"binary bytes", std::string("\x00\x01\xfe\xff}\x80\n", 7), true},
      {"a byte-order mark before the saved text", "\xEF\xBB\xBF" + saved.system, true},
      {"garbage without any closing brace", "garbage", true},
      {"the saved text cut before its first closing brace", saved.system.substr(0, 60), true},
      // A text cut in a line reads as its whole lines: codes without a stored
      // record get the default one, the others keep theirs; there is nothing
      // to copy. An empty or blank file holds no records.
      {"the saved text cut in the middle of its second line", first_line + saved.system.substr(first_line.size(), 40),
       false},
      {"an empty file", "", false},
      {"a blank file", " \n\n", false},
  };
  int k = 0;
  for (const auto& c : cases) {
    const fs::path r = base.parent_path() / ("garbage-" + std::to_string(++k));
    fs::remove_all(r);
    fs::copy(base, r, fs::copy_options::recursive);
    const fs::path sys = r / system_file(false);
    write_file(sys, c.garbage);
    // A day without minute bars: a load and the save after the close, no trade.
    Outcome o = run_velmora(backtest_args(r, quiet_day(), quiet_day()));
    EXPECT_TRUE(o.exited && o.status == 0) << c.name << ": " << describe(o);
    const std::string log = read_file(r / "host.log");
    std::vector<fs::path> copies;
    for (auto& e : fs::directory_iterator(r))
      if (e.path().filename().string().rfind(sys.filename().string() + ".bad-", 0) == 0) copies.push_back(e.path());
    if (c.copied) {
      ASSERT_EQ(copies.size(), 1u) << c.name;
      EXPECT_EQ(read_file(copies[0]), c.garbage) << c.name << ": the copy holds the bad file byte for byte";
      EXPECT_TRUE(contains(log, "系统参数文件已备份到：" + copies[0].string())) << c.name;
      EXPECT_TRUE(contains(log, "系统参数文件读取不到或错误，给初始值")) << c.name;
    } else {
      EXPECT_EQ(copies.size(), 0u) << c.name;
    }
    // The run went on and its saves left whole files; the plans are untouched.
    EXPECT_EQ(read_file(r / plan_file(false)), saved.plan) << c.name;
    expect_whole_records(r, data().codes, c.name);
    if (!c.copied && c.garbage.find('}') != std::string::npos) {
      EXPECT_EQ(read_file(sys).substr(0, first_line.size()), first_line) << c.name << ": the whole line is kept";
    }
    EXPECT_EQ(callback_failures(log), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(Faults, AUserPlanFileReplacedByGarbageStopsTradingAndIsNeverOverwritten) {
  const fs::path base = prepared("plan-garbage-base");
  const RecordTexts saved = record_texts(base);
  const std::string plan_path = (base / plan_file(false)).string();
  struct Case {
    std::string garbage, message;
  };
  const Case cases[] = {
      {std::string("\x00\x01\xfe\xff}\x80 not a plan at all\n", 25),
       "错误：用户参数文件无法读取，请检查文件 " + plan_path + "：the file is not valid UTF-8"},
      {saved.plan.substr(0, saved.plan.size() / 2), "错误：用户参数错误，请检查文件 " + plan_path},
      {"\xEF\xBB\xBF" + saved.plan, "错误：用户参数错误，请检查文件 " + plan_path},
  };
  for (const auto& [garbage, message] : cases) {
    RecordTexts before{garbage, saved.system};
    write_file(base / plan_file(false), garbage);
    write_file(base / system_file(false), saved.system);
    Outcome o = run_velmora(backtest_args(base, day(1), day(2)));
    // A run whose plans never loaded is a failed run, and says why.
    EXPECT_TRUE(o.exited && o.status == 3) << describe(o);
    EXPECT_TRUE(contains(o.output, ", first at " + day(1) + " 09:00:00:  " + message)) << describe(o);
    const std::string log = read_file(base / "host.log");
    EXPECT_TRUE(contains(log, "ERROR  " + message)) << repr_bytes(garbage) << ": expected " << message;
    EXPECT_TRUE(contains(log, "参数错误，请检查参数文件！")) << "every bar reports the bad plans";
    EXPECT_EQ(record_texts(base), before) << "neither file changes: " << repr_bytes(garbage);
    EXPECT_EQ(read_file(base / "trades.csv"), "time,code,side,shares,price,fee,order_id\n");
  }
}

// A record path that is a FIFO or a device is a read failure at once: the
// user plan file's is reported and the day not traded; the system file's
// cannot be kept as a copy before its reset, so the run stops. Nothing waits.
TEST_F(Faults, ARecordPathThatIsAFifoOrADeviceNeverHangsTheRun) {
  const fs::path base = prepared("fifo-base");
  const RecordTexts saved = record_texts(base);
  {
    const fs::path plan = base / plan_file(false);
    fs::remove(plan);
    ASSERT_EQ(::mkfifo(plan.c_str(), 0644), 0);
    Outcome o = run_within(backtest_args(base, day(1), day(1)), tmp_->path / "fifo-output.txt", 60);
    EXPECT_TRUE(o.exited && o.status == 3) << describe(o);
    const std::string log = read_file(base / "host.log");
    EXPECT_TRUE(contains(log, "错误：用户参数文件无法读取，请检查文件 " + plan.string() + "：it is a FIFO, not a regular file"));
    EXPECT_TRUE(contains(log, "参数错误，请检查参数文件！")) << "every bar reports the bad plans";
    EXPECT_TRUE(fs::is_fifo(plan)) << "left as it was";
    fs::remove(plan);
    write_file(plan, saved.plan);
  }
  {
    const fs::path system = base / system_file(false);
    fs::remove(system);
    fs::create_symlink("/dev/zero", system);
    Outcome o = run_within(backtest_args(base, day(1), day(1)), tmp_->path / "zero-output.txt", 60);
    EXPECT_TRUE(o.exited && o.status == 1) << describe(o);
    EXPECT_TRUE(contains(o.output, " in before_trading_start: the strategy could not write its own files: "
                                   "OSError: cannot keep a copy of " + system.string() +
                                   ": it is a character device, not a regular file"))
        << o.output;
    EXPECT_EQ(read_file(base / plan_file(false)), saved.plan);
    EXPECT_TRUE(fs::is_symlink(system));
  }
}

TEST_F(Faults, AMissingDataFileForOneCodeIsNamed) {
  const fs::path base = prepared("missing-base");
  const RecordTexts saved = record_texts(base);
  struct Case {
    const char* name;
    std::vector<std::string> remove;
    int status;  // 3 a run with failed callbacks or strategy errors, 1 refused data
    std::string message;  // with DATA for the broken data directory
  };
  const Case cases[] = {
      // The code has no price: the strategy reports it on every bar.
      {"the minute file", {"minute/000001.SZ.csv"}, 3,
       "universe: 000001.SZ has no minute bars (DATA/minute/000001.SZ.csv is missing): no bars, no price"},
      {"the daily file", {"daily/000001.SZ.csv"}, 1,
       "DATA/minute/000001.SZ.csv line 2: 000001.SZ has minute bars but no daily bars: DATA/daily/000001.SZ.csv is "
       "missing or empty"},
      // The code's plan cannot be traded: before_trading_start fails each day
      // and the completed run says so in its status.
      {"both files", {"daily/000001.SZ.csv", "minute/000001.SZ.csv"}, 3,
       "before_trading_start failed at DAY1 09:00:00: set_universe: no market data for 000001.SZ (no daily bars)"},
      {"securities.csv", {"securities.csv"}, 1, "DATA/securities.csv"},
  };
  for (const auto& c : cases) {
    const fs::path d = data_copy("data-missing");
    for (const auto& f : c.remove) fs::remove(d / f);
    write_file(base / plan_file(false), saved.plan);
    write_file(base / system_file(false), saved.system);
    Outcome o = run_velmora(backtest_args(base, day(1), day(2), d));
    std::string message = c.message;
    for (auto at = message.find("DATA"); at != std::string::npos; at = message.find("DATA"))
      message.replace(at, 4, d.string());
    if (auto at = message.find("DAY1"); at != std::string::npos) message.replace(at, 4, day(1));
    EXPECT_TRUE(o.exited && o.status == c.status) << c.name << ": " << describe(o);
    EXPECT_TRUE(contains(o.output, message)) << c.name << ": expected '" << message << "' in:\n" << o.output;
    if (c.status == 1) {
      EXPECT_EQ(record_texts(base), saved) << c.name << ": a refused data set changes no file";
    } else {
      expect_whole_records(base, data().codes, c.name);
    }
  }
}

}  // namespace
}  // namespace velmora::e2e
