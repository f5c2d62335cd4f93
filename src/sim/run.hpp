// A whole run of the strategy module over market data: the day loop of
// backtest and paper-live mode, the dispatch of the six callbacks (a failing
// callback is logged with its message and the run goes on), the run files
// (host.log, trades.csv, equity.csv in the research directory) and the
// summary.
//
// Every trading day of the period: ex-rights events applied to the account,
// `before_trading_start` at 09:00:00, the day's minute bars read, then for
// every bar end time `handle_data` with current_dt at the bar's end (in paper
// mode the fills of that bar are reported first, the acknowledgements of the
// orders placed in it after), unfilled paper orders expire, and
// `after_trading_end` at 15:30:00. Backtest fills are reported one mapping
// per call right after the callback that placed the order returns.
//
// A callback that fails because the strategy could not write or copy one of
// its own files (an IoError) stops the run right after it: no further
// callback, no report delivered, no order. Its record files may then no
// longer match the account, so the run files are written out, the stop is
// reported (host log, stderr, summary) with the fills that callback was
// booking, and the run ends with RunSummary::stop set. The stopped day gets no
// row in equity.csv: only closed days have one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/market_data.hpp"
#include "sim/module_loader.hpp"
#include "sim/sim_host.hpp"

namespace velmora::sim {

struct RunConfig {
  HostConfig host;
  std::optional<Day> start, end;  // default: first day with minute data .. last calendar day
  bool progress = false;          // progress line on stderr
  // The start "YYYYMMDD-HHMMSS" of the run that wrote each run file of the
  // research directory, by name ("host.log", "trades.csv", "equity.csv"), as
  // its lock file records it, for the names they are kept under; a name
  // missing or "" when unknown (see run_files.hpp).
  std::map<std::string, std::string> run_file_starts;
  // Called with the names of the run files of the research directory that
  // this run writes (research_run_files), once the earlier ones are kept,
  // right before this run creates its own: the lock file then names this run
  // as theirs (see research_lock.hpp). May be empty.
  std::function<void(const std::vector<std::string>&)> mark_run_files;
};

// Where a run stopped because the strategy could not keep its own files.
struct RunStop {
  std::string time;      // the bar time of the failed callback
  std::string callback;  // its name
  std::string message;   // the error
  // The fills the failed callback was booking: the record files may not hold
  // them.
  struct Fill {
    std::string code;
    std::string text;  // "O000012 sell 1000 512880.SS at 1.234"
  };
  std::vector<Fill> fills;
};

struct RunSummary {
  bool live = false;
  std::string research_dir;
  std::string host_log;  // its path, "" when the run discarded it
  std::string first_day, last_day;
  std::int64_t days = 0;
  std::int64_t bars = 0;           // bar end times run through
  std::int64_t security_bars = 0;  // bars × securities of the day
  std::int64_t trades = 0, buys = 0, sells = 0;
  double fees = 0, initial_value = 0, final_value = 0;
  double return_pct = 0, max_drawdown_pct = 0;
  std::map<std::string, Occurrences> failures;  // by callback name
  Occurrences strategy_errors;                 // the strategy's error entries (log.error)
  Occurrences refused_orders;
  std::optional<RunStop> stop;                       // set when the run stopped early
  double seconds = 0;
};

// Reads `code,shares` rows; DataError naming the file and line on a fault.
std::vector<Holding> read_holdings(const std::string& path, const MarketData& md);

// Runs the module over the data. The module must outlive this call's host,
// which is created and destroyed inside. The run files are checked and those
// of earlier runs kept first (run_files.hpp), then cfg.mark_run_files is
// called with the names of the directory's run files this run writes.
RunSummary run(const MarketData& md, const StrategyModule& module, const RunConfig& cfg);

void print_summary(std::ostream& out, const RunSummary& s);

}  // namespace velmora::sim
