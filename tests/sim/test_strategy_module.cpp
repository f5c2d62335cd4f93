// A small strategy module for testing and measuring the host engine. It
// exports the same seven names as the real strategy module and does what a
// script in the research directory says ("script.txt", one command a line):
//
//   order DATE TIME CODE AMOUNT PRICE   place an order on that bar (AMOUNT with a
//                                       point is passed as a fractional number;
//                                       PRICE a number, or ask1..ask5 / bid1..bid5)
//   universe CODE...                    set_universe in every pre-open callback
//   watch CODE                          pre-open: position, ex-rights, trading
//                                       days since listing, the last 3 daily bars
//   history DATE CODE COUNT             pre-open of DATE: COUNT daily closes
//   status                              every bar and code: order book, last
//                                       minute bar, a status line in the host log
//   save_every N                        every N security-bars: replace a 4 KB
//                                       record file atomically and append one
//                                       strategy-log line (echoed to the host log)
//   fail CALLBACK DATE TIME             throw in that callback at that time
//   error DATE TIME TEXT                log.error(TEXT) in handle_data of that bar
//   iofail handle_data DATE TIME        after that bar's orders, throw the error
//                                       of a strategy file that cannot be written
//   commission TYPE RATIO MINIMUM       set_commission in initialize
//
// Everything it sees goes, one line each, to "observed.txt" in the research
// directory, prefixed by the bar time.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/number.hpp"
#include "host/binding.hpp"
#include "host/module_abi.hpp"

#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace velmora;

namespace {

struct Command {
  std::string verb, a, b, c, d, e;
};

struct Stats {
  long long saves = 0;
  double save_seconds = 0;
  long long log_lines = 0;
  double log_seconds = 0;
  long long security_bars = 0;
};

struct State {
  std::vector<Command> script;
  std::vector<std::string> universe;
  std::vector<std::string> watch;
  bool status = false;
  long long save_every = 0;
  long long since_save = 0;
  std::FILE* observed = nullptr;
  Stats stats;
  State() = default;
  State& operator=(State&& o) noexcept {
    if (observed) std::fclose(observed);
    script = std::move(o.script);
    universe = std::move(o.universe);
    watch = std::move(o.watch);
    status = o.status;
    save_every = o.save_every;
    since_save = o.since_save;
    observed = o.observed;
    o.observed = nullptr;
    stats = o.stats;
    return *this;
  }
  ~State() {
    if (observed) std::fclose(observed);
  }
} S;

void observe(const host::Context& c, const std::string& line) {
  if (S.observed == nullptr) return;
  std::string s = c.blotter.current_dt.text + " " + line + "\n";
  std::fputs(s.c_str(), S.observed);
  std::fflush(S.observed);
}

std::string date_of(const host::Context& c) { return c.blotter.current_dt.text.substr(0, 10); }
std::string time_of(const host::Context& c) { return c.blotter.current_dt.text.substr(11); }

void maybe_fail(const host::Context& c, const char* callback) {
  for (const auto& cmd : S.script)
    if (cmd.verb == "fail" && cmd.a == callback && cmd.b == date_of(c) && cmd.c == time_of(c))
      throw Error(std::string("scripted failure of ") + callback);
}

std::string money(double x) { return double_text(round_double(x, 2)); }

Value price_of(const std::string& code, const std::string& text) {
  if (text.size() == 4 && (text.rfind("ask", 0) == 0 || text.rfind("bid", 0) == 0)) {
    host::GearQuote q = host::get_gear_price(code);
    int level = text[3] - '0';
    return Value((text[0] == 'a' ? q.offer_grp : q.bid_grp).at(level).at(0));
  }
  return Value(std::stod(text));
}

void save_like_the_strategy(const host::Context& c) {
  auto t0 = std::chrono::steady_clock::now();
  std::string dir = host::get_research_path();
  std::string text(4096, 'x');
  for (std::size_t i = 63; i < text.size(); i += 64) text[i] = '\n';
  std::string tmp = dir + "records.tmp.new";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) throw Error("cannot write " + tmp);
  std::fwrite(text.data(), 1, text.size(), f);
  if (std::fclose(f) != 0) throw Error("cannot write " + tmp);
  if (std::rename(tmp.c_str(), (dir + "records.tmp").c_str()) != 0) throw Error("cannot replace records.tmp");
  auto t1 = std::chrono::steady_clock::now();
  std::string line = c.blotter.current_dt.text + " saved\n";
  std::FILE* lf = std::fopen((dir + "strategy.log").c_str(), "a");
  if (lf == nullptr) throw Error("cannot append to strategy.log");
  std::fputs(line.c_str(), lf);
  std::fclose(lf);
  host::log().info(Value("saved"));
  auto t2 = std::chrono::steady_clock::now();
  ++S.stats.saves;
  ++S.stats.log_lines;
  S.stats.save_seconds += std::chrono::duration<double>(t1 - t0).count();
  S.stats.log_seconds += std::chrono::duration<double>(t2 - t1).count();
}

}  // namespace

EXPORT void velmora_module_load(host::Host* h) { host::bind(*h); }

EXPORT void initialize(host::Context* c) {
  S = State{};
  std::string dir = host::get_research_path();
  S.observed = std::fopen((dir + "observed.txt").c_str(), "w");
  std::ifstream in(dir + "script.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    Command cmd;
    ls >> cmd.verb >> cmd.a >> cmd.b >> cmd.c >> cmd.d >> cmd.e;
    if (cmd.verb.empty() || cmd.verb[0] == '#') continue;
    if (cmd.verb == "universe") {
      std::istringstream us(line.substr(8));
      for (std::string code; us >> code;) S.universe.push_back(code);
    } else if (cmd.verb == "watch") {
      S.watch.push_back(cmd.a);
    } else if (cmd.verb == "status") {
      S.status = true;
    } else if (cmd.verb == "save_every") {
      S.save_every = std::stoll(cmd.a);
    } else if (cmd.verb == "commission") {
      host::set_commission(host::CommissionArgs{std::stod(cmd.b), std::stod(cmd.c), cmd.a});
    } else {
      S.script.push_back(cmd);
    }
  }
  observe(*c, std::string("initialize live=") + (host::is_trade() ? "1" : "0") + " cash " + money(c->portfolio.cash));
  maybe_fail(*c, "initialize");
}

EXPORT void before_trading_start(host::Context* c, host::Data* d) {
  (void)d;
  maybe_fail(*c, "before_trading_start");
  if (!S.universe.empty()) host::set_universe(S.universe);
  const std::string today = date_of(*c);
  for (const auto& code : S.watch) {
    host::Position p = host::get_position(code);
    observe(*c, "pos " + code + " " + std::to_string(p.amount) + " " + std::to_string(p.enable_amount) + " cash " +
                    money(c->portfolio.cash) + " value " + money(c->portfolio.portfolio_value));
    auto ex = host::get_stock_exrights(code, today);
    observe(*c, "exrights " + code + " " +
                    (ex ? double_text(ex->scalar("exer_forward_a")) + " " + double_text(ex->scalar("exer_forward_b")) +
                              " " + number_text(ex->index.at(0))
                        : std::string("none")));
    Value info = host::get_stock_info(code, {"listed_date"});
    std::string listed = info.map().at(code).map().at("listed_date").text();
    host::TradeDays days = host::get_trade_days(listed, today);
    observe(*c, "tradedays " + code + " " + listed + " " + std::to_string(days.size()) + " " +
                    (days.empty() ? "-" : days.front() + " " + days.back()));
  }
  for (const auto& cmd : S.script) {
    if (cmd.verb != "history" || cmd.a != today) continue;
    auto t = host::get_history(std::stoll(cmd.c), "1d", {"open", "close"}, cmd.b, host::HistoryOptions{});
    std::string line = "history " + cmd.b;
    if (!t) {
      line += " none";
    } else {
      const auto& close = t->column("close");
      for (std::size_t r = 0; r < t->rows(); ++r) line += " " + t->index[r].text() + "=" + double_text(close[r]);
    }
    observe(*c, line);
  }
}

EXPORT void handle_data(host::Context* c, host::Data* d) {
  maybe_fail(*c, "handle_data");
  const std::string today = date_of(*c), now = time_of(*c);
  for (const auto& cmd : S.script) {
    if (cmd.verb != "order" || cmd.a != today || cmd.b != now) continue;
    Value amount = cmd.d.find('.') != std::string::npos ? Value(std::stod(cmd.d)) : Value(std::stoll(cmd.d));
    Value price = price_of(cmd.c, cmd.e);
    Value id = host::order(cmd.c, amount, price);
    host::Position p = host::get_position(cmd.c);
    observe(*c, "order " + cmd.c + " " + repr_text(amount) + " " + repr_text(price) + " -> " + repr_text(id) + " pos " +
                    std::to_string(p.amount) + " " + std::to_string(p.enable_amount) + " cash " +
                    money(c->portfolio.cash));
  }
  for (const auto& cmd : S.script)
    if (cmd.verb == "error" && cmd.a == today && cmd.b == now) host::log().error(cmd.c);
  for (const auto& cmd : S.script)
    if (cmd.verb == "iofail" && cmd.a == "handle_data" && cmd.b == today && cmd.c == now)
      throw IoError("cannot save records.tmp: scripted write failure");
  if (S.status || S.save_every > 0) {
    for (const auto& code : S.universe) {
      ++S.stats.security_bars;
      if (S.status) {
        host::GearQuote q = host::get_gear_price(code);
        auto bar = host::get_history(1, "1m", {"high", "low"}, code, host::HistoryOptions{});
        double price = (*d)[code].price;
        host::log().info(Value(code + " 当前价：" + double_text(price) + "，买一价：" + double_text(q.bid_grp.at(1).at(0)) +
                               "，最高：" + (bar ? double_text(bar->scalar("high")) : std::string("-"))));
      }
      if (S.save_every > 0 && ++S.since_save >= S.save_every) {
        S.since_save = 0;
        save_like_the_strategy(*c);
      }
    }
  }
}

EXPORT void after_trading_end(host::Context* c, host::Data* d) {
  (void)d;
  maybe_fail(*c, "after_trading_end");
  observe(*c, "close cash " + money(c->portfolio.cash) + " value " + money(c->portfolio.portfolio_value));
}

EXPORT void on_order_response(host::Context* c, const Value* orders) {
  observe(*c, "ack " + repr_text(*orders));
}

EXPORT void on_trade_response(host::Context* c, const Value* trades) {
  maybe_fail(*c, "on_trade_response");
  observe(*c, "trade " + repr_text(*trades));
}

// For the benchmark: what the module measured of its own file work.
EXPORT void velmora_test_stats(long long* saves, double* save_seconds, long long* log_lines, double* log_seconds) {
  *saves = S.stats.saves;
  *save_seconds = S.stats.save_seconds;
  *log_lines = S.stats.log_lines;
  *log_seconds = S.stats.log_seconds;
}
