// End to end: the velmora command runs the real strategy module over a
// generated data set, in backtest and in paper-live mode, and the records'
// planPositionAmount follows the fills of trades.csv, and each run trades.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "e2e/e2e_support.hpp"

namespace velmora::e2e {
namespace {

struct ModeRun {
  bool live;
  Outcome outcome;
  fs::path research;
};

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new TempDir();
    data_ = new DataSet(generate_data(tmp_->path / "data", {kEtf, kStock}, 300, 8, 11));
  }
  static void TearDownTestSuite() {
    delete data_;
    delete tmp_;
  }

  static ModeRun run_mode(bool live) {
    ModeRun r{live, {}, tmp_->path / (live ? "paper" : "backtest")};
    fs::create_directories(r.research);
    const auto& cal = data_->calendar;
    const std::string before = cal.at(cal.size() - data_->minute_days.size() - 1);
    write_file(r.research / plan_file(live), flat_plan(*data_, before));
    r.outcome = run_velmora({live ? "paper" : "backtest", "--data", data_->dir.string(), "--research",
                             r.research.string(), "--no-progress"});
    return r;
  }

  static TempDir* tmp_;
  static DataSet* data_;
};
TempDir* EndToEnd::tmp_ = nullptr;
DataSet* EndToEnd::data_ = nullptr;

// Everything a completed run leaves must parse, and the positions must be
// what the fills booked. Returns the number of fills.
std::size_t check_run(const ModeRun& r, const DataSet& data) {
  const std::string mode = r.live ? "paper" : "backtest";
  EXPECT_TRUE(r.outcome.exited && r.outcome.status == 0) << mode << ": " << describe(r.outcome);
  EXPECT_TRUE(contains(r.outcome.output, "period:") && contains(r.outcome.output, "trades:")) << r.outcome.output;

  const std::string host_log = read_file(r.research / "host.log");
  EXPECT_FALSE(host_log.empty()) << mode;
  for (const auto& l : callback_failures(host_log)) ADD_FAILURE() << mode << ": a callback failed: " << l;

  std::string why;
  auto trades = read_trades(r.research / "trades.csv", why);
  EXPECT_TRUE(trades) << mode << ": trades.csv does not parse: " << why;
  if (!trades) return 0;

  auto equity = lines_of(read_file(r.research / "equity.csv"));
  EXPECT_EQ(equity.size(), data.minute_days.size() + 1) << mode << ": one row per trading day after the header";

  // Both record files: whole entry lines, and the loader takes them as they are.
  const std::string plan_text = read_file(r.research / plan_file(r.live));
  const std::string system_text = read_file(r.research / system_file(r.live));
  auto plan_codes = entry_codes(plan_text, why);
  EXPECT_TRUE(plan_codes) << mode << ": " << plan_file(r.live) << ": " << why;
  auto system_codes = entry_codes(system_text, why);
  EXPECT_TRUE(system_codes) << mode << ": " << system_file(r.live) << ": " << why;
  if (!plan_codes || !system_codes) return trades->size();
  EXPECT_EQ(*plan_codes, *system_codes) << mode;
  Loaded loaded;
  if (!plan_codes->empty()) {
    loaded = load_records(r.research, r.live);
    EXPECT_TRUE(loaded.param_is_ok) << mode << ": the loader refuses the saved plans";
    EXPECT_FALSE(loaded.system_reset) << mode << ": the loader could not use the saved system file";
  }

  // The strategy log: whole lines, each stamped.
  const std::string slog = read_file(r.research / strategy_log_file(r.live));
  EXPECT_TRUE(slog.empty() || slog.back() == '\n') << mode;
  const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*)");
  for (const auto& l : lines_of(slog)) EXPECT_TRUE(std::regex_match(l, stamped)) << mode << ": '" << l << "'";

  // planPositionAmount follows the fills.
  std::map<std::string, double> start;
  for (const auto& c : data.codes) start[c] = 0;
  Replay replay = replay_positions(host_log, r.live, start);
  EXPECT_EQ(replay.fills, static_cast<std::int64_t>(trades->size())) << mode << ": host-log fills vs trades.csv";
  for (const auto& fill : *trades) {
    EXPECT_TRUE(start.count(fill.code)) << mode << ": a fill of an unplanned code " << fill.code;
  }
  for (const auto& code : data.codes) {
    const double expected = replay.planned[code];
    auto plan = loaded.plans.find(code);
    if (plan == loaded.plans.end()) {
      // Only a completed plan leaves the files: sold out, and logged as complete.
      EXPECT_LE(expected, 0.0) << mode << ": " << code << " left the plan file while holding a position";
      EXPECT_TRUE(contains(host_log, code + " 计划完成")) << mode << ": " << code << " left the plan file";
      continue;
    }
    const double actual = std::stod(plan->second.at("planPositionAmount"));
    EXPECT_EQ(actual, expected) << mode << " " << code << ": planPositionAmount " << plan->second.at("planPositionAmount")
                                << ", booked fills give " << expected << " (" << replay.fills << " fills, "
                                << replay.live_clips << " live clips)";
  }
  return trades->size();
}

TEST_F(EndToEnd, BacktestAndPaperRunTheRealStrategyAndThePositionsFollowTheFills) {
  std::size_t fills[2] = {0, 0};
  for (bool live : {false, true}) {
    ModeRun r = run_mode(live);
    fills[live] = check_run(r, *data_);
    std::cout << "[ figures  ] " << (live ? "paper" : "backtest") << ": " << fills[live] << " fills\n";
  }
  EXPECT_GE(fills[0], 1u) << "the backtest traded nothing";
  EXPECT_GE(fills[1], 1u) << "the paper run traded nothing";
}

// The README's main command: with no options the bundled sample plan runs on
// the bundled sample data and the summary is printed.
TEST(SampleRun, TheBundledSamplePlanTradesAndPrintsItsSummary) {
  TempDir cwd;
  std::size_t fills[2] = {0, 0};
  for (bool live : {false, true}) {
    // The command makes its run directory under the current directory.
    std::string cmd = "cd '" + cwd.path.string() + "' && '" + velmora_bin() + "' " + (live ? "paper" : "backtest") +
                      " --no-progress > out.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(cwd.path / "out.txt");
    const std::string out = read_file(cwd.path / "out.txt");
    EXPECT_TRUE(contains(out, "period:") && contains(out, "max drawdown:")) << out;
    for (auto& e : fs::directory_iterator(cwd.path / "run")) {
      if (e.path().filename().string().rfind(live ? "paper-" : "backtest-", 0) != 0) continue;
      std::string why;
      auto trades = read_trades(e.path() / "trades.csv", why);
      ASSERT_TRUE(trades) << why;
      fills[live] = trades->size();
      const std::string log = read_file(e.path() / "host.log");
      for (const auto& l : callback_failures(log)) ADD_FAILURE() << l;
    }
  }
  EXPECT_GE(fills[0], 1u);
  EXPECT_GE(fills[1], 1u);
}

// A sell decided for more shares than are sellable (bought today, T+1) is
// refused by the host, never filled in part: the strategy books nothing and
// decides again, so the plan never drifts from the account. This data set and
// plan ask for a sell of 3000 while 2000 are sellable.
TEST(PlanAndAccount, ASellAboveTheSellableSharesIsRefusedAndThePlanKeepsToTheAccount) {
  TempDir tmp;
  DataSet data = generate_data(tmp.path / "data", {kEtf, "600036.SS"}, 300, 40, 5);
  const fs::path r = tmp.path / "research";
  fs::create_directories(r);
  write_file(r / plan_file(false),
             std::string("\"") + kEtf +
                 "\":{\"name\":\"证券ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
                 "\"basePrice\":1.58,\"upPrice\":2.054,\"downPrice\":1.106,\"upGridRate\":0.005,\"downGridRate\":0.005,"
                 "\"oneGridAmount\":1000,\"firstBuyFlag\":\"自动买入\",\"firstBuyGrids\":6,\"planPositionAmount\":0},\n");
  Outcome o = run_velmora({"backtest", "--data", data.dir.string(), "--research", r.string(), "--no-progress"});
  // The plan completes on its third day; a completed plan is a success.
  ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
  const std::string log = read_file(r / "host.log");
  EXPECT_TRUE(contains(log, "a sell of 3000 shares exceeds the 2000 sellable shares")) << "the case this test is for";

  std::string why;
  auto trades = read_trades(r / "trades.csv", why);
  ASSERT_TRUE(trades) << why;
  std::int64_t held = 0;
  for (const auto& f : *trades) held += f.side == "buy" ? f.shares : -f.shares;
  const std::string plan = read_file(r / plan_file(false));
  if (plan.empty()) {
    EXPECT_EQ(held, 0) << "the plan completed while the account holds " << held << " shares";
  } else {
    Loaded loaded = load_records(r, false);
    EXPECT_EQ(std::stod(loaded.plans[kEtf]["planPositionAmount"]), static_cast<double>(held)) << plan;
  }
}

// A plan that sells its last share completes: the sweep empties both record
// files, and every later morning finds the plan file too short. That is the
// planned end, not a failure: the run, and a later run on the emptied
// directory, report no strategy error and exit 0, in both modes.
TEST(CompletedPlans, ARunWhosePlansCompletedAndALaterRunOnTheEmptiedDirectoryAreSuccesses) {
  TempDir tmp;
  DataSet data = generate_data(tmp.path / "data", {kEtf, "600036.SS"}, 300, 40, 5);
  for (bool live : {false, true}) {
    const std::string mode = live ? "paper" : "backtest";
    const fs::path r = tmp.path / mode;
    fs::create_directories(r);
    write_file(r / plan_file(live),
               std::string("\"") + kEtf +
                   "\":{\"name\":\"证券ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
                   "\"basePrice\":1.58,\"upPrice\":2.054,\"downPrice\":1.106,\"upGridRate\":0.005,"
                   "\"downGridRate\":0.005,\"oneGridAmount\":1000,\"firstBuyFlag\":\"自动买入\",\"firstBuyGrids\":6,"
                   "\"planPositionAmount\":0},\n");
    for (int run = 1; run <= 2; ++run) {
      const std::string where = mode + " run " + std::to_string(run);
      Outcome o = run_velmora({mode, "--data", data.dir.string(), "--research", r.string(), "--no-progress"});
      EXPECT_TRUE(o.exited && o.status == 0) << where << ": " << describe(o);
      EXPECT_TRUE(contains(o.output, "  strategy errors: none\n")) << where << ": " << o.output;
      EXPECT_FALSE(contains(o.output, "strategy error at")) << where << ": " << o.output;
      const std::string log = read_file(r / "host.log");
      EXPECT_EQ(contains(log, " INFO all所有计划完成\n"), run == 1) << where << ": how a trader sees the completion";
      EXPECT_TRUE(contains(log, " INFO 计划全部完成或者参数错误，请检查：velmora_config.txt\n")) << where;
      EXPECT_FALSE(contains(log, " ERROR ")) << where;
      EXPECT_EQ(read_file(r / plan_file(live)), "") << where << ": the completion empties both record files";
      EXPECT_EQ(read_file(r / system_file(live)), "") << where << ": the completion empties both record files";
    }
  }
}

// The replay that the position check relies on, over small host logs.
TEST(PositionReplay, BooksWhatTheStrategyOrderedAndFollowsTheLiveClip) {
  struct Case {
    const char* name;
    bool live;
    std::string log;
    double planned;
    std::int64_t held;
  };
  const std::string d1 = "2024-01-02 10:00:00 HOST ", d2 = "2024-01-03 10:00:00 HOST ";
  const Case cases[] = {
      {"backtest buy then sell", false,
       d1 + "filled O000001: bought 2000 X at 1.0, fee 0.2, cash 1\n" + d2 +
           "filled O000002: sold 1000 X at 1.1, fee 0.2, cash 1\n",
       1000, 1000},
      {"backtest sell the host refuses books nothing", false,
       d1 + "filled O000001: bought 2000 X at 1.0, fee 0.2, cash 1\n" + d1 +
           "filled O000002: bought 1000 X at 1.0, fee 0.2, cash 1\n" + d2 +
           "order refused: X -3000 at 1.1: a sell of 3000 shares exceeds the 2000 sellable shares\n",
       3000, 3000},
      {"paper sell of exactly the sellable shares lowers the plan first", true,
       d1 + "filled O000001: bought 2000 X at 1.0, fee 0.2, cash 1\n" + d2 +
           "filled O000002: bought 1000 X at 1.0, fee 0.2, cash 1\n" + d2 + "order O000003 accepted: sell 2000 X at 1.1\n" +
           d2 + "filled O000003: sold 2000 X at 1.1, fee 0.2, cash 1\n",
       0, 1000},
      {"paper order that expires books nothing", true,
       d1 + "filled O000001: bought 2000 X at 1.0, fee 0.2, cash 1\n" + d2 + "order O000002 accepted: sell 1000 X at 1.3\n" +
           d2 + "order O000002 expired unfilled at the close: sell 1000 X at 1.3\n",
       2000, 2000},
      {"ex-rights changes the shares held, not the plan", false,
       d1 + "filled O000001: bought 2000 X at 1.0, fee 0.2, cash 1\n" + d2 +
           "ex-rights X: a 0.8, b -0.02: shares 2000 -> 2500, fraction paid 0.0, cash 40.0\n",
       2000, 2500},
  };
  for (const auto& c : cases) {
    Replay r = replay_positions(c.log, c.live, {{"X", 0}});
    EXPECT_EQ(r.planned["X"], c.planned) << c.name;
    EXPECT_EQ(r.held["X"], c.held) << c.name;
  }
}

}  // namespace
}  // namespace velmora::e2e
