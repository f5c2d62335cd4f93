// The trade-report callback's handling of the report list: which reports are
// booked, which are only logged, and what is left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/error.hpp"
#include "core/number.hpp"
#include "fills/plan_fixture.hpp"
#include "fills/trade_response.hpp"
#include "host/text_form.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::kCode;
using testing::ScriptedHost;

const std::string kOther = "159915.SZ";
const std::string kHeader = "收到交易完成信息";
const std::string kSaved = "参数保存成功";

// A live strategy with the plan of kCode loaded and a pending rebound buy.
struct LiveDay {
  ScriptedHost host{true};
  Record plan, sys, pending;
  LiveDay() {
    testing::start(host);
    testing::install_plan(kCode, testing::loaded_plan(), testing::loaded_system());
    pending = testing::pending_order(kCode, "反弹买入", Value(1000), Value(0.97));
    g().order_status.set(kCode, pending);
    // Copies of the state just before the callback, which untouched compares against.
    plan = g().paramObj.at(kCode);
    sys = g().otherParamObj.at(kCode);
  }
  // True only if the callback booked nothing: the order still waits, both records equal their
  // copies, no plan file or temporary file was written, the strategy log has no line and
  // curCodePlanCompleted is empty. A test that alters the stored order has to alter pending too.
  [[nodiscard]] bool untouched() const {
    const Record* p = g().order_status.find(kCode);
    return p != nullptr && *p == pending && g().paramObj.at(kCode) == plan && g().otherParamObj.at(kCode) == sys &&
           !host.file_exists("velmora_config.txt") && !host.file_exists("velmora_param.tmp") &&
           testing::strategy_log_lines(host).empty() && g().curCodePlanCompleted.empty();
  }
};

// The header and the value itself are logged for every kind of input. Only a mapping, even an
// empty one, adds the warning. It is not taken for a list of one report, so status 8 with a
// pending code books nothing.
TEST(TradeReportList, ValuesThatAreNoListAreOnlyLogged) {
  const Value mapping = testing::trade_report("8", kCode);
  struct Case {
    const char* name;
    Value list;
    std::vector<std::string> extra;  // after the header and the list itself
  } cases[] = {
      {"empty list", Value(List{}), {}},
      {"single mapping with status 8 of a pending code", mapping,
       {"回测时收到的非法交易信息，若交易时间收到此消息，马上检查原因！"}},
      {"empty mapping", Value(Record{}), {"回测时收到的非法交易信息，若交易时间收到此消息，马上检查原因！"}},
      {"nothing", Value(), {}},
      {"a text", Value("8"), {}},
      {"a number", Value(8), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveDay day;
    on_trade_response(day.host.context, c.list);
    std::vector<std::string> expected = {kHeader, host::log_text(c.list)};
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(day.host.log_texts(), expected);
    EXPECT_TRUE(day.untouched());
  }
}

TEST(TradeReportList, ReportsThatAreLoggedAndSkipped) {
  // A booking needs the status as the exact text "8" and a stock_code that is a key of
  // order_status. The numbers 8 and 8.0, the text with a blank and the code without its suffix all
  // miss, so the log ends after the report itself.
  struct Case {
    const char* name;
    Value report;
  } cases[] = {
      {"status as the number 8", testing::trade_report(8, kCode)},
      {"status as the fractional 8.0", testing::trade_report(8.0, kCode)},
      {"another status", testing::trade_report("7", kCode)},
      {"a status with a blank", testing::trade_report("8 ", kCode)},
      {"a code without pending order", testing::trade_report("8", kOther)},
      {"a code in another form", testing::trade_report("8", "512880")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveDay day;
    const Value list(List{c.report});
    on_trade_response(day.host.context, list);
    EXPECT_EQ(day.host.log_texts(),
              (std::vector<std::string>{kHeader, host::log_text(list), host::log_text(c.report)}));
    EXPECT_TRUE(day.untouched());
    EXPECT_FALSE(g().otherParamObj.contains(kOther)) << "lookups insert nothing";
  }
}

TEST(TradeReportList, AReportWithANonTextCodeIsSkipped) {
  LiveDay day;
  Value report = testing::trade_report("8", kCode);
  // A number in place of the text code counts as no match, not as an error; the three lines are
  // header, list and report.
  report.map().set("stock_code", Value(512880));
  on_trade_response(day.host.context, Value(List{report}));
  EXPECT_EQ(day.host.log_texts().size(), 3u);
  EXPECT_TRUE(day.untouched());
}

// The booking takes the amount of the pending order, not the 600 and 400 reported: 2000 held plus
// 1000 ordered make 3000. It also deletes the order, and that is what stops the second report from
// adding shares again.
TEST(TradeReportList, ASecondReportOfTheSameCodeIsSkipped) {
  LiveDay day;
  const Value first = testing::trade_report("8", kCode, 600);
  const Value second = testing::trade_report("8", kCode, 400);
  const Value list(List{first, second});
  on_trade_response(day.host.context, list);
  // One booking logs in this order: the report, the trade type, the reset, the quantity, the save.
  // The second report adds only its own text.
  EXPECT_EQ(day.host.log_texts(),
            (std::vector<std::string>{kHeader, host::log_text(list), host::log_text(first), "反弹买入",
                                      "证券ETF512880.SS 复原回落、反弹参数", "证券ETF512880.SS反弹买入:1000股", kSaved,
                                      host::log_text(second)}));
  EXPECT_TRUE(g().paramObj.at(kCode).at("planPositionAmount").identical(Value(3000)));
  EXPECT_TRUE(g().otherParamObj.at(kCode).at("contiuneBuyCnt").identical(Value(1)));
  EXPECT_FALSE(g().order_status.contains(kCode));
}

// The order of kCode outlives its records. Its report is skipped before the trade type is logged
// and the order stays in order_status, while the report behind it is still booked.
TEST(TradeReportList, AReportForARemovedPlanIsSkippedAndTheNextIsBooked) {
  LiveDay day;
  // The sweep removed kCode's plan while its last order was pending.
  g().paramObj.erase(kCode);
  g().otherParamObj.erase(kCode);
  g().security.clear();
  testing::install_plan(kOther, testing::loaded_plan("创业板ETF"), testing::loaded_system(kOther));
  g().order_status.set(kOther, testing::pending_order(kOther, "回落卖出", Value(500), Value(1.02)));
  const Value gone = testing::trade_report("8", kCode);
  const Value booked = testing::trade_report("8", kOther);
  const Value list(List{gone, booked});
  on_trade_response(day.host.context, list);
  // A sell logs its quantity, sold over held before the trade, ahead of the reset line; a rebound
  // buy logs it after.
  EXPECT_EQ(day.host.log_texts(),
            (std::vector<std::string>{kHeader, host::log_text(list), host::log_text(gone), host::log_text(booked),
                                      "回落卖出", "创业板ETF159915.SZ卖出数量：500/2000",
                                      "创业板ETF159915.SZ 复原回落、反弹参数", kSaved}));
  EXPECT_TRUE(g().order_status.at(kCode) == day.pending) << "the orphan waits for the morning";
  EXPECT_FALSE(g().order_status.contains(kOther));
  EXPECT_FALSE(g().paramObj.contains(kCode) || g().otherParamObj.contains(kCode));
  EXPECT_TRUE(g().paramObj.at(kOther).at("planPositionAmount").identical(Value(1500)));
  // rfind with position 0 tests only the start of the file: the remaining plan has to come first,
  // with nothing of kCode ahead of it.
  EXPECT_EQ(day.host.read_file("velmora_config.txt").rfind("\"159915.SZ\":{\"name\":\"创业板ETF\"", 0), 0u);
}

TEST(TradeReportList, EachBookedReportSavesInListOrder) {
  LiveDay day;
  testing::install_plan(kOther, testing::loaded_plan("创业板ETF"), testing::loaded_system(kOther));
  g().order_status.set(kOther, testing::pending_order(kOther, "首次买入", Value(3000), Value(2.0)));
  const Value a = testing::trade_report("8", kOther);
  const Value b = testing::trade_report("8", kCode);
  const Value list(List{a, b});
  on_trade_response(day.host.context, list);
  // A first buy has no reset line, unlike the rebound buy that follows it.
  EXPECT_EQ(day.host.log_texts(),
            (std::vector<std::string>{kHeader, host::log_text(list), host::log_text(a), "首次买入",
                                      "创业板ETF159915.SZ首次买入股数：3000", kSaved, host::log_text(b), "反弹买入",
                                      "证券ETF512880.SS 复原回落、反弹参数", "证券ETF512880.SS反弹买入:1000股",
                                      kSaved}));
  // Of all these lines only the quantity messages go to the strategy log file, in the order of the
  // bookings.
  EXPECT_EQ(testing::strategy_log_lines(day.host),
            (std::vector<std::string>{"创业板ETF159915.SZ首次买入股数：3000", "证券ETF512880.SS反弹买入:1000股"}));
  EXPECT_TRUE(g().order_status.empty());
}

TEST(TradeReportList, APendingOrderWithoutRuleOnlyLogsItsType) {
  // An unknown text and a number both get as far as the line that logs the trade type; after it
  // the order is kept and nothing is saved.
  for (const Value& type : {Value("手工买入"), Value(3)}) {
    LiveDay day;
    // The expected copy changes together with the stored order, since untouched compares the two.
    day.pending.set("tradeType", type);
    g().order_status.set(kCode, day.pending);
    const Value report = testing::trade_report("8", kCode);
    const Value list(List{report});
    on_trade_response(day.host.context, list);
    EXPECT_EQ(day.host.log_texts(), (std::vector<std::string>{kHeader, host::log_text(list), host::log_text(report),
                                                              host::log_text(type)}));
    EXPECT_TRUE(day.untouched());
  }
}

// Reports are handled one at a time without rollback. The first is booked and saved, the second
// throws, and the third keeps its order although it is valid.
TEST(TradeReportList, ABrokenReportEndsTheCallbackAfterTheReportsBefore) {
  struct Case {
    const char* name;
    Value broken;
  } cases[] = {
      {"a report that is no mapping", Value("8")},
      {"a report without status", Value(Record{})},
      {"a status-8 report without stock_code", [] {
         Record r;
         r.set("status", Value("8"));
         return Value(r);
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveDay day;
    testing::install_plan(kOther, testing::loaded_plan("创业板ETF"), testing::loaded_system(kOther));
    g().order_status.set(kOther, testing::pending_order(kOther, "反弹买入", Value(100), Value(1.0)));
    const Value list(List{testing::trade_report("8", kCode), c.broken, testing::trade_report("8", kOther)});
    EXPECT_THROW(on_trade_response(day.host.context, list), Error);
    EXPECT_FALSE(g().order_status.contains(kCode)) << "the first report stays booked";
    EXPECT_TRUE(day.host.file_exists("velmora_config.txt"));
    EXPECT_TRUE(g().order_status.contains(kOther)) << "the later report is not looked at";
    // The broken element is the last log entry because a report is logged before its fields are
    // examined.
    EXPECT_EQ(day.host.log_texts().back(), host::log_text(c.broken));
  }
}

// Deleting the order, changing the records and writing the strategy log all come before the save,
// and a failed save undoes none of them. Memory then holds 2000 + 1000 = 3000 shares that the plan
// file does not show, and the callback ends before the second report.
TEST(TradeReportList, AFailedSaveEndsTheCallbackWithTheBookingKept) {
  LiveDay day;
  testing::install_plan(kOther, testing::loaded_plan("创业板ETF"), testing::loaded_system(kOther));
  g().order_status.set(kOther, testing::pending_order(kOther, "反弹买入", Value(100), Value(1.0)));
  // A directory where the user plan file belongs: the save cannot replace it.
  ASSERT_EQ(::mkdir((day.host.research() + "velmora_config.txt").c_str(), 0700), 0);
  const Value list(List{testing::trade_report("8", kCode), testing::trade_report("8", kOther)});
  EXPECT_THROW(on_trade_response(day.host.context, list), Error);
  EXPECT_FALSE(g().order_status.contains(kCode)) << "deleted before the save";
  EXPECT_TRUE(g().paramObj.at(kCode).at("planPositionAmount").identical(Value(3000)));
  EXPECT_EQ(testing::strategy_log_lines(day.host), std::vector<std::string>{"证券ETF512880.SS反弹买入:1000股"});
  EXPECT_NE(day.host.log_texts().back(), kSaved);
  EXPECT_TRUE(g().order_status.contains(kOther)) << "the later report is not looked at";
  EXPECT_TRUE(g().paramObj.at(kOther).at("planPositionAmount").identical(Value(2000)));
}

TEST(TradeReportList, BacktestReportsFindNoPendingOrder) {
  ScriptedHost host(false);
  testing::start(host);
  testing::install_plan(kCode, testing::loaded_plan(), testing::loaded_system());
  const Record plan = g().paramObj.at(kCode);
  // order_status has no entry for the code here, so each of the two reports ends after its own log
  // line. Header, list and two reports make the four lines expected below.
  const Value list(List{testing::trade_report("8", kCode), testing::trade_report("8", kCode)});
  // Read after start, so calls made while the strategy was set up do not count.
  const int asked = host.is_trade_calls;
  on_trade_response(host.context, list);
  EXPECT_EQ(host.log_texts().size(), 4u);
  EXPECT_TRUE(g().paramObj.at(kCode) == plan);
  EXPECT_FALSE(host.file_exists("test_velmora_config.txt"));
  EXPECT_EQ(host.is_trade_calls, asked) << "the callback never asks for the mode";
}

}  // namespace
}  // namespace velmora
