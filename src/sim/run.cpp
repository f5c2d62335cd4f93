#include "sim/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/error.hpp"
#include "core/number.hpp"
#include "sim/run_files.hpp"
#include "sim/terminal.hpp"

namespace velmora::sim {

std::vector<Holding> read_holdings(const std::string& path, const MarketData& md) {
  // Only a regular file of a bounded size, each line bounded too: a FIFO
  // would block the read, a device such as /dev/zero never end, a file
  // without line ends be read whole.
  DataFileLines r(path, kMaxDataFileBytes, "the holdings file");
  std::vector<Holding> out;
  std::string_view line;
  if (!r.next(line)) throw DataError(path + ": empty file, expected the header 'code,shares'");
  if (line != "code,shares") r.fail("expected the header 'code,shares'");
  while (r.next(line)) {
    if (line.empty()) continue;
    const auto comma = line.find(',');
    if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos)
      r.fail("expected 2 fields: code,shares");
    Holding h{std::string(line.substr(0, comma)), 0};
    const std::string_view n = line.substr(comma + 1);
    if (md.find(h.code) < 0) r.fail("code " + shown_text(h.code) + " is not listed in securities.csv");
    if (n.empty() || n.size() > 15 || n.find_first_not_of("0123456789") != std::string_view::npos)
      r.fail("shares must be a whole number of shares, 0 or above: '" + shown_text(n) + "'");
    h.shares = std::stoll(std::string(n));
    out.push_back(h);
  }
  return out;
}

namespace {

class Runner {
 public:
  Runner(const MarketData& md, const StrategyModule& module, const RunConfig& cfg)
      : md_(md), module_(module), cfg_(cfg), host_(md, cfg.host) {}

  RunSummary go(const std::vector<KeptFile>& kept);

 private:
  [[nodiscard]] bool stopped() const { return summary_.stop.has_value(); }

  // A callback, then the reports it produced, then the host log written out.
  // Nothing is called once the run has stopped.
  template <class F>
  void dispatch(const char* name, F&& call) {
    if (!stopped()) guarded(name, call);
    if (!stopped()) deliver();
    host_.flush_log();
  }
  // One call into the strategy: a failure is recorded and the run goes on,
  // except when the strategy could not write its own files: then the run
  // stops. `reports` are the trade reports the callback was given.
  template <class F>
  void guarded(const char* name, F&& call, const Value* reports = nullptr) {
    try {
      call();
    } catch (const IoError& e) {
      failed(name, e.what(), false);
      stop(name, e.what(), reports);
    } catch (const std::exception& e) {
      failed(name, e.what(), true);
    } catch (...) {
      failed(name, "unknown error", true);
    }
  }
  void failed(const char* name, const std::string& what, bool on_stderr) {
    host_.report_failure(name, what);
    auto& f = summary_.failures[name];
    if (f.add(host_.current_time(), what) && on_stderr)
      host_.console().message("velmora: " + std::string(name) + " failed at " + f.first_time + ": " +
                              shown_text(what) + host_.where_logged("failure"));
  }
  // The strategy's records may no longer match the account: nothing more is
  // called. The fills the failed callback was booking are named, since the
  // record files may not hold them: in paper mode the reports it was given;
  // in backtest the last fill its own orders made. A backtest fill is booked
  // and saved at once, inside the order's decision, and a failure ends the
  // callback there, so every earlier fill of the callback was saved before
  // the next order could be placed; only the last one can be missing.
  void stop(const char* name, const std::string& what, const Value* reports) {
    RunStop s{host_.current_time(), name, what, {}};
    auto add = [&](const Value& report) {
      if (!report.is_map()) return;
      const Record& r = report.map();
      const std::string& code = r.at("stock_code").text();
      s.fills.push_back({code, r.at("order_id").text() + " " + r.at("side").text() + " " +
                                   std::to_string(r.at("shares").as_int()) + " " + code + " at " +
                                   double_text(r.at("price").to_double())});
    };
    auto add_all = [&](const Value& list_or_report) {
      if (!list_or_report.is_list()) return add(list_or_report);
      for (const Value& r : list_or_report.list()) add(r);
    };
    if (cfg_.host.live && reports != nullptr) add_all(*reports);
    std::vector<Value> queued = host_.take_trade_reports();
    if (cfg_.host.live) {
      for (const Value& q : queued) add_all(q);
    } else if (!queued.empty()) {
      add(queued.back());  // a backtest queues one report per fill
    }
    host_.take_order_acks();  // never delivered

    const std::string why = "the strategy could not write its own files: " + what;
    host_.note("run stopped in " + s.callback + ": " + why);
    // The strategy's files it could not write, and why: paths, shown whole.
    host_.console().message("velmora: run stopped at " + s.time + " in " + s.callback + ": " + shown_whole(why));
    for (const auto& fill : s.fills) {
      host_.note("fill " + fill.text + " was being booked when the run stopped: the record files may not hold it");
      host_.console().message("velmora: fill " + shown_text(fill.text) +
                              " was being booked when the run stopped: the record files may not hold it; check "
                              "planPositionAmount of " +
                              shown_text(fill.code) + " by hand");
    }
    summary_.stop = std::move(s);
  }
  // Reports produced inside a callback go out once it has returned.
  void deliver() {
    for (int round = 0; round < 100; ++round) {
      auto trades = host_.take_trade_reports();
      auto acks = host_.take_order_acks();
      if (trades.empty() && acks.empty()) return;
      for (const auto& t : trades) {
        if (stopped()) return;
        guarded("on_trade_response", [&] { module_.on_trade_response(host_.context(), t); }, &t);
      }
      for (const auto& a : acks) {
        if (stopped()) return;
        guarded("on_order_response", [&] { module_.on_order_response(host_.context(), a); });
      }
    }
  }

  const MarketData& md_;
  const StrategyModule& module_;
  const RunConfig& cfg_;
  SimHost host_;
  RunSummary summary_;
};

RunSummary Runner::go(const std::vector<KeptFile>& kept) {
  auto t0 = std::chrono::steady_clock::now();
  for (const auto& k : kept) host_.note("the earlier run's " + k.from + " is kept as " + k.to);
  const auto& cal = md_.calendar();
  if (cal.empty()) throw DataError(md_.dir() + ": no daily bars, so no trading days");
  Day start = cfg_.start ? *cfg_.start : md_.first_minute_day().value_or(cal.front());
  Day end = cfg_.end ? *cfg_.end : cal.back();
  auto lo = std::lower_bound(cal.begin(), cal.end(), start);
  auto hi = std::upper_bound(cal.begin(), cal.end(), end);
  if (lo >= hi)
    throw DataError("no trading days between " + date_text(start) + " and " + date_text(end) + " in " + md_.dir());
  std::vector<Day> days(lo, hi);

  std::string equity_path = host_.get_research_path() + "equity.csv";
  std::FILE* equity = create_run_file(equity_path);
  // Closed on every way out; a row that cannot be written ends the run.
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{equity};
  auto put_equity = [&](const std::string& text) {
    errno = 0;
    if (std::fputs(text.c_str(), equity) < 0 || std::fflush(equity) != 0)
      throw Error("cannot write " + equity_path + ": " + std::strerror(errno ? errno : EIO));
  };
  put_equity("date,cash,market_value,total\n");

  summary_.live = cfg_.host.live;
  summary_.research_dir = host_.get_research_path();
  summary_.host_log = host_.host_log_shown();
  summary_.first_day = date_text(days.front());
  summary_.last_day = date_text(days.back());

  module_.load(host_);
  host_.begin_day(days.front());
  summary_.initial_value = host_.opening_value();
  double peak = summary_.initial_value, max_dd = 0;
  dispatch("initialize", [&] { module_.initialize(host_.context()); });

  const bool progress = cfg_.progress && ::isatty(2);
  // An error that ends the run while the progress line shows is reported
  // after it, on a line of its own.
  struct LeaveProgress {
    Console& console;
    ~LeaveProgress() { console.leave_progress(); }
  } leave{host_.console()};
  std::size_t days_run = 0;
  for (std::size_t k = 0; k < days.size() && !stopped(); ++k) {
    Day day = days[k];
    ++days_run;
    host_.begin_day(day);
    dispatch("before_trading_start", [&] { module_.before_trading_start(host_.context(), host_.data()); });
    if (stopped()) break;
    const std::vector<int>& minutes = host_.load_day_bars();
    for (int m : minutes) {
      host_.advance(m);
      deliver();  // paper: the fills of this bar
      dispatch("handle_data", [&] { module_.handle_data(host_.context(), host_.data()); });
      ++summary_.bars;
      summary_.security_bars += static_cast<std::int64_t>(host_.data_size());
      if (stopped()) break;
    }
    // A stopped day is not closed: no after-close callback, no equity row.
    if (stopped()) break;
    if (cfg_.host.live) host_.expire_orders();
    host_.set_time_text(time_text(day, 15 * 60 + 30));
    dispatch("after_trading_end", [&] { module_.after_trading_end(host_.context(), host_.data()); });
    if (cfg_.host.live) host_.expire_orders();
    host_.flush_log();

    host_.close_day();
    double cash = host_.total_cash(), mv = host_.market_value(), total = cash + mv;
    std::string row = date_text(day) + "," + double_text(round_double(cash, 2)) + "," +
                      double_text(round_double(mv, 2)) + "," + double_text(round_double(total, 2)) + "\n";
    put_equity(row);
    peak = std::max(peak, total);
    if (peak > 0) max_dd = std::max(max_dd, (peak - total) / peak);
    summary_.final_value = total;
    if (progress)
      host_.console().progress(std::string(cfg_.host.live ? "paper" : "backtest") + " day " + std::to_string(k + 1) +
                               "/" + std::to_string(days.size()) + " " + date_text(day));
  }
  host_.console().end_progress();
  host_.flush_log();
  std::FILE* done = equity;
  equity = nullptr;
  if (std::fclose(done) != 0) throw Error("cannot write " + equity_path + ": " + std::strerror(errno));

  if (stopped()) {
    // The account as the stop left it.
    host_.update_portfolio();
    summary_.last_day = date_text(days[days_run == 0 ? 0 : days_run - 1]);
    summary_.final_value = host_.total_cash() + host_.market_value();
  }
  summary_.days = static_cast<std::int64_t>(days_run);
  summary_.trades = host_.fill_count();
  summary_.buys = host_.buy_count();
  summary_.sells = summary_.trades - summary_.buys;
  summary_.fees = host_.fees();
  summary_.strategy_errors = host_.strategy_errors();
  summary_.refused_orders = host_.refused_orders();
  summary_.return_pct =
      summary_.initial_value > 0 ? (summary_.final_value / summary_.initial_value - 1.0) * 100.0 : 0.0;
  summary_.max_drawdown_pct = max_dd * 100.0;
  summary_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return summary_;
}

}  // namespace

RunSummary run(const MarketData& md, const StrategyModule& module, const RunConfig& cfg) {
  const std::vector<KeptFile> kept = keep_earlier_run_files(cfg.host, cfg.run_file_starts);
  // The host creates the run files: from here on those it writes in the
  // directory are this run's.
  if (cfg.mark_run_files) cfg.mark_run_files(research_run_files(cfg.host));
  Runner r(md, module, cfg);
  return r.go(kept);
}

void print_summary(std::ostream& out, const RunSummary& s) {
  // Rounded to cents or hundredths of a percent; what rounds to zero prints
  // as 0.0, never -0.0 (a final value a hair below the initial one is no
  // loss to show).
  auto hundredths = [](double x) {
    const double r = round_double(x, 2);
    return double_text(r == 0 ? 0.0 : r);
  };
  // "1 buy", "0 buys", "2 buys".
  auto counted = [](std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  // Texts of the run are shown escaped and cut, paths escaped and whole
  // (core/shown_text.hpp).
  out << (s.live ? "paper" : "backtest") << " run in " << shown_whole(s.research_dir) << '\n';
  out << "  period:        " << s.first_day << " to " << s.last_day << " ("
      << counted(s.days, "trading day", "trading days") << ", " << counted(s.bars, "bar", "bars") << ")\n";
  out << "  trades:        " << s.trades << " (" << counted(s.buys, "buy", "buys") << ", "
      << counted(s.sells, "sell", "sells") << ")\n";
  out << "  fees:          " << hundredths(s.fees) << '\n';
  out << "  initial value: " << hundredths(s.initial_value) << '\n';
  out << "  final value:   " << hundredths(s.final_value) << '\n';
  out << "  return:        " << hundredths(s.return_pct) << "%\n";
  out << "  max drawdown:  " << hundredths(s.max_drawdown_pct) << "%\n";
  if (s.stop) {
    out << "  stopped:       at " << s.stop->time << " in " << s.stop->callback
        << ": the strategy could not write its own files: " << shown_whole(s.stop->message) << '\n';
    if (!s.stop->fills.empty()) {
      out << "  fills the record files may not hold (check planPositionAmount by hand):\n";
      for (const auto& f : s.stop->fills) out << "    " << shown_text(f.text) << '\n';
    }
  }
  if (s.failures.empty()) {
    out << "  callback failures: none\n";
  } else {
    out << "  callback failures"
        << (s.host_log.empty() ? std::string() : " (details in " + shown_whole(s.host_log) + ")") << ":\n";
    for (const auto& [name, f] : s.failures)
      out << "    " << name << ": " << f.count << ", first at " << f.first_time << ": " << shown_text(f.first_message)
          << '\n';
  }
  // "none", or the count and the first; the detail of the first (where a
  // plan file broke its notation) on an indented line under it.
  auto counted_first = [&](const char* what, const Occurrences& o) {
    out << "  " << what << ": ";
    if (o.count == 0) {
      out << "none\n";
      return;
    }
    out << o.count << ", first at " << o.first_time << ": " << shown_text(o.first_message) << '\n';
    if (!o.first_detail.empty()) out << "    " << shown_text(o.first_detail) << '\n';
  };
  counted_first("strategy errors", s.strategy_errors);
  counted_first("orders refused", s.refused_orders);
}

}  // namespace velmora::sim
