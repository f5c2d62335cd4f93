// The trading pass: its gates, the no-trade window, the decision loop and the
// plan-completion sweep, checked on the host log line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "lifecycle/callbacks.hpp"
#include "lifecycle/plan_fixture.hpp"
#include "lifecycle/trading_pass.hpp"
#include "state/state.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

using testing::Plan;
using testing::ScriptedDecisions;
using testing::ScriptedHost;
using Lines = std::vector<std::string>;

const Plan kA{"512880.SS", "证券ETF"};
const Plan kB{"159915.SZ", "创业板ETF"};
const Plan kC{"510300.SS", "沪深300ETF"};
const std::string kClosing = "------------\n ";
const std::string kSaved = "参数保存成功";
const std::string kStamp = "2024-03-05 09:31:02 ";

std::string mode_name(bool live) { return live ? "live" : "backtest"; }
std::string plan_file(bool live) { return live ? "velmora_config.txt" : "test_velmora_config.txt"; }
std::string system_file(bool live) { return live ? "velmora_param.tmp" : "test_velmora_param.tmp"; }
std::string log_file(bool live) { return live ? "velmora_log.log" : "test_velmora_log.log"; }

// A started strategy with these plans and an empty host log.
void start(ScriptedHost& host, const std::vector<Plan>& plans) {
  host.bind();
  initialize(host.context);
  testing::plant(plans);
  host.clear_log();
}

std::vector<std::string> codes_of(const OrderedMap<Record>& m) { return m.keys(); }

TEST(TradingPass, GatesEndThePassWithOneLineInOrderOfPrecedence) {
  struct Case {
    bool param_is_ok;
    bool plan_completed;
    const char* bar_time;
    std::string expected;
  } cases[] = {
      // the parameter error wins over dormancy and over the window, and is
      // decided before the bar time is read at all
      {false, true, "2024-03-05 09:30:00", "参数错误，请检查参数文件！"},
      {false, false, "2024-03-05 14:58:00", "参数错误，请检查参数文件！"},
      {false, false, "not a time", "参数错误，请检查参数文件！"},
      {false, false, "2024-03-05 10:00:00", "参数错误，请检查参数文件！"},
      // dormancy wins over the window
      {true, true, "2024-03-05 14:57:00", "休眠：所有计划完成"},
      {true, true, "not a time", "休眠：所有计划完成"},
      {true, true, "2024-03-05 10:00:00", "休眠：所有计划完成"},
      {true, false, "2024-03-05 09:30:00", "这段时间不交易，可国债逆回购，2024-03-05 09:30:00"},
  };
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      ScriptedHost host(live);
      start(host, {kA, kB});
      ScriptedDecisions decisions;
      g().param_is_ok = c.param_is_ok;
      g().plan_completed = c.plan_completed;
      g().curCodePlanCompleted = {kA.code};
      host.context.blotter.current_dt.text = c.bar_time;
      handle_data(host.context, host.data);
      std::string where = mode_name(live) + " param_is_ok=" + std::to_string(c.param_is_ok) +
                          " plan_completed=" + std::to_string(c.plan_completed) + " bar=" + c.bar_time;
      EXPECT_EQ(host.log_texts(), Lines{c.expected}) << where;
      // Every gate is a report: the parameter error repeats the morning
      // load's outcome, whose own message says whether it was an error.
      ASSERT_EQ(host.log_entries.size(), 1u) << where;
      EXPECT_EQ(host.log_entries[0].level, "info") << where;
      EXPECT_TRUE(decisions.decided.empty()) << where;
      // no sweep: the listed code stays listed and planned, no file is written
      EXPECT_EQ(g().curCodePlanCompleted, Lines{kA.code}) << where;
      EXPECT_EQ(codes_of(g().paramObj), (Lines{kA.code, kB.code})) << where;
      EXPECT_FALSE(host.file_exists(plan_file(live))) << where;
      EXPECT_EQ(g().plan_completed, c.plan_completed) << where;
    }
  }
}

TEST(TradingPass, NoTradeWindowIsTheMinute0930AndTheMinutes1456To1459) {
  struct Case {
    const char* clock;
    bool in_window;
  } cases[] = {
      {"09:29:00", false}, {"09:30:00", true},  {"09:30:59", true},  {"09:31:00", false}, {"11:30:00", false},
      {"13:00:00", false}, {"14:55:00", false}, {"14:55:59", false}, {"14:56:00", true},  {"14:57:30", true},
      {"14:59:00", true},  {"15:00:00", false}, {"10:30:00", false}, {"09:56:00", false}, {"19:30:00", false},
  };
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      ScriptedHost host(live);
      start(host, {kA});
      ScriptedDecisions decisions;
      std::string bar = std::string("2024-03-05 ") + c.clock;
      host.context.blotter.current_dt.text = bar;
      handle_data(host.context, host.data);
      Lines expected = c.in_window ? Lines{"这段时间不交易，可国债逆回购，" + bar}
                                   : Lines{"NO:1", "decide " + kA.code, kClosing};
      EXPECT_EQ(host.log_texts(), expected) << mode_name(live) << " bar " << bar << " in_window=" << c.in_window;
    }
  }
}

TEST(TradingPass, BarTimeWithoutADecimalHourOrMinuteFailsBeforeAnyDecision) {
  const char* cases[] = {
      "",                     // too short for an hour
      "2024-03-05",           // no time of day
      "2024-03-05 09:3",      // too short for a minute
      "2024-03-05 9:30:00",   // one-digit hour shifts the minute out of place
      "2024-03-05 ab:30:00",  // hour not a number
      "2024-03-05 10:3x:00",  // minute not a number
      "2024-03-05 +9:30:00",  // a sign is no digit
      "2024-03-05 14:-7:00",
  };
  for (bool live : {false, true}) {
    for (const char* bar : cases) {
      ScriptedHost host(live);
      start(host, {kA});
      ScriptedDecisions decisions;
      g().curCodePlanCompleted = {kA.code};
      host.context.blotter.current_dt.text = bar;
      EXPECT_THROW(handle_data(host.context, host.data), Error) << mode_name(live) << " bar '" << bar << "'";
      EXPECT_TRUE(host.log_entries.empty()) << bar;
      EXPECT_TRUE(decisions.decided.empty()) << bar;
      EXPECT_EQ(g().curCodePlanCompleted, Lines{kA.code}) << bar;
    }
  }
}

TEST(TradingPass, AnnouncesEveryCodeByItsPositionInThePassBeforeDecidingIt) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    start(host, {kA, kB, kC});
    ScriptedDecisions decisions;
    std::vector<const Record*> seen_user, seen_system;
    decisions.action = [&](const std::string&, Record& cur, Record& other) {
      seen_user.push_back(&cur);
      seen_system.push_back(&other);
      cur.set("basePrice", 1.1);  // a change of the decision is a change of the stored record
    };
    handle_data(host.context, host.data);
    handle_data(host.context, host.data);  // every pass counts from 1 again
    Lines one_pass = {"NO:1", "decide " + kA.code, "NO:2", "decide " + kB.code, "NO:3", "decide " + kC.code, kClosing};
    Lines expected = one_pass;
    expected.insert(expected.end(), one_pass.begin(), one_pass.end());
    EXPECT_EQ(host.log_texts(), expected) << mode_name(live);
    const Plan* plans[] = {&kA, &kB, &kC};
    ASSERT_EQ(seen_user.size(), 6u);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(seen_user[k], g().paramObj.find(plans[k]->code)) << plans[k]->code;
      EXPECT_EQ(seen_system[k], g().otherParamObj.find(plans[k]->code)) << plans[k]->code;
      EXPECT_EQ(display_text(g().paramObj.at(plans[k]->code).at("basePrice")), "1.1");
    }
    EXPECT_FALSE(host.file_exists(plan_file(live))) << "a pass without completed plans saves nothing itself";
  }
}

// The two record maps need not hold the codes in the same order: each
// decision still gets the records of its own code.
TEST(TradingPass, EachDecisionGetsTheRecordsOfItsCodeWhereverTheMapsHoldThem) {
  ScriptedHost host(false);
  start(host, {kA, kB, kC});
  OrderedMap<Record> reversed;
  for (const char* code : {kC.code.c_str(), kA.code.c_str(), kB.code.c_str()})
    reversed.set(code, g().otherParamObj.at(code));
  g().otherParamObj = std::move(reversed);
  ScriptedDecisions decisions;
  std::vector<std::string> seen;
  decisions.action = [&](const std::string& code, Record& cur, Record& other) {
    seen.push_back(code + " " + display_text(cur.at("name")) + " " + display_text(other.at("code")));
  };
  handle_data(host.context, host.data);
  EXPECT_EQ(seen, (Lines{kA.code + " " + kA.name + " " + kA.code, kB.code + " " + kB.name + " " + kB.code,
                         kC.code + " " + kC.name + " " + kC.code}));
}

TEST(TradingPass, WithoutPlansLogsOnlyTheClosingLineAndStaysAwake) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    start(host, {});
    ScriptedDecisions decisions;
    handle_data(host.context, host.data);
    EXPECT_EQ(host.log_texts(), Lines{kClosing}) << mode_name(live);
    EXPECT_FALSE(g().plan_completed);
  }
}

TEST(PlanCompletionSweep, TwoCompletedOfThreePlansSaveTwiceAndLeaveTheThirdOpen) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    start(host, {kA, kB, kC});
    ScriptedDecisions decisions;
    // A was listed by an earlier trade report; B is listed by its own decision
    // in this pass (a backtest sell-out) and is swept in the same pass.
    g().curCodePlanCompleted = {kA.code};
    decisions.action = [](const std::string& code, Record&, Record&) {
      if (code == kB.code) g().curCodePlanCompleted.push_back(code);
    };
    handle_data(host.context, host.data);
    EXPECT_EQ(host.log_texts(), (Lines{"NO:1", "decide " + kA.code, "NO:2", "decide " + kB.code, "NO:3",
                                       "decide " + kC.code, "证券ETF512880.SS 计划完成", kSaved,
                                       "创业板ETF159915.SZ 计划完成", kSaved, kClosing}))
        << mode_name(live);
    EXPECT_EQ(g().security, Lines{kC.code});
    EXPECT_EQ(codes_of(g().paramObj), Lines{kC.code});
    EXPECT_EQ(codes_of(g().otherParamObj), Lines{kC.code});
    EXPECT_TRUE(g().curCodePlanCompleted.empty());
    EXPECT_FALSE(g().plan_completed);
    std::string expected_log = live ? "" : kStamp + "开始回测\n";
    expected_log += kStamp + "证券ETF512880.SS 计划完成\n" + kStamp + "创业板ETF159915.SZ 计划完成\n";
    EXPECT_EQ(host.read_file(log_file(live)), expected_log);
    for (const auto& file : {plan_file(live), system_file(live)}) {
      std::string text = host.read_file(file);
      EXPECT_NE(text.find("\"" + kC.code + "\""), std::string::npos) << file;
      EXPECT_EQ(text.find(kA.code), std::string::npos) << file;
      EXPECT_EQ(text.find(kB.code), std::string::npos) << file;
    }
  }
}

TEST(PlanCompletionSweep, RemovingTheLastPlanLogsAllBeforeTheLastSaveAndTheStrategySleeps) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    start(host, {kA, kB});
    ScriptedDecisions decisions;
    g().curCodePlanCompleted = {kB.code, kA.code};  // swept in list order
    handle_data(host.context, host.data);
    EXPECT_EQ(host.log_texts(), (Lines{"NO:1", "decide " + kA.code, "NO:2", "decide " + kB.code,
                                       "创业板ETF159915.SZ 计划完成", kSaved, "证券ETF512880.SS 计划完成",
                                       "all所有计划完成", kSaved, kClosing}))
        << mode_name(live);
    EXPECT_TRUE(g().plan_completed);
    EXPECT_TRUE(g().security.empty());
    EXPECT_TRUE(g().curCodePlanCompleted.empty());
    EXPECT_EQ(host.read_file(plan_file(live)), "");
    EXPECT_EQ(host.read_file(system_file(live)), "");
    std::string log_text = host.read_file(log_file(live));
    EXPECT_NE(log_text.find(kStamp + "all所有计划完成\n"), std::string::npos) << log_text;

    // Every later pass of the day only reports that the strategy sleeps.
    host.clear_log();
    for (const char* bar : {"2024-03-05 10:00:00", "2024-03-05 09:30:00", "2024-03-05 14:00:00"}) {
      host.context.blotter.current_dt.text = bar;
      handle_data(host.context, host.data);
    }
    EXPECT_EQ(host.log_texts(), Lines(3, "休眠：所有计划完成"));
    EXPECT_EQ(decisions.decided.size(), 2u);
  }
}

TEST(PlanCompletionSweep, ListedCodesWithoutPlansArePassedOverAndTheListIsEmptied) {
  // A listed twice, and a code whose plan a morning reload no longer holds.
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    start(host, {kA, kB});
    ScriptedDecisions decisions;
    g().curCodePlanCompleted = {kA.code, "000001.SZ", kA.code};
    handle_data(host.context, host.data);
    EXPECT_EQ(host.log_texts(), (Lines{"NO:1", "decide " + kA.code, "NO:2", "decide " + kB.code,
                                       "证券ETF512880.SS 计划完成", kSaved, kClosing}))
        << mode_name(live);
    EXPECT_EQ(g().security, Lines{kB.code});
    EXPECT_TRUE(g().curCodePlanCompleted.empty());
    EXPECT_FALSE(g().plan_completed);
  }
}

TEST(TradingPass, AFailingDecisionEndsThePassAndLeavesTheLaterCodesAndTheCompletionList) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    start(host, {kA, kB, kC});
    ScriptedDecisions decisions;
    g().curCodePlanCompleted = {kA.code};
    decisions.action = [](const std::string& code, Record&, Record&) {
      if (code == kB.code) throw Error("KeyError: 'ma5'");
    };
    EXPECT_THROW(handle_data(host.context, host.data), Error);
    EXPECT_EQ(host.log_texts(), (Lines{"NO:1", "decide " + kA.code, "NO:2", "decide " + kB.code}))
        << mode_name(live);
    EXPECT_EQ(decisions.decided, (Lines{kA.code, kB.code}));
    EXPECT_EQ(g().curCodePlanCompleted, Lines{kA.code});
    EXPECT_EQ(g().security, (Lines{kA.code, kB.code, kC.code}));
    EXPECT_EQ(codes_of(g().paramObj), (Lines{kA.code, kB.code, kC.code}));
    EXPECT_FALSE(host.file_exists(plan_file(live)));

    // The next pass starts from the first gate and sweeps what was left.
    decisions.action = nullptr;
    host.clear_log();
    handle_data(host.context, host.data);
    EXPECT_EQ(host.log_texts(), (Lines{"NO:1", "decide " + kA.code, "NO:2", "decide " + kB.code, "NO:3",
                                       "decide " + kC.code, "证券ETF512880.SS 计划完成", kSaved, kClosing}));
  }
}

TEST(PlanCompletionSweep, AFailedSaveKeepsTheListButDoesNotWedgeLaterPasses) {
  namespace fs = std::filesystem;
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    start(host, {kA, kB});
    ScriptedDecisions decisions;
    g().curCodePlanCompleted = {kA.code};
    // A directory where the user plan file belongs: the save cannot replace it.
    fs::create_directories(host.research() + plan_file(live) + "/blocked");
    EXPECT_ANY_THROW(handle_data(host.context, host.data));
    EXPECT_EQ(host.log_texts(), (Lines{"NO:1", "decide " + kA.code, "NO:2", "decide " + kB.code,
                                       "证券ETF512880.SS 计划完成"}))
        << mode_name(live);
    EXPECT_EQ(g().curCodePlanCompleted, Lines{kA.code});
    EXPECT_EQ(g().security, Lines{kB.code});

    // Later passes go on; the code already taken out is passed over, and the
    // next save writes the files without it.
    fs::remove_all(host.research() + plan_file(live));
    host.clear_log();
    handle_data(host.context, host.data);
    handle_data(host.context, host.data);
    EXPECT_EQ(host.log_texts(), (Lines{"NO:1", "decide " + kB.code, kClosing, "NO:1", "decide " + kB.code, kClosing}));
    EXPECT_TRUE(g().curCodePlanCompleted.empty());
    after_trading_end(host.context, host.data);
    std::string text = host.read_file(plan_file(live));
    EXPECT_EQ(text.find(kA.code), std::string::npos) << text;
    EXPECT_NE(text.find(kB.code), std::string::npos) << text;
  }
}

TEST(TradingPass, WithoutAScriptedDecisionTheGridDecisionDecidesEveryCode) {
  ScriptedHost host(false);
  start(host, {kA, kB});
  {
    ScriptedDecisions decisions;  // replaced for this block only
    handle_data(host.context, host.data);
    EXPECT_EQ(decisions.decided, (Lines{kA.code, kB.code}));
  }
  host.clear_log();
  // The planted plans hold no day's statistics: the real decision refuses
  // each of them with its error line, and the pass goes on to its end.
  handle_data(host.context, host.data);
  EXPECT_EQ(host.log_texts(), (Lines{"NO:1", kA.code + " 历史数据太少，不能进行velmora，请选择别的标的", "NO:2",
                                     kB.code + " 历史数据太少，不能进行velmora，请选择别的标的", kClosing}));
}

TEST(DelSecurity, RemovesEveryOccurrenceAndKeepsTheOrderOfTheRest) {
  struct Case {
    Lines before;
    std::string code;
    Lines after;
  } cases[] = {
      {{"A", "B", "A", "C"}, "A", {"B", "C"}},
      {{"A", "B", "C"}, "B", {"A", "C"}},
      {{"A", "B"}, "Z", {"A", "B"}},
      {{}, "A", {}},
      {{"A"}, "A", {}},
  };
  ScriptedHost host(false);
  host.bind();
  initialize(host.context);
  for (const auto& c : cases) {
    g().security = c.before;
    delSecurity(c.code);
    EXPECT_EQ(g().security, c.after) << "delSecurity(" << c.code << ")";
  }
}

}  // namespace
}  // namespace velmora
