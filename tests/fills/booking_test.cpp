// Booking of every trade type in both modes: live through the trade-report
// callback, backtest through the transition the decision engine calls. Each
// case checks the whole records (values and kinds), the saved record lines,
// the strategy log and the host-log order.
#include <gtest/gtest.h>

#include <utility>

#include "core/number.hpp"
#include "fills/booking.hpp"
#include "fills/plan_fixture.hpp"
#include "host/text_form.hpp"
#include "lifecycle/callbacks.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::kCode;
using testing::ScriptedHost;
using Fields = std::vector<std::pair<std::string, Value>>;

// Name and code run together without a space, as in the messages of the booking.
const std::string kPrefix = "证券ETF512880.SS";
const std::string kResetLine = kPrefix + " 复原回落、反弹参数";
const std::string kSaved = "参数保存成功";

// Adds the kind to the text, so that a failure between an integer and a floating-point value of
// equal size can be read.
std::string show(const Value& v) { return repr_text(v) + " (" + std::string(v.kind_name()) + ")"; }

// Changes a copy and returns it; the caller's record stays as it was. The calls can be nested, and
// then the outer field list wins over the inner one.
Record with(Record r, const Fields& fields) {
  for (const auto& [k, v] : fields) r.set(k, v);
  return r;
}

// Every field of `actual` has the expected value and kind, in the expected order.
void expect_record(const Record& expected, const Record& actual, const char* which) {
  // Comparing the key lists also catches a field that the booking added, which the loop over the
  // expected fields would miss.
  EXPECT_EQ(actual.keys(), expected.keys()) << which << ": field order";
  for (const auto& [k, v] : expected) {
    const Value* got = actual.find(k);
    // The assertion leaves this helper before the null pointer is dereferenced; the caller goes on
    // with its other checks.
    ASSERT_NE(got, nullptr) << which << "." << k;
    // Identity is stricter than equality here: 2000 and 2000.0 must not pass for each other,
    // because the kind also decides the text in the file and in the log.
    EXPECT_TRUE(v.identical(*got)) << which << "." << k << ": expected " << show(v) << ", got " << show(*got);
  }
}

// A case lists only differences. Whatever plan1 and sys1 leave out is expected to keep its loaded
// value, so an unwanted change to another field fails the case as well. The strategy log is given
// apart from the host messages because the reset and save lines do not go there.
struct BookingCase {
  const char* name;
  bool live;
  const char* tradeType;
  Value amount, price;
  Fields plan0, sys0;  // changes to the loaded records before the booking
  Fields plan1, sys1;  // every field the booking changes, with its new value
  std::vector<std::string> messages;  // host log of the booking itself
  std::vector<std::string> strategyLog;
  std::vector<std::string> completed;
  std::string planLine, sysLine;  // the saved entry lines, without "\n"
};

// The loaded system record every case starts from: a run of two buys after a
// sell, a trailing range of 0.95 to 1.1 and thresholds away from 0.002.
const Fields kRunningSystem = {{"contiuneBuyCnt", 2},      {"contiuneSellCnt", 1}, {"max_price", 1.1},
                               {"min_price", 0.95},        {"fallbackRate", 0.0123}, {"reboundRate", 0.0045},
                               {"inflectPointRestart", "半坡累计"}};

// Wraps the fields in the fixed start and end of a saved plan entry. Field order and number format
// are part of the expectation, since the file is compared as text.
std::string plan_line(const std::string& fields) { return "\"512880.SS\":{\"name\":\"证券ETF\"," + fields + "},"; }
// The fields after the given ones are the same in every case, as no booking here changes them;
// they are written out so that the whole saved line is checked.
std::string sys_line(const std::string& fields) {
  return "\"512880.SS\":{\"code\":\"512880.SS\"," + fields +
         ",\"last_exrights_date\":\"20000101\",\"lowLevelHorStart\":\"MA5\",\"lowLevelHorEnd\":\"MA10\","
         "\"bottomUpFlag\":\"否\",\"bottomUpStart\":\"MA1\",\"bottomUpEnd\":\"MA5\"},";
}

// Runs one case from loading to file. Live cases go through a pending order and a trade report,
// backtest cases call the booking directly, and both then face the same checks on records, logs
// and files.
void run_booking_case(const BookingCase& c) {
  SCOPED_TRACE(std::string(c.name) + (c.live ? " (live)" : " (backtest)") + ": " + c.tradeType + " of " +
               show(c.amount) + " at " + show(c.price));
  ScriptedHost host(c.live);
  testing::start(host);
  const Record plan0 = with(testing::loaded_plan(), c.plan0);
  // The running state is applied first and the case's own changes after it, so a case can override
  // a field such as lastTradeType.
  const Record sys0 = with(with(testing::loaded_system(), kRunningSystem), c.sys0);
  testing::install_plan(kCode, plan0, sys0);

  std::vector<std::string> expectedLog;
  if (c.live) {
    // The pending order has to be in place before the report arrives, because trade type, amount
    // and price of the booking come from it.
    g().order_status.set(kCode, testing::pending_order(kCode, c.tradeType, c.amount, c.price));
    // The report's own amount and price differ from the pending order's: the
    // pending order is what gets booked.
    const Value report = testing::trade_report("8", kCode, 99, 9.99);
    const Value list(List{report});
    on_trade_response(host.context, list);
    // The callback logs the notice, the whole list, the single report and the trade type before it
    // books; the booking's own messages are appended to these.
    expectedLog = {"收到交易完成信息", host::log_text(list), host::log_text(report), c.tradeType};
  } else {
    // The return value tells the caller that a rule for the trade type was found and applied.
    EXPECT_TRUE(book_trade(BookingMode::Backtest, kCode, Value(c.tradeType), c.amount, c.price));
  }
  expectedLog.insert(expectedLog.end(), c.messages.begin(), c.messages.end());

  // The expected record is built from the loaded one plus the listed changes, so it is independent
  // of what the booking has written.
  expect_record(with(plan0, c.plan1), g().paramObj.at(kCode), "UserParams");
  expect_record(with(sys0, c.sys1), g().otherParamObj.at(kCode), "SystemParams");
  EXPECT_EQ(host.log_texts(), expectedLog);
  EXPECT_EQ(testing::strategy_log_lines(host), c.strategyLog);
  EXPECT_EQ(g().curCodePlanCompleted, c.completed);
  // In live mode the booked order must be gone from the pending list; in backtest none was
  // entered.
  EXPECT_TRUE(g().order_status.empty());
  // Backtest files carry a prefix, which keeps a test run from overwriting the parameters of live
  // trading.
  const std::string mode = c.live ? "" : "test_";
  const std::string other = c.live ? "test_" : "";
  // The whole file is compared, not a part of it, so the single entry must be its only content.
  EXPECT_EQ(host.read_file(mode + "velmora_config.txt"), c.planLine + "\n");
  EXPECT_EQ(host.read_file(mode + "velmora_param.tmp"), c.sysLine + "\n");
  // A booking writes to the files of its own mode and must not create those of the other.
  EXPECT_FALSE(host.file_exists(other + "velmora_config.txt") || host.file_exists(other + "velmora_param.tmp"));
}

// A first buy replaces the position and does not add to it: with 500 held and 2000 bought, the
// record holds 2000. It also sets the flag back to manual, makes the trade price the new base,
// raises the buy count from 2 to 3 and clears the sell count.
TEST(Booking, FirstBuy) {
  // Live keeps the bounds and records one lot. Backtest with automatic parameters derives the
  // bounds from the price: 2.5 × 1.1 = 2.75 and 2.5 × (1 − 3 × 0.008) = 2.44. They have to be set
  // before the extremes are handled: 2.5 is above the old bound of 1.2 but below 2.75, and the
  // extremes restart. In the third case the bound stays at 1.2, so at 1.3 the range of 0.95 to
  // 1.1, the rebound threshold and the restart mark carry on, and only the fall-back threshold
  // returns to 0.002.
  const BookingCase cases[] = {
      {"live: one lot recorded, bounds kept also with automatic parameters, position replaced", true, "首次买入",
       2000, 0.95,
       {{"firstBuyFlag", "自动买入"}, {"isAutoParam", "是"}, {"planPositionAmount", 500}},
       {},
       {{"firstBuyFlag", "手工填写"}, {"firstBuyGrids", 1}, {"basePrice", 0.95}, {"planPositionAmount", 2000}},
       {{"contiuneBuyCnt", 3}, {"contiuneSellCnt", 0}, {"max_price", 0.95}, {"min_price", 0.95},
        {"fallbackRate", 0.002}, {"reboundRate", 0.002}, {"inflectPointRestart", "半坡重启"}},
       {kPrefix + "首次买入股数：2000", kResetLine, kSaved},
       {kPrefix + "首次买入股数：2000"},
       {},
       plan_line("\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"是\",\"basePrice\":0.95,"
                 "\"upPrice\":1.2,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,"
                 "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":1,"
                 "\"planPositionAmount\":2000,\"sellOnlyOneAtLoss\":\"否\""),
       sys_line("\"gridGrowthPercent\":0,\"goldenValue\":0.382,\"contiuneBuyCnt\":3,\"contiuneSellCnt\":0,"
                "\"fallbackRate\":0.002,\"reboundRate\":0.002,\"max_price\":0.95,\"min_price\":0.95,"
                "\"lastTradeType\":\"买入\",\"inflectPointRestart\":\"半坡重启\"")},
      {"backtest, automatic parameters: bounds from the price, lots unchanged", false, "首次买入", 2000, 2.5,
       {{"firstBuyFlag", "自动买入"}, {"isAutoParam", "是"}, {"planPositionAmount", 0}},
       {{"lastTradeType", "卖出"}},
       {{"firstBuyFlag", "手工填写"}, {"basePrice", 2.5}, {"upPrice", 2.75}, {"downPrice", 2.44},
        {"planPositionAmount", 2000}},
       {{"contiuneBuyCnt", 3}, {"contiuneSellCnt", 0}, {"max_price", 2.5}, {"min_price", 2.5},
        {"fallbackRate", 0.002}, {"reboundRate", 0.002}, {"inflectPointRestart", "半坡重启"},
        {"lastTradeType", "买入"}},
       {kPrefix + "首次买入股数：2000", kResetLine, kSaved},
       {kPrefix + "首次买入股数：2000"},
       {},
       plan_line("\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"是\",\"basePrice\":2.5,"
                 "\"upPrice\":2.75,\"downPrice\":2.44,\"upGridRate\":0.01,\"downGridRate\":0.008,"
                 "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,"
                 "\"planPositionAmount\":2000,\"sellOnlyOneAtLoss\":\"否\""),
       sys_line("\"gridGrowthPercent\":0,\"goldenValue\":0.382,\"contiuneBuyCnt\":3,\"contiuneSellCnt\":0,"
                "\"fallbackRate\":0.002,\"reboundRate\":0.002,\"max_price\":2.5,\"min_price\":2.5,"
                "\"lastTradeType\":\"买入\",\"inflectPointRestart\":\"半坡重启\"")},
      {"backtest above the upper bound after a sell: the direction is set first, extremes carry on", false,
       "首次买入", 2000.0, 1.3,
       {{"firstBuyFlag", "指定价格"}},
       {{"lastTradeType", "卖出"}},
       {{"firstBuyFlag", "手工填写"}, {"basePrice", 1.3}, {"planPositionAmount", 2000.0}},
       {{"contiuneBuyCnt", 3}, {"contiuneSellCnt", 0}, {"fallbackRate", 0.002}, {"lastTradeType", "买入"}},
       {kPrefix + "首次买入股数：2000.0", kSaved},
       {kPrefix + "首次买入股数：2000.0"},
       {},
       plan_line("\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\",\"basePrice\":1.3,"
                 "\"upPrice\":1.2,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,"
                 "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,"
                 "\"planPositionAmount\":2000.0,\"sellOnlyOneAtLoss\":\"否\""),
       sys_line("\"gridGrowthPercent\":0,\"goldenValue\":0.382,\"contiuneBuyCnt\":3,\"contiuneSellCnt\":0,"
                "\"fallbackRate\":0.002,\"reboundRate\":0.0045,\"max_price\":1.1,\"min_price\":0.95,"
                "\"lastTradeType\":\"买入\",\"inflectPointRestart\":\"半坡累计\"")},
  };
  for (const auto& c : cases) run_booking_case(c);
}

// The position falls by the amount sold, and the log line shows amount and position before the
// sale, so it must be built before the subtraction is stored. A result of zero or less completes
// the plan: 1000 − 1200 leaves -200 and counts as sold out.
TEST(Booking, FallbackSell) {
  // One template serves all sells, because they share the price of 1.05 and differ in the saved
  // plan only by the automatic flag and the position.
  const std::string soldOutPlan =
      "\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"%AUTO%\",\"basePrice\":1.05,"
      "\"upPrice\":1.2,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,"
      "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,"
      "\"planPositionAmount\":%POS%,\"sellOnlyOneAtLoss\":\"否\"";
  // The lengths 6 and 5 are those of the two markers and must change with them. The text is copied
  // first, so the template can be filled again for the next case.
  auto planText = [&](const std::string& autoParam, const std::string& pos) {
    std::string s = soldOutPlan;
    s.replace(s.find("%AUTO%"), 6, autoParam);
    s.replace(s.find("%POS%"), 5, pos);
    return plan_line(s);
  };
  // The system record ends the same after a partial sell, a sell-out and an oversell: sells go
  // from 1 to 2, buys to 0, and both extremes restart at 1.05.
  const std::string soldSys =
      sys_line("\"gridGrowthPercent\":0,\"goldenValue\":0.382,\"contiuneBuyCnt\":0,\"contiuneSellCnt\":2,"
               "\"fallbackRate\":0.002,\"reboundRate\":0.002,\"max_price\":1.05,\"min_price\":1.05,"
               "\"lastTradeType\":\"卖出\",\"inflectPointRestart\":\"半坡重启\"");
  const Fields soldSysFields = {{"contiuneBuyCnt", 0},        {"contiuneSellCnt", 2},    {"max_price", 1.05},
                                {"min_price", 1.05},          {"fallbackRate", 0.002},   {"reboundRate", 0.002},
                                {"inflectPointRestart", "半坡重启"}, {"lastTradeType", "卖出"}};
  // Written instead of the completion entry when a backtest sells out a plan with automatic
  // parameters. It goes to both logs, after the reset line and before the save.
  const std::string autoDone = kPrefix + " 计划完成，因为是全自动参数，继续等待下次的买入时机。";
  // Automatic parameters matter for completion in backtest only. The same sell-out in live trading
  // puts the code on the completed list, while the backtest keeps the plan waiting for its next
  // buy. The sale of 700.0 from 1000 shows that a floating-point amount turns the position into
  // 300.0, in the record as well as in the file.
  const BookingCase cases[] = {
      {"live partial sell: the line shows the position before the sale", true, "回落卖出", 1000, 1.05,
       {{"planPositionAmount", 3000}},
       {},
       {{"basePrice", 1.05}, {"planPositionAmount", 2000}},
       soldSysFields,
       {kPrefix + "卖出数量：1000/3000", kResetLine, kSaved},
       {kPrefix + "卖出数量：1000/3000"},
       {},
       planText("否", "2000"),
       soldSys},
      {"live sell-out completes a plan with automatic parameters too", true, "回落卖出", 1000, 1.05,
       {{"planPositionAmount", 1000}, {"isAutoParam", "是"}},
       {},
       {{"basePrice", 1.05}, {"planPositionAmount", 0}},
       soldSysFields,
       {kPrefix + "卖出数量：1000/1000", kResetLine, kSaved},
       {kPrefix + "卖出数量：1000/1000"},
       {kCode},
       planText("是", "0"),
       soldSys},
      {"live oversell leaves a negative position and completes", true, "回落卖出", 1200, 1.05,
       {{"planPositionAmount", 1000}},
       {},
       {{"basePrice", 1.05}, {"planPositionAmount", -200}},
       soldSysFields,
       {kPrefix + "卖出数量：1200/1000", kResetLine, kSaved},
       {kPrefix + "卖出数量：1200/1000"},
       {kCode},
       planText("否", "-200"),
       soldSys},
      {"backtest partial sell of a fractional amount", false, "回落卖出", 700.0, 1.05,
       {{"planPositionAmount", 1000}},
       {},
       {{"basePrice", 1.05}, {"planPositionAmount", 300.0}},
       soldSysFields,
       {kPrefix + "卖出数量：700.0/1000", kResetLine, kSaved},
       {kPrefix + "卖出数量：700.0/1000"},
       {},
       planText("否", "300.0"),
       soldSys},
      {"backtest sell-out completes a plan without automatic parameters", false, "回落卖出", 1000, 1.05,
       {{"planPositionAmount", 1000}},
       {},
       {{"basePrice", 1.05}, {"planPositionAmount", 0}},
       soldSysFields,
       {kPrefix + "卖出数量：1000/1000", kResetLine, kSaved},
       {kPrefix + "卖出数量：1000/1000"},
       {kCode},
       planText("否", "0"),
       soldSys},
      {"backtest sell-out keeps a plan with automatic parameters", false, "回落卖出", 1000, 1.05,
       {{"planPositionAmount", 1000}, {"isAutoParam", "是"}},
       {},
       {{"basePrice", 1.05}, {"planPositionAmount", 0}},
       soldSysFields,
       {kPrefix + "卖出数量：1000/1000", kResetLine, autoDone, kSaved},
       {kPrefix + "卖出数量：1000/1000", autoDone},
       {},
       planText("是", "0"),
       soldSys},
  };
  for (const auto& c : cases) run_booking_case(c);
}

// A rebound buy adds to the position, makes the trade price the base and restarts the extremes
// there. The kind follows the amount: the integer 2000 plus 4000.0 is stored and saved as 6000.0.
TEST(Booking, ReboundBuy) {
  const std::string plan = plan_line(
      "\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\",\"basePrice\":0.964,"
      "\"upPrice\":1.2,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,"
      "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,"
      "\"planPositionAmount\":6000.0,\"sellOnlyOneAtLoss\":\"否\"");
  const std::string sys =
      sys_line("\"gridGrowthPercent\":0,\"goldenValue\":0.382,\"contiuneBuyCnt\":3,\"contiuneSellCnt\":0,"
               "\"fallbackRate\":0.002,\"reboundRate\":0.002,\"max_price\":0.964,\"min_price\":0.964,"
               "\"lastTradeType\":\"买入\",\"inflectPointRestart\":\"半坡重启\"");
  const Fields sysFields = {{"contiuneBuyCnt", 3},    {"contiuneSellCnt", 0},  {"max_price", 0.964},
                            {"min_price", 0.964},     {"fallbackRate", 0.002}, {"reboundRate", 0.002},
                            {"inflectPointRestart", "半坡重启"}};
  // The reset line comes before the buy line here, while a first buy logs them the other way
  // round; the comparison of the host log depends on this order.
  const std::vector<std::string> messages = {kResetLine, kPrefix + "反弹买入:4000.0股", kSaved};
  // Both modes must give the same records and messages for this trade type, so one set of
  // expectations serves both.
  for (bool live : {true, false}) {
    // The floor stays: raising it after a rebound buy is the decision's step.
    run_booking_case({"the third buy in a row; 2000 plus 4000.0 is 6000.0", live, "反弹买入", 4000.0, 0.964,
                      {},
                      {},
                      {{"basePrice", 0.964}, {"planPositionAmount", 6000.0}},
                      sysFields,
                      messages,
                      {kPrefix + "反弹买入:4000.0股"},
                      {},
                      plan,
                      sys});
  }
}

// Both low-level buys move the floor to three grid steps below the trade price: 0.8 × (1 − 3 ×
// 0.01) = 0.776. The position grows from 5000 to 24000 and the base becomes 0.8. The two types
// differ only in the wording of their message.
TEST(Booking, LowLevelBuys) {
  // Prices come in as text, not as numbers, so that the expected file shows exactly how a value is
  // printed, such as 1.0 with its point.
  auto planText = [](const std::string& base, const std::string& floor, const std::string& pos) {
    return plan_line("\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\",\"basePrice\":" + base +
                     ",\"upPrice\":1.2,\"downPrice\":" + floor +
                     ",\"upGridRate\":0.01,\"downGridRate\":0.01,"
                     "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,"
                     "\"planPositionAmount\":" + pos + ",\"sellOnlyOneAtLoss\":\"否\"");
  };
  // One price is enough for both extremes, as they restart together at the trade price. The counts
  // are parameters because the two modes treat them differently.
  auto sysText = [](const std::string& buys, const std::string& sells, const std::string& price) {
    return sys_line("\"gridGrowthPercent\":0,\"goldenValue\":0.382,\"contiuneBuyCnt\":" + buys +
                    ",\"contiuneSellCnt\":" + sells + ",\"fallbackRate\":0.002,\"reboundRate\":0.002,\"max_price\":" +
                    price + ",\"min_price\":" + price +
                    ",\"lastTradeType\":\"买入\",\"inflectPointRestart\":\"半坡重启\"");
  };
  // What a restart of the extremes sets: both prices to the trade price, both thresholds to 0.002
  // and the restart mark.
  auto reset = [](const Value& price) {
    return Fields{{"max_price", price},     {"min_price", price},   {"fallbackRate", 0.002},
                  {"reboundRate", 0.002}, {"inflectPointRestart", "半坡重启"}};
  };
  // Joins two change lists in a copy; the lists joined here have no field in common, so their
  // order does not matter.
  auto plus = [](Fields a, const Fields& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Added to the live cases only. A live low-level buy raises the buy count from 2 to 3 and clears
  // the sell count; the backtest leaves them at 2 and 1.
  const Fields counted = {{"contiuneBuyCnt", 3}, {"contiuneSellCnt", 0}};
  // The message names the floor after the booking, so the new floor has to be computed before the
  // line is logged.
  const std::string sideways1 = kPrefix + "低位横盘买入19000股，网格下限修改为：0.776";
  const std::string bottom1 = kPrefix + "低位抄底买入19000股，网格下限修改为：0.776";
  const std::string sideways2 = kPrefix + "低位横盘买入2000股，网格下限修改为：0.97";
  // A price of 0.8 lies under this floor of 0.85, the situation in which low-level buys take
  // place.
  const Fields below = {{"downPrice", 0.85}, {"downGridRate", 0.01}, {"planPositionAmount", 5000}};
  // The last case has a step of -0.01. Its size is what counts, so the floor is 1.0 × (1 − 0.03) =
  // 0.97 and not 1.03. The record keeps -0.01, as the step is not among the expected changes,
  // while the saved text shows 0.01.
  const BookingCase cases[] = {
      {"live sideways buy counts as a buy", true, "低位横盘买入", 19000, 0.8, below, {},
       {{"basePrice", 0.8}, {"planPositionAmount", 24000}, {"downPrice", 0.776}},
       plus(reset(0.8), counted),
       {kResetLine, sideways1, kSaved}, {sideways1}, {},
       planText("0.8", "0.776", "24000"), sysText("3", "0", "0.8")},
      {"live bottom-fishing buy counts as a buy", true, "低位抄底买入", 19000, 0.8, below, {},
       {{"basePrice", 0.8}, {"planPositionAmount", 24000}, {"downPrice", 0.776}},
       plus(reset(0.8), counted),
       {kResetLine, bottom1, kSaved}, {bottom1}, {},
       planText("0.8", "0.776", "24000"), sysText("3", "0", "0.8")},
      {"backtest sideways buy leaves the counts", false, "低位横盘买入", 19000, 0.8, below, {},
       {{"basePrice", 0.8}, {"planPositionAmount", 24000}, {"downPrice", 0.776}},
       reset(0.8),
       {kResetLine, sideways1, kSaved}, {sideways1}, {},
       planText("0.8", "0.776", "24000"), sysText("2", "1", "0.8")},
      {"backtest bottom-fishing buy leaves the counts", false, "低位抄底买入", 19000, 0.8, below, {},
       {{"basePrice", 0.8}, {"planPositionAmount", 24000}, {"downPrice", 0.776}},
       reset(0.8),
       {kResetLine, bottom1, kSaved}, {bottom1}, {},
       planText("0.8", "0.776", "24000"), sysText("2", "1", "0.8")},
      {"live: a negative step counts by its size, the file shows it positive", true, "低位横盘买入", 2000, 1.0,
       {{"downPrice", 1.05}, {"downGridRate", -0.01}},
       {},
       {{"basePrice", 1.0}, {"planPositionAmount", 4000}, {"downPrice", 0.97}},
       plus(reset(1.0), counted),
       {kResetLine, sideways2, kSaved}, {sideways2}, {},
       planText("1.0", "0.97", "4000"), sysText("3", "0", "1.0")},
  };
  for (const auto& c : cases) run_booking_case(c);
}

// The type must match a known text exactly. A bare direction, a name with a trailing space, a
// number and an empty value are all refused with false and without an exception.
TEST(Booking, ATradeTypeWithoutRuleBooksNothing) {
  ScriptedHost host(false);
  testing::start(host);
  testing::install_plan(kCode, testing::loaded_plan(), testing::loaded_system());
  // Copies, not references: compared with the live record itself, a change made by the booking
  // would go unnoticed.
  const Record plan = g().paramObj.at(kCode);
  const Record sys = g().otherParamObj.at(kCode);
  for (const Value& type : {Value("卖出"), Value("首次买入 "), Value(8), Value()}) {
    EXPECT_FALSE(book_trade(BookingMode::Backtest, kCode, type, Value(1000), Value(1.0))) << show(type);
    // The separate query has to agree with the booking, so that a caller can ask first and get the
    // same answer.
    EXPECT_FALSE(is_booked_trade_type(type)) << show(type);
  }
  EXPECT_TRUE(g().paramObj.at(kCode) == plan && g().otherParamObj.at(kCode) == sys);
  // A refused type leaves no log line either; telling the user about it is left to the caller.
  EXPECT_TRUE(host.log_entries.empty());
  EXPECT_FALSE(host.file_exists("test_velmora_config.txt"));
}

// No plan is installed, so both lookups have to fail. The maps must still be empty afterwards: a
// lookup that inserts a missing key would leave a blank record that a later save could write out.
TEST(Booking, ACodeWithoutRecordsIsAnErrorAndInsertsNothing) {
  for (const char* type : {"首次买入", "回落卖出", "反弹买入", "低位横盘买入", "低位抄底买入"}) {
    // A fresh host and a new start for each type keep one failure from affecting the next.
    ScriptedHost host(true);
    testing::start(host);
    EXPECT_THROW(book_trade(BookingMode::Live, kCode, Value(type), Value(1000), Value(1.0)), Error) << type;
    EXPECT_TRUE(g().paramObj.empty() && g().otherParamObj.empty()) << type;
    // The error comes before the save, so no file appears for a code that has no records.
    EXPECT_FALSE(host.file_exists("velmora_config.txt")) << type;
  }
}

}  // namespace
}  // namespace velmora
