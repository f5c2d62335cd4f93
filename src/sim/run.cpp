#include "sim/run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "core/number.hpp"

namespace velmora::sim {

std::vector<Holding> read_holdings(const std::string& path, const MarketData& md) {
  std::ifstream in(path);
  if (!in) throw DataError(path + ": cannot open the holdings file");
  std::vector<Holding> out;
  std::string line;
  std::size_t no = 0;
  while (std::getline(in, line)) {
    ++no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (no == 1 && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    auto fail = [&](const std::string& why) {
      throw DataError(path + " line " + std::to_string(no) + ": " + why);
    };
    if (no == 1) {
      if (line != "code,shares") fail("expected the header 'code,shares'");
      continue;
    }
    if (line.empty()) continue;
    auto comma = line.find(',');
    if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos)
      fail("expected 2 fields: code,shares");
    Holding h{line.substr(0, comma), 0};
    std::string n = line.substr(comma + 1);
    if (md.find(h.code) < 0) fail("code " + h.code + " is not listed in securities.csv");
    if (n.empty() || n.size() > 15 || n.find_first_not_of("0123456789") != std::string::npos)
      fail("shares must be a whole number of shares, 0 or above: '" + n + "'");
    h.shares = std::stoll(n);
    out.push_back(h);
  }
  if (no == 0) throw DataError(path + ": empty file, expected the header 'code,shares'");
  return out;
}

namespace {

class Runner {
 public:
  Runner(const MarketData& md, const StrategyModule& module, const RunConfig& cfg)
      : md_(md), module_(module), cfg_(cfg), host_(md, cfg.host) {}

  RunSummary go();

 private:
  // A callback, then the reports it produced, then the host log written out.
  template <class F>
  void dispatch(const char* name, F&& call) {
    guarded(name, call);
    deliver();
    host_.flush_log();
  }
  // One call into the strategy: a failure is recorded and the run goes on.
  template <class F>
  void guarded(const char* name, F&& call) {
    try {
      call();
    } catch (const std::exception& e) {
      failed(name, e.what());
    } catch (...) {
      failed(name, "unknown error");
    }
  }
  void failed(const char* name, const std::string& what) {
    host_.report_failure(name, what);
    auto& f = summary_.failures[name];
    if (f.count++ == 0) {
      f.first_time = host_.current_time();
      f.first_message = what;
      std::cerr << "velmora: " << name << " failed at " << f.first_time << ": " << what
                << " (every failure is in host.log)\n";
    }
  }
  // Reports produced inside a callback go out once it has returned.
  void deliver() {
    for (int round = 0; round < 100; ++round) {
      auto trades = host_.take_trade_reports();
      auto acks = host_.take_order_acks();
      if (trades.empty() && acks.empty()) return;
      for (const auto& t : trades)
        guarded("on_trade_response", [&] { module_.on_trade_response(host_.context(), t); });
      for (const auto& a : acks)
        guarded("on_order_response", [&] { module_.on_order_response(host_.context(), a); });
    }
  }

  const MarketData& md_;
  const StrategyModule& module_;
  const RunConfig& cfg_;
  SimHost host_;
  RunSummary summary_;
};

// The result of writing the progress line: a terminal that can no longer be
// written to ends the run like any other output that is lost.
void progress_line(int written) {
  if (written < 0) throw Error(std::string("cannot write the progress line to stderr: ") + std::strerror(errno));
}

RunSummary Runner::go() {
  auto t0 = std::chrono::steady_clock::now();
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
  std::FILE* equity = std::fopen(equity_path.c_str(), "w");
  if (equity == nullptr) throw Error("cannot write " + equity_path + ": " + std::strerror(errno));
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
  summary_.first_day = date_text(days.front());
  summary_.last_day = date_text(days.back());

  module_.load(host_);
  host_.begin_day(days.front());
  summary_.initial_value = host_.context().portfolio.portfolio_value;
  double peak = summary_.initial_value, max_dd = 0;
  dispatch("initialize", [&] { module_.initialize(host_.context()); });

  const bool progress = cfg_.progress && ::isatty(2);
  for (std::size_t k = 0; k < days.size(); ++k) {
    Day day = days[k];
    host_.begin_day(day);
    dispatch("before_trading_start", [&] { module_.before_trading_start(host_.context(), host_.data()); });
    const std::vector<int>& minutes = host_.load_day_bars();
    for (int m : minutes) {
      host_.advance(m);
      deliver();  // paper: the fills of this bar
      dispatch("handle_data", [&] { module_.handle_data(host_.context(), host_.data()); });
      ++summary_.bars;
      summary_.security_bars += static_cast<std::int64_t>(host_.data_size());
    }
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
      progress_line(std::fprintf(stderr, "\r%s day %zu/%zu %s", cfg_.host.live ? "paper" : "backtest", k + 1,
                                 days.size(), date_text(day).c_str()));
  }
  if (progress) progress_line(std::fprintf(stderr, "\r%60s\r", ""));
  std::FILE* done = equity;
  equity = nullptr;
  if (std::fclose(done) != 0) throw Error("cannot write " + equity_path + ": " + std::strerror(errno));

  summary_.days = static_cast<std::int64_t>(days.size());
  summary_.trades = host_.fill_count();
  summary_.buys = host_.buy_count();
  summary_.sells = summary_.trades - summary_.buys;
  summary_.fees = host_.fees();
  summary_.return_pct =
      summary_.initial_value > 0 ? (summary_.final_value / summary_.initial_value - 1.0) * 100.0 : 0.0;
  summary_.max_drawdown_pct = max_dd * 100.0;
  summary_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return summary_;
}

}  // namespace

RunSummary run(const MarketData& md, const StrategyModule& module, const RunConfig& cfg) {
  Runner r(md, module, cfg);
  return r.go();
}

void print_summary(std::ostream& out, const RunSummary& s) {
  auto money = [](double x) { return double_text(round_double(x, 2)); };
  out << (s.live ? "paper" : "backtest") << " run in " << s.research_dir << '\n';
  out << "  period:        " << s.first_day << " to " << s.last_day << " (" << s.days << " trading days, " << s.bars
      << " bars)\n";
  out << "  trades:        " << s.trades << " (" << s.buys << " buys, " << s.sells << " sells)\n";
  out << "  fees:          " << money(s.fees) << '\n';
  out << "  initial value: " << money(s.initial_value) << '\n';
  out << "  final value:   " << money(s.final_value) << '\n';
  out << "  return:        " << double_text(round_double(s.return_pct, 2)) << "%\n";
  out << "  max drawdown:  " << double_text(round_double(s.max_drawdown_pct, 2)) << "%\n";
  if (s.failures.empty()) {
    out << "  callback failures: none\n";
  } else {
    out << "  callback failures (details in host.log):\n";
    for (const auto& [name, f] : s.failures)
      out << "    " << name << ": " << f.count << ", first at " << f.first_time << ": " << f.first_message << '\n';
  }
}

}  // namespace velmora::sim
