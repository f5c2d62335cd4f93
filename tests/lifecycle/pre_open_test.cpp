// The pre-open sequence: its steps in order, the silent gate, the record dump,
// and the dormant state carried across mornings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "lifecycle/callbacks.hpp"
#include "lifecycle/plan_fixture.hpp"
#include "lifecycle/pre_open.hpp"
#include "params/explain.hpp"
#include "state/state.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

using testing::ScriptedDecisions;
using testing::ScriptedHost;
using Lines = std::vector<std::string>;

// Drives before_trading_start from plan files on a scripted host and checks the log, the universe
// calls and the state. A valid load sets the universe, runs the ex-rights step, dumps each plan
// with its explanation, runs the statistics and logs a closing line; an invalid one stops after
// the quote levels' line. Files are written before the pre-open call that reads them, and the
// seams are replaced after initialize. The later tests add handle_data and after_trading_end to
// follow the completion list and the dormant state over several days.
std::string mode_name(bool live) { return live ? "live" : "backtest"; }
std::string plan_file(bool live) { return live ? "velmora_config.txt" : "test_velmora_config.txt"; }
std::string system_file(bool live) { return live ? "velmora_param.tmp" : "test_velmora_param.tmp"; }

// Two plans as a user writes them: the second holds fractional whole numbers
// and lacks sellOnlyOneAtLoss, which the loader appends.
const std::string kPlans =
    "\"512880.SS\":{\"name\":\"证券ETF\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
    "\"basePrice\":1.05,\"upPrice\":1.2,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,"
    "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":2000,"
    "\"sellOnlyOneAtLoss\":\"否\"},\n"
    "\"159915.SZ\":{\"name\":\"创业板ETF\",\"planTotalShares\":10000,\"minHoldPercent\":10.0,\"isAutoParam\":\"是\","
    "\"basePrice\":2.0,\"upPrice\":2.5,\"downPrice\":1.5,\"upGridRate\":0.02,\"downGridRate\":0.015,"
    "\"oneGridAmount\":500,\"firstBuyFlag\":\"自动买入\",\"firstBuyGrids\":4,\"planPositionAmount\":0},\n";
// The two records mix kinds on purpose: max_price is 1.1 in the first and a whole 0 in the second,
// min_price 0.95 and a whole 999999. The dump must show each number in the kind the file gave it.
const std::string kSystem =
    "\"512880.SS\":{\"code\":\"512880.SS\",\"gridGrowthPercent\":0,\"goldenValue\":0.382,\"contiuneBuyCnt\":1,"
    "\"contiuneSellCnt\":0,\"fallbackRate\":0.002,\"reboundRate\":0.0125,\"max_price\":1.1,\"min_price\":0.95,"
    "\"lastTradeType\":\"买入\",\"inflectPointRestart\":\"半坡重启\",\"last_exrights_date\":\"20000101\","
    "\"lowLevelHorStart\":\"MA5\",\"lowLevelHorEnd\":\"MA10\",\"bottomUpFlag\":\"否\",\"bottomUpStart\":\"MA1\","
    "\"bottomUpEnd\":\"MA5\"},\n"
    "\"159915.SZ\":{\"code\":\"159915.SZ\",\"gridGrowthPercent\":0.1,\"goldenValue\":0.5,\"contiuneBuyCnt\":0,"
    "\"contiuneSellCnt\":2,\"fallbackRate\":0.002,\"reboundRate\":0.002,\"max_price\":0,\"min_price\":999999,"
    "\"lastTradeType\":\"卖出\",\"inflectPointRestart\":\"半坡累计\",\"last_exrights_date\":\"20240101\","
    "\"lowLevelHorStart\":\"MA5\",\"lowLevelHorEnd\":\"MA10\",\"bottomUpFlag\":\"是\",\"bottomUpStart\":\"MA1\","
    "\"bottomUpEnd\":\"MA5\"},\n";
const std::string kPublic = "{\"buyPriceLevel\":\"卖一价\",\"sellPriceLevel\":\"买一价\"}";
const std::string kCountLine = "当前股票、基金数量：2['512880.SS', '159915.SZ']";
const std::string kPublicLine = "公共参数，买入价格：卖一价，卖出价格：买一价";
const std::string kHeading = "当前用户参数、系统参数：";
const std::string kDone = "盘前处理完成\n ";

// The plan and system files are named by mode, while the public parameters have one name for both.
// Calling this again later in a test puts back plans that a sweep has removed.
void write_fixture(ScriptedHost& host, bool live) {
  host.write_file(plan_file(live), kPlans);
  host.write_file(system_file(live), kSystem);
  host.write_file("velmora_public_param.tmp", kPublic);
}

// The pre-open adaptation replaced for one test: each step logs a marker and
// notes whether the universe had been set when it ran.
struct ScriptedMorning {
  // Built before the constructor body replaces the seams, so it holds the real ones and puts them
  // back at the end of the test. The lambdas keep this object's address and a reference to the
  // host, so declare it after the host and do not copy it.
  SeamsGuard guard;
  Lines calls;
  explicit ScriptedMorning(ScriptedHost& host) {
    seams().do_exrights = [this, &host](host::Context&, host::Data&) {
      // The count is taken when the step runs: "universe_calls=1" means the universe had already
      // been set by then.
      calls.push_back("exrights universe_calls=" + std::to_string(host.universe_calls.size()));
      host::log().info(Value("exrights"));
    };
    seams().updateUpPriceForAutoP = [this](host::Context&, host::Data&) {
      calls.push_back("statistics");
      host::log().info(Value("statistics"));
    };
  }
};

// Builds the expected text from the current state with the same explain functions, so it checks
// where the explanation stands in the log, not its wording. Call it after the pre-open run, and
// only if nothing changed the records after the dump.
std::string explanation(const std::string& code) {
  return explainParamObj(g().paramObj.at(code)) + "\n-> " + explainOtherParamObj(g().otherParamObj.at(code));
}

TEST(PreOpen, DumpOfTwoPlansShowsEveryFieldWithItsKindThenTheExplanations) {
  // Backtest with the real ex-rights step, which leaves the prices as read.
  ScriptedHost host(false);
  write_fixture(host, false);
  host.bind();
  initialize(host.context);
  host.clear_log();
  SeamsGuard guard;
  // Replaced by a bare marker, so the run needs no market data and the records stay as they were
  // dumped.
  seams().updateUpPriceForAutoP = [](host::Context&, host::Data&) { host::log().info(Value("statistics")); };
  before_trading_start(host.context, host.data);

  // curPer: 50 is in neither plan text; the load adds it as the last field. Whole numbers such as
  // minHoldPercent: 0 carry no decimal point.
  const std::string a =
      "------------------ 512880.SS ------------------ \n"
      "name: 证券ETF, planTotalShares: 0, minHoldPercent: 0, isAutoParam: 否, basePrice: 1.05, upPrice: 1.2, "
      "downPrice: 0.84, upGridRate: 0.01, downGridRate: 0.008, oneGridAmount: 1000, firstBuyFlag: 手工填写, "
      "firstBuyGrids: 2, planPositionAmount: 2000, sellOnlyOneAtLoss: 否, curPer: 50"
      "\n \n"
      "code: 512880.SS, gridGrowthPercent: 0, goldenValue: 0.382, contiuneBuyCnt: 1, contiuneSellCnt: 0, "
      "fallbackRate: 0.002, reboundRate: 0.0125, max_price: 1.1, min_price: 0.95, lastTradeType: 买入, "
      "inflectPointRestart: 半坡重启, last_exrights_date: 20000101, lowLevelHorStart: MA5, lowLevelHorEnd: MA10, "
      "bottomUpFlag: 否, bottomUpStart: MA1, bottomUpEnd: MA5"
      "\n ";
  // Here minHoldPercent and basePrice were written as 10.0 and 2.0 and keep their ".0".
  // sellOnlyOneAtLoss is missing from this plan's text, so the loader's default appears after the
  // user's fields and before curPer.
  const std::string b =
      "------------------ 159915.SZ ------------------ \n"
      "name: 创业板ETF, planTotalShares: 10000, minHoldPercent: 10.0, isAutoParam: 是, basePrice: 2.0, "
      "upPrice: 2.5, downPrice: 1.5, upGridRate: 0.02, downGridRate: 0.015, oneGridAmount: 500, "
      "firstBuyFlag: 自动买入, firstBuyGrids: 4, planPositionAmount: 0, sellOnlyOneAtLoss: 否, curPer: 50"
      "\n \n"
      "code: 159915.SZ, gridGrowthPercent: 0.1, goldenValue: 0.5, contiuneBuyCnt: 0, contiuneSellCnt: 2, "
      "fallbackRate: 0.002, reboundRate: 0.002, max_price: 0, min_price: 999999, lastTradeType: 卖出, "
      "inflectPointRestart: 半坡累计, last_exrights_date: 20240101, lowLevelHorStart: MA5, lowLevelHorEnd: MA10, "
      "bottomUpFlag: 是, bottomUpStart: MA1, bottomUpEnd: MA5"
      "\n ";
  // Nine lines: count, quote levels, heading, two for each of the two plans, statistics and the
  // closing line. The real ex-rights step adds none here.
  EXPECT_EQ(host.log_texts(), (Lines{kCountLine, kPublicLine, kHeading, a, explanation("512880.SS"), b,
                                     explanation("159915.SZ"), "statistics", kDone}));
  EXPECT_EQ(host.universe_calls, (std::vector<Lines>{{"512880.SS", "159915.SZ"}}));
}

TEST(PreOpen, StepsRunInOrderAndTheDumpFollowsTheExrightsAndPrecedesTheStatistics) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    write_fixture(host, live);
    host.bind();
    initialize(host.context);
    host.clear_log();
    ScriptedMorning morning(host);
    // the ex-rights step moves a price, the statistics add a run-time field
    seams().do_exrights = [&morning, &host, inner = seams().do_exrights](host::Context& c, host::Data& d) {
      inner(c, d);
      g().paramObj.at("512880.SS").set("basePrice", 1.234);
    };
    seams().updateUpPriceForAutoP = [inner = seams().updateUpPriceForAutoP](host::Context& c, host::Data& d) {
      inner(c, d);
      // A field that exists only once the statistics have run. If it showed up in the dump, the
      // dump would have come too late.
      g().paramObj.at("512880.SS").set("ma5", 1.2);
    };
    before_trading_start(host.context, host.data);
    Lines log = host.log_texts();
    // Asserted, because fixed positions are read below: 0 count, 1 quote levels, 2 ex-rights, 3
    // heading, 4 to 7 two lines per plan, 8 statistics, 9 closing line.
    ASSERT_EQ(log.size(), 10u) << mode_name(live);
    EXPECT_EQ(log[0], kCountLine);
    EXPECT_EQ(log[1], kPublicLine);
    EXPECT_EQ(log[2], "exrights");
    EXPECT_EQ(log[3], kHeading);
    // 1.234 was set by the ex-rights step in place of the file's 1.05, so the dump shows the
    // adjusted price.
    EXPECT_NE(log[4].find(", basePrice: 1.234, "), std::string::npos) << log[4];
    for (int k : {4, 6}) EXPECT_EQ(log[k].find("ma5"), std::string::npos) << log[k];
    EXPECT_EQ(log[8], "statistics");
    EXPECT_EQ(log[9], kDone);
    EXPECT_EQ(morning.calls, (Lines{"exrights universe_calls=1", "statistics"})) << mode_name(live);
    EXPECT_EQ(g().buyPriceLevel, "卖一价");
    EXPECT_EQ(g().sellPriceLevel, "买一价");
    EXPECT_TRUE(g().param_is_ok);
  }
}

// The gate sits after the day's reset and the reading of the public parameters, and before the
// universe is set. A bad plan file therefore still clears yesterday's orders and flag, but no
// later step runs.
TEST(PreOpen, InvalidPlansEndTheSequenceSilentlyAfterResettingTheDay) {
  struct Case {
    const char* what;
    std::string plans;  // the user plan file's text
  } cases[] = {
      {"emptied by the last completed plan", ""},
      {"shorter than ten characters", "{\"a\":1}"},
      {"a plan without its upper bound",
       "\"512880.SS\":{\"name\":\"证券ETF\",\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,"
       "\"oneGridAmount\":1000,\"basePrice\":1.05,\"firstBuyGrids\":2,\"firstBuyFlag\":\"手工填写\","
       "\"planPositionAmount\":2000,\"isAutoParam\":\"否\",\"planTotalShares\":0},\n"},
      {"an upper bound below the lower one",
       "\"512880.SS\":{\"name\":\"证券ETF\",\"upPrice\":0.8,\"downPrice\":0.84,\"upGridRate\":0.01,"
       "\"downGridRate\":0.008,\"oneGridAmount\":1000,\"basePrice\":1.05,\"firstBuyGrids\":2,"
       "\"firstBuyFlag\":\"手工填写\",\"planPositionAmount\":2000,\"isAutoParam\":\"否\",\"planTotalShares\":0},\n"},
  };
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      ScriptedHost host(live);
      host.write_file(plan_file(live), c.plans);
      host.write_file("velmora_public_param.tmp", kPublic);
      host.bind();
      initialize(host.context);
      // Leftovers of the day before: a pending order, a lowered flag and a completed code. The
      // first two must be reset even though the load fails; the completed code must stay.
      Record pending;
      pending.set("orderId", "order-1");
      g().order_status.set("512880.SS", pending);
      g().todayBottomUpFlag = false;
      g().curCodePlanCompleted = {"510300.SS"};
      host.clear_log();
      ScriptedMorning morning(host);
      before_trading_start(host.context, host.data);
      std::string where = mode_name(live) + ", " + c.what;
      EXPECT_FALSE(g().param_is_ok) << where;
      EXPECT_TRUE(g().todayBottomUpFlag) << where;
      EXPECT_TRUE(g().order_status.empty()) << where;
      // The quote levels come from their own file, so they are set even when the plans are
      // refused.
      EXPECT_EQ(g().buyPriceLevel, "卖一价") << where;
      EXPECT_EQ(g().curCodePlanCompleted, Lines{"510300.SS"}) << where;
      EXPECT_TRUE(host.universe_calls.empty()) << where;
      EXPECT_TRUE(morning.calls.empty()) << where;
      // after the loader's own report only the quote levels' line: no line of the sequence
      Lines log = host.log_texts();
      // Asserted first, because back() on an empty vector is undefined.
      ASSERT_FALSE(log.empty()) << where;
      EXPECT_EQ(log.back(), kPublicLine) << where;
      for (const auto& line : log) {
        EXPECT_NE(line, kHeading) << where;
        EXPECT_NE(line, kDone) << where;
      }
    }
  }
}

// The completion list has to outlive the morning because the sweep that acts on it belongs to
// handle_data. Pending orders are dropped, as they belong to the day before.
TEST(PreOpen, ValidPlansEmptyYesterdaysPendingOrdersAndKeepTheCompletionList) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    write_fixture(host, live);
    host.bind();
    initialize(host.context);
    Record pending;
    pending.set("orderId", "order-7");
    pending.set("tradeType", "反弹买入");
    g().order_status.set("512880.SS", pending);
    g().todayBottomUpFlag = false;
    g().curCodePlanCompleted = {"512880.SS"};
    ScriptedMorning morning(host);
    before_trading_start(host.context, host.data);
    EXPECT_TRUE(g().order_status.empty()) << mode_name(live);
    EXPECT_TRUE(g().todayBottomUpFlag);
    EXPECT_EQ(g().curCodePlanCompleted, Lines{"512880.SS"});
    // A listed code alone does not put the strategy to sleep; the pre-open run leaves that
    // decision to a later pass.
    EXPECT_FALSE(g().plan_completed);
  }
}

// A plan file that holds no plan is no valid file: the sequence stops at its
// gate, and no universe is named.
TEST(PreOpen, APlanFileWithoutPlansEndsTheSequenceAtItsGate) {
  ScriptedHost host(false);
  host.write_file(plan_file(false), "          ");  // ten blanks: read, no entries
  host.write_file(system_file(false), "");
  host.write_file("velmora_public_param.tmp", kPublic);
  host.bind();
  initialize(host.context);
  host.clear_log();
  ScriptedMorning morning(host);
  before_trading_start(host.context, host.data);
  EXPECT_EQ(host.log_texts(), (Lines{"计划全部完成或者参数错误，请检查：velmora_config.txt", kPublicLine}));
  EXPECT_TRUE(host.universe_calls.empty());
  EXPECT_FALSE(g().param_is_ok);
}

TEST(PreOpen, AFailingStepEndsTheSequenceWithoutTheClosingLine) {
  // The real adaptation with a failing host: in live trading the ex-rights
  // query fails before the dump; in backtest the ex-rights step returns and
  // the statistics fail at their first host request, after their opening line.
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    write_fixture(host, live);
    host.bind();
    initialize(host.context);
    host.clear_log();
    SeamsGuard guard;
    // Set after initialize so that start-up is not affected. The mode picks the request because
    // the ex-rights step queries the host in live trading, whereas in backtest the first request
    // comes from the statistics.
    host.fail_operation = live ? "get_stock_exrights" : "get_stock_info";
    try {
      before_trading_start(host.context, host.data);
      // ADD_FAILURE, unlike FAIL, does not leave the test, so the other mode and the log checks
      // still run.
      ADD_FAILURE() << mode_name(live) << ": no failure";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), live ? "scripted failure of get_stock_exrights"
                                            : "scripted failure of get_stock_info");
    }
    Lines log = host.log_texts();
    // Live stops after the count and the quote levels: 2 lines. Backtest adds the heading, four
    // dump lines and the opening line of the statistics: 2 + 1 + 4 + 1 = 8.
    EXPECT_EQ(log.size(), live ? 2u : 8u) << mode_name(live);
    EXPECT_EQ(std::count(log.begin(), log.end(), kHeading), live ? 0 : 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), kDone), 0);
    // The universe is set before either failing step and is not taken back when the sequence ends
    // early.
    EXPECT_EQ(host.universe_calls.size(), 1u);
  }
}

TEST(PreOpen, AFieldOfAKindItsExplanationCannotShowEndsTheDump) {
  ScriptedHost host(false);
  write_fixture(host, false);
  host.bind();
  initialize(host.context);
  host.clear_log();
  ScriptedMorning morning(host);
  // Turns the name from a text into the number 7. The listing can show any such value, but the
  // explanation needs a text and throws. This also replaces the scripted step, so no ex-rights
  // marker is logged or recorded.
  seams().do_exrights = [](host::Context&, host::Data&) { g().paramObj.at("512880.SS").set("name", 7); };
  EXPECT_THROW(before_trading_start(host.context, host.data), Error);
  Lines log = host.log_texts();
  // Count, quote levels, heading and the first plan's listing. The listing is logged before its
  // explanation is built, so the offending value is visible in the log.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], kHeading);
  EXPECT_NE(log[3].find("name: 7, "), std::string::npos) << log[3];
  EXPECT_TRUE(morning.calls.empty());
}

TEST(Dormancy, LastsAcrossMorningsUntilTheStrategyIsStartedAgain) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    write_fixture(host, live);
    host.bind();
    initialize(host.context);
    ScriptedMorning morning(host);
    ScriptedDecisions decisions;
    // Day 1: both plans sell out in the first pass and are swept.
    before_trading_start(host.context, host.data);
    decisions.action = [](const std::string& code, Record&, Record&) { g().curCodePlanCompleted.push_back(code); };
    handle_data(host.context, host.data);
    ASSERT_TRUE(g().plan_completed) << mode_name(live);
    EXPECT_EQ(host.read_file(plan_file(live)), "");
    decisions.action = nullptr;
    host.clear_log();
    handle_data(host.context, host.data);
    after_trading_end(host.context, host.data);
    EXPECT_EQ(host.log_texts(), (Lines{"休眠：所有计划完成", "参数保存成功", "盘后处理完成\n "}));

    // Day 2: the emptied user plan file fails the load: the parameter error.
    // The plans ended as planned, so neither the load's message nor the
    // bar's is an error entry.
    host.context.blotter.current_dt.text = "2024-03-06 10:00:00";
    host.clear_log();
    before_trading_start(host.context, host.data);
    EXPECT_EQ(host.log_texts(), (Lines{"计划全部完成或者参数错误，请检查：velmora_config.txt",
                                       "公共参数，买入价格：卖一价，卖出价格：买一价"}))
        << mode_name(live);
    for (const auto& e : host.log_entries) EXPECT_EQ(e.level, "info") << mode_name(live) << ": " << e.text;
    host.clear_log();
    handle_data(host.context, host.data);
    EXPECT_EQ(host.log_texts(), Lines{"参数错误，请检查参数文件！"});
    for (const auto& e : host.log_entries) EXPECT_EQ(e.level, "info") << mode_name(live) << ": " << e.text;

    // Day 3: the user writes plans again; they load, but the strategy sleeps.
    write_fixture(host, live);
    host.context.blotter.current_dt.text = "2024-03-07 10:00:00";
    before_trading_start(host.context, host.data);
    ASSERT_TRUE(g().param_is_ok);
    host.clear_log();
    handle_data(host.context, host.data);
    EXPECT_EQ(host.log_texts(), Lines{"休眠：所有计划完成"});
    EXPECT_EQ(decisions.decided.size(), 2u);

    // Started again: the plans are traded.
    host.clear_log();
    initialize(host.context);
    before_trading_start(host.context, host.data);
    host.clear_log();
    handle_data(host.context, host.data);
    EXPECT_EQ(host.log_texts(), (Lines{"NO:1", "decide 512880.SS", "NO:2", "decide 159915.SZ", "------------\n "}));
  }
}

TEST(PlanCompletionSweep, ACodeListedDuringTheWindowIsRemovedByTheFirstFullPassOfTheNextDay) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    write_fixture(host, live);
    host.bind();
    initialize(host.context);
    ScriptedMorning morning(host);
    ScriptedDecisions decisions;
    before_trading_start(host.context, host.data);
    // a sell-out booked at 14:57 lists the code; the day's last passes end at the window
    g().curCodePlanCompleted.push_back("512880.SS");
    // Inside the no-trade window a pass returns before the sweep, so the listed code is still
    // there when the day ends and the closing save writes its plan to the file.
    host.context.blotter.current_dt.text = "2024-03-05 14:57:00";
    handle_data(host.context, host.data);
    after_trading_end(host.context, host.data);

    // next morning the plan is back from the record files, and the list is kept
    host.context.blotter.current_dt.text = "2024-03-06 09:30:00";
    before_trading_start(host.context, host.data);
    ASSERT_NE(g().paramObj.find("512880.SS"), nullptr) << mode_name(live);
    host.clear_log();
    handle_data(host.context, host.data);
    host.context.blotter.current_dt.text = "2024-03-06 09:31:00";
    handle_data(host.context, host.data);
    // At 09:30 the window is still closed and the pass logs one line. The 09:31 pass runs in full:
    // the sweep comes after the decisions, so the listed code is decided once more before its plan
    // is removed and the files are saved.
    EXPECT_EQ(host.log_texts(),
              (Lines{"这段时间不交易，可国债逆回购，2024-03-06 09:30:00", "NO:1", "decide 512880.SS", "NO:2",
                     "decide 159915.SZ", "证券ETF512880.SS 计划完成", "参数保存成功", "------------\n "}))
        << mode_name(live);
    EXPECT_EQ(g().security, Lines{"159915.SZ"});
    // The sweep saves as well as removing the plan from memory; otherwise the next morning would
    // load it again.
    EXPECT_EQ(host.read_file(plan_file(live)).find("512880.SS"), std::string::npos);
  }
}

TEST(RecordListing, ShowsTextsAsTheyAreAndNumbersWithTheirKind) {
  Record r;
  r.set("name", "证券ETF");
  r.set("a", 1000);
  r.set("b", 1000.0);
  // The product is not exactly 1.8 in binary floating point. The listing must show the digits that
  // read back to the same number, not a rounded 1.8.
  r.set("c", 0.018 * 100);
  r.set("d", 1e-05);
  r.set("e", true);
  r.set("f", Value());
  // An empty text leaves nothing after the colon, so the expected line ends in a space, whereas a
  // value that is not set shows as None.
  r.set("g", "");
  EXPECT_EQ(record_listing(r), "name: 证券ETF, a: 1000, b: 1000.0, c: 1.7999999999999998, d: 1e-05, e: True, f: None, g: ");
  EXPECT_EQ(record_listing(Record{}), "");
}

}  // namespace
}  // namespace velmora
