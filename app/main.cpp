// velmora: runs the grid strategy module in our host engine, over market-data
// files (backtest or paper-live), and generates synthetic sample data.
//
// Exit status of a run: 0 when it completed, no callback failed and the
// strategy logged no error; 3 when it completed but a callback failed or the
// strategy logged errors (the summary counts both); 1 when
// it stopped because the strategy could not write its own files (even when
// other callbacks failed too), and on any other error (bad data, a file or
// output that cannot be written, a research directory in use, a module that
// cannot be loaded); 2 on bad options.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "core/error.hpp"
#include "core/file_guard.hpp"
#include "core/shown_text.hpp"
#include "core/text_file.hpp"
#include "sim/gen_data.hpp"
#include "sim/module_loader.hpp"
#include "sim/research_files.hpp"
#include "sim/research_lock.hpp"
#include "sim/run.hpp"

#ifndef VELMORA_EXAMPLES_DIR
#define VELMORA_EXAMPLES_DIR "examples"
#endif

namespace fs = std::filesystem;

namespace {

struct RunOptions {
  std::string data;
  std::string research;
  std::string start, end;
  double cash = 1000000.0;
  std::string holdings;
  double commission_ratio = 0.0003;
  double min_commission = 5.0;
  std::string module;
  std::string host_log;
  bool no_host_log = false;
  bool no_progress = false;
};

// The bundled examples: the source tree this program was built from, else
// ./examples.
fs::path examples_dir() {
  std::error_code ec;
  fs::path built(VELMORA_EXAMPLES_DIR);
  if (fs::is_directory(built / "data", ec)) return built;
  return fs::path("examples");
}

// Creates run/MODE-YYYYMMDD-HHMMSS, with -2, -3, ... when that exists already;
// a directory this run created itself, so that two runs started in the same
// second never share one.
fs::path fresh_run_dir(bool live) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  fs::path base = fs::path("run") / (std::string(live ? "paper-" : "backtest-") + stamp);
  fs::create_directories(base.parent_path());
  fs::path p = base;
  for (int n = 2; !fs::create_directory(p); ++n) p = base.string() + "-" + std::to_string(n);
  return p;
}

// The first name along `p` (the path itself or a directory on the way) that
// is a symbolic link to nothing; empty when there is none.
fs::path dangling_link_on(const fs::path& p) {
  fs::path prefix;
  for (const fs::path& part : p) {
    prefix /= part;
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(prefix, ec);
    if (ec || !fs::exists(own)) return {};  // nothing further on exists
    if (fs::is_symlink(own) && !fs::exists(fs::status(prefix, ec))) return prefix;
  }
  return {};
}

// A number option: a decimal number (an optional sign, digits, a point, an
// exponent), finite and in its range; `range` says the range in the message,
// e.g. "--cash: must be a number from 0.01 to 1e13, not 'nan'".
CLI::Validator number_in(double low, bool above_low, double high, bool below_high, const std::string& range) {
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        const char* first = text.data();
        const char* last = first + text.size();
        if (first != last && *first == '+') ++first;
        double x = 0;
        auto [end, ec] = std::from_chars(first, last, x, std::chars_format::general);
        const bool number = ec == std::errc() && end == last && std::isfinite(x);
        if (number && (above_low ? x > low : x >= low) && (below_high ? x < high : x <= high)) return "";
        return "must be a number " + range + ", not '" + velmora::shown_text(text) + "'";
      },
      range);
}

// Whether standard output was closed when the program started (and
// /dev/null took its place): what is written to it reaches nobody.
bool stdout_was_closed = false;

// A process started with descriptor 0, 1 or 2 closed would hand that number
// to the next file it opens: the research lock or a run file would become
// its standard output or error, and the summary or a message would be
// written into it. /dev/null takes the place of each closed one before
// anything is opened. False when /dev/null cannot be opened.
bool fill_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number, which is this one: those below it are open.
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd != fd) return false;
    if (fd == 1) stdout_was_closed = true;
  }
  return true;
}

// Writes to standard output and checks that it got there: a summary lost to a
// full disk, a closed pipe or a standard output closed at the start is a
// failure, not a success.
void write_stdout(const std::string& text) {
  if (stdout_was_closed) throw velmora::Error(std::string("cannot write to standard output: ") + std::strerror(EBADF));
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    throw velmora::Error(std::string("cannot write to standard output: ") + std::strerror(errno ? errno : EIO));
}

std::optional<velmora::sim::Day> date_option(const std::string& text, const char* name) {
  if (text.empty()) return std::nullopt;
  auto d = velmora::sim::parse_date(text);
  if (!d) throw CLI::ValidationError(std::string(name), "'" + velmora::shown_text(text) + "' is not a date YYYY-MM-DD");
  return d;
}

// A host log given by path that names a file of the research directory
// other than its host.log would be written over that file (the plans, the
// fills, the lock of a run that holds it): a bad option, refused before the
// run takes the directory.
void check_host_log_option(const RunOptions& opt, const fs::path& research) {
  if (opt.host_log.empty() || opt.no_host_log) return;
  const std::string own = velmora::sim::research_file_named(fs::absolute(research).string(), opt.host_log);
  if (own.empty() || own == velmora::sim::kRunFileNames[0]) return;
  throw CLI::ValidationError("--host-log", "'" + opt.host_log + "' is the research directory's own " + own +
                                               ": the host log may be its host.log or a file outside it");
}

// The bundled sample plan copied into a fresh run directory, through the
// file guard: read as a record file is (a link to a regular file followed; a
// FIFO, a device, a directory or a file above 64 MiB refused without
// waiting) and written as a new file, never over anything at its name.
void copy_sample_plan(const fs::path& from, const fs::path& to) {
  constexpr std::uint64_t kMaxPlanBytes = std::uint64_t{64} << 20;
  std::string text;
  try {
    text = velmora::read_whole_file(from.string(), kMaxPlanBytes);
  } catch (const velmora::FileRefused& e) {
    throw velmora::Error("cannot read the sample plan " + from.string() + ": " + e.reason());
  }
  velmora::write_text_file(to.string(), text, velmora::FileUse::Create);
}

// A standard output or error that is a file of the research directory (the
// shell's `> R/trades.csv`) would have the summary or the messages written
// into it, over what the run writes there: refused before the run takes the
// directory. Only a regular file can be one of them.
void check_standard_outputs(const fs::path& research) {
  for (const auto& [fd, name] : {std::pair{1, "standard output"}, std::pair{2, "standard error"}}) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string own = velmora::sim::research_file_that_is(fs::absolute(research).string(), st);
    if (own.empty()) continue;
    throw CLI::ValidationError(std::string(name) + " is the research directory's " + own +
                               ": standard output and error may be a terminal, a pipe or a file outside it");
  }
}

int run(bool live, const RunOptions& opt) {
  using namespace velmora::sim;
  RunConfig cfg;
  cfg.host.live = live;
  cfg.host.cash = opt.cash;
  cfg.host.default_commission = Commission{opt.commission_ratio, opt.min_commission};
  cfg.host.discard_host_log = opt.no_host_log;
  cfg.host.host_log_path = opt.host_log;
  cfg.start = date_option(opt.start, "--start");
  cfg.end = date_option(opt.end, "--end");
  cfg.progress = !opt.no_progress;
  if (cfg.start && cfg.end && *cfg.start > *cfg.end) {
    std::cerr << "velmora: --start " << opt.start << " is after --end " << opt.end << '\n';
    return 2;
  }
  // Before anything is read, made or written. A fresh run directory holds
  // nothing yet that either could be.
  if (!opt.research.empty()) {
    check_host_log_option(opt, opt.research);
    check_standard_outputs(opt.research);
  }

  const fs::path examples = examples_dir();
  const std::string data_dir = opt.data.empty() ? (examples / "data").string() : opt.data;
  MarketData md = MarketData::load(data_dir);
  if (!opt.holdings.empty()) cfg.host.holdings = read_holdings(opt.holdings, md);

  fs::path research;
  if (opt.research.empty()) {
    research = fresh_run_dir(live);
    check_host_log_option(opt, research);
  } else {
    research = opt.research;
    // A dangling link on the way would only give "File exists".
    if (const fs::path link = dangling_link_on(research); !link.empty()) {
      std::error_code ec;
      throw velmora::Error("cannot create the research directory " + research.string() + ": " + link.string() +
                           " is a symbolic link to " + fs::read_symlink(link, ec).string() + ", which does not exist");
    }
    std::error_code ec;
    fs::create_directories(research, ec);
    if (ec) throw velmora::Error("cannot create the research directory " + research.string() + ": " + ec.message());
  }
  cfg.host.research_dir = fs::absolute(research).string();
  // One run per research directory, for the whole run: taken before any file
  // in it is touched.
  ResearchLock lock(cfg.host.research_dir);
  cfg.run_file_starts = lock.run_file_starts();
  cfg.mark_run_files = [&lock](const std::vector<std::string>& names) { lock.mark_run_files(names); };
  if (opt.research.empty()) {
    // A fresh run directory with a copy of the sample plan; the bundled
    // files are never written.
    copy_sample_plan(examples / "plan" / "test_velmora_config.txt",
                     research / (live ? "velmora_config.txt" : "test_velmora_config.txt"));
  }

  // The module outlives the host: the state on g is an object of its code.
  StrategyModule module(opt.module.empty() ? default_module_path() : opt.module);
  RunSummary s = velmora::sim::run(md, module, cfg);
  std::ostringstream summary;
  print_summary(summary, s);
  write_stdout(summary.str());
  // A run that stopped because the strategy could not keep its files failed;
  // one that completed with failed callbacks or with errors of the strategy
  // (a plan file it refused, a plan it could not trade) says so in its
  // status. Refused orders alone do not: the summary counts them.
  if (s.stop) return 1;
  return s.failures.empty() && s.strategy_errors.count == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (!fill_closed_standard_descriptors()) {
    std::fprintf(stderr, "velmora: cannot open /dev/null for a closed standard descriptor: %s\n", std::strerror(errno));
    return 1;
  }
  // A closed pipe on standard output (`velmora backtest | head`) is an output
  // failure like a full disk: the write says EPIPE and the run exits 1,
  // instead of the process dying by SIGPIPE with no word.
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app{"velmora: grid trading strategy and its host engine"};
  // CLI11's message for a bad option quotes what was typed: shown escaped,
  // like every text on the terminal. Set before the subcommands, which copy it.
  app.failure_message([](const CLI::App* a, const CLI::Error& e) {
    const std::string simple = CLI::FailureMessage::simple(a, e);
    const std::size_t what = std::strlen(e.what());
    return velmora::shown_whole(e.what()) + simple.substr(std::min(what, simple.size()));
  });
  app.require_subcommand(1);
  RunOptions backtest_opt, paper_opt;
  for (auto [name, opt] : {std::pair{"backtest", &backtest_opt}, std::pair{"paper", &paper_opt}}) {
    auto* sub = app.add_subcommand(name, std::string(name) == "backtest"
                                             ? "Run a backtest (with no options: the sample plan on the sample data)"
                                             : "Run paper-live trading over market-data files");
    sub->add_option("--data", opt->data, "Market data directory (default: the bundled sample data)");
    sub->add_option("--research", opt->research,
                    "Research directory of the strategy's files (default: a fresh run/ directory with the sample plan)");
    sub->add_option("--start", opt->start, "First trading day YYYY-MM-DD (default: the first day with minute bars)");
    sub->add_option("--end", opt->end, "Last trading day YYYY-MM-DD (default: the last day of the data)");
    // Cash is rounded to the cent after every change: an amount below one
    // cent would round to nothing.
    sub->add_option("--cash", opt->cash, "Cash at the start")
        ->check(number_in(0.01, false, 1e13, false, "from 0.01 to 1e13"));
    sub->add_option("--holdings", opt->holdings, "Holdings at the start, CSV code,shares (sellable from day one)");
    sub->add_option("--commission-ratio", opt->commission_ratio, "Default commission ratio (until set_commission)")
        ->check(number_in(0, false, 1, true, "from 0 to below 1"));
    sub->add_option("--min-commission", opt->min_commission, "Default minimum commission per fill")
        ->check(number_in(0, false, 1e6, false, "from 0 to 1000000"));
    sub->add_option("--module", opt->module, "Path of the strategy module (default: beside this program)");
    sub->add_option("--host-log", opt->host_log, "Host log file (default: host.log in the research directory)");
    sub->add_flag("--no-host-log", opt->no_host_log, "Discard the host log");
    sub->add_flag("--no-progress", opt->no_progress, "No progress line on stderr");
    sub->footer(
        "Exit status: 0 a completed run without callback failures or strategy errors; 3 a completed run in\n"
        "which a callback failed or the strategy logged an error (a plan it refused, a plan it could not\n"
        "trade); 1 a stopped run or another error (bad data, a file that cannot be written); 2 bad options.");
  }
  velmora::sim::GenConfig gen;
  std::string gen_codes, gen_start;
  auto* g = app.add_subcommand("gen-data", "Write deterministic synthetic market data");
  g->add_option("--out", gen.out, "Output directory")->required();
  g->add_option("--codes", gen_codes, "Codes, comma-separated (e.g. 512880.SS,159915.SZ)")->required();
  g->add_option("--start", gen_start, "Date of the first daily bar YYYY-MM-DD")->required();
  g->add_option("--days", gen.days, "Trading days of daily bars")->check(CLI::Range(1, 100000));
  g->add_option("--minute-days", gen.minute_days, "The last this many days also get minute bars (default 40)")
      ->check(CLI::Range(0, 100000));
  g->add_option("--seed", gen.seed, "Seed of the random walk");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version exit 0; every bad option exits 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  try {
    if (app.got_subcommand("gen-data")) {
      auto d = velmora::sim::parse_date(gen_start);
      if (!d) {
        std::cerr << "velmora: --start '" << velmora::shown_text(gen_start) << "' is not a date YYYY-MM-DD\n";
        return 2;
      }
      gen.start = *d;
      std::stringstream ss(gen_codes);
      for (std::string c; std::getline(ss, c, ',');)
        if (!c.empty()) gen.codes.push_back(c);
      velmora::sim::generate(gen);
      write_stdout("wrote " + std::to_string(gen.codes.size()) + " securities, " + std::to_string(gen.days) +
                   " trading days (" + std::to_string(gen.minute_days) + " with minute bars) to " +
                   velmora::shown_whole(gen.out) + "\n");
      return 0;
    }
    if (app.got_subcommand("backtest")) return run(false, backtest_opt);
    return run(true, paper_opt);
  } catch (const CLI::ValidationError& e) {
    std::cerr << "velmora: " << velmora::shown_whole(e.what()) << '\n';
    return 2;
  } catch (const std::exception& e) {
    // Every error that ends the command: its paths, option values and the
    // bytes of a file it quotes are shown escaped, never cut (a quote of a
    // file's bytes was cut where it was composed).
    std::cerr << "velmora: " << velmora::shown_whole(e.what()) << '\n';
    return 1;
  }
}
