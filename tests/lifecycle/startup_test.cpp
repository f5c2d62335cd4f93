// Start-up: the state on g, commissions, the backtest log file, the risk text.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "lifecycle/callbacks.hpp"
#include "state/state.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

// Checks what initialize does on a ScriptedHost whose constructor flag picks live trading (true)
// or a backtest (false). Each test binds the host, runs the callback, then reads back the recorded
// commission calls, the host log, the files and the state behind g(). The order bind, then
// initialize, then g() matters, because g() throws until initialize has built the state.
const std::string kRisk =
    "\n风险揭示\n请充分了解量化使用方法，自愿承担使用量化产生的一切风险和责任：\n这是一个软件工具，不保证一定盈利。\n"
    "软件运行可能出现的问题，包括但不限于宕机、策略停止运行、策略未考虑到的各种问题。\n使用前请预先熟悉策略思想及参数配置。\n ";

TEST(Initialize, LiveTradingSetsNoCommissionOpensNoFileAndLogsOnlyTheRiskText) {
  testing::ScriptedHost host(true);
  // Planted so that the test can tell an untouched live log from one that was truncated or
  // appended to.
  host.write_file("velmora_log.log", "old line\n");
  host.bind();
  initialize(host.context);
  EXPECT_TRUE(host.commission_calls.empty());
  EXPECT_EQ(host.log_texts(), (std::vector<std::string>{kRisk}));
  EXPECT_EQ(host.read_file("velmora_log.log"), "old line\n");
  EXPECT_FALSE(host.file_exists("test_velmora_log.log"));
}

TEST(Initialize, BacktestSetsThreeCommissionsThenLogsTheCommissionLineAndTheRiskText) {
  testing::ScriptedHost host(false);
  host.bind();
  initialize(host.context);
  ASSERT_EQ(host.commission_calls.size(), 3u);
  const char* types[] = {"STOCK", "ETF", "LOF"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(host.commission_calls[i].type, types[i]);
    EXPECT_EQ(host.commission_calls[i].commission_ratio, 0.0001);
    EXPECT_EQ(host.commission_calls[i].min_commission, 0.1);
  }
  // Whole-list equality also fixes the order: the commission line comes first, the risk text last.
  EXPECT_EQ(host.log_texts(),
            (std::vector<std::string>{"将回测佣金费率设置为万分之一，将最低手续费设置为0.1元", kRisk}));
}

TEST(Initialize, BacktestLogFileStartsAfreshWithTheStartLineAtTheMachinesTime) {
  // With an existing file the two old lines must vanish, so the start line replaces the content
  // and is not appended to it.
  for (bool existing : {true, false}) {
    testing::ScriptedHost host(false);
    if (existing) host.write_file("test_velmora_log.log", "line one\nline two\n");
    host.bind();
    initialize(host.context);
    EXPECT_EQ(host.read_file("test_velmora_log.log"), local_time_text() + " 开始回测\n");
    EXPECT_EQ(local_time_text(), "2024-03-05 09:31:02");
  }
}

TEST(Initialize, CreatesTheStateWithItsInitialValuesAndResetsItOnARestart) {
  testing::ScriptedHost host(false);
  host.bind();
  EXPECT_THROW(g(), Error);
  initialize(host.context);
  // Read through this reference only until the restart; the checks after it call g() again, so
  // they hold even if the state object is replaced.
  State& s = g();
  EXPECT_TRUE(s.security.empty());
  EXPECT_TRUE(s.paramObj.empty());
  EXPECT_TRUE(s.otherParamObj.empty());
  EXPECT_TRUE(s.order_status.empty());
  EXPECT_TRUE(s.curCodePlanCompleted.empty());
  EXPECT_TRUE(s.param_is_ok);
  EXPECT_FALSE(s.plan_completed);
  EXPECT_TRUE(s.todayBottomUpFlag);
  EXPECT_FALSE(s.buyPriceLevel.has_value());
  EXPECT_FALSE(s.sellPriceLevel.has_value());

  // A day's state, then a restart: the eight attributes go back, the quote levels stay.
  s.security = {"512880.SS"};
  s.paramObj.set("512880.SS", Record{});
  s.param_is_ok = false;
  s.plan_completed = true;
  s.todayBottomUpFlag = false;
  s.curCodePlanCompleted = {"512880.SS"};
  s.buyPriceLevel = "卖一价";
  s.sellPriceLevel = "买二价";
  initialize(host.context);
  EXPECT_TRUE(g().security.empty());
  EXPECT_TRUE(g().paramObj.empty());
  EXPECT_TRUE(g().param_is_ok);
  EXPECT_FALSE(g().plan_completed);
  EXPECT_TRUE(g().todayBottomUpFlag);
  EXPECT_TRUE(g().curCodePlanCompleted.empty());
  EXPECT_EQ(g().buyPriceLevel, "卖一价");
}

TEST(Initialize, AFailingStepStopsTheCallbackBeforeTheRiskText) {
  testing::ScriptedHost host(false);
  host.bind();
  host.fail_operation = "set_commission";
  EXPECT_THROW(initialize(host.context), Error);
  // Neither the commission line nor the risk text appears, so both are logged only after the
  // commission calls succeed.
  EXPECT_TRUE(host.log_entries.empty());
  EXPECT_TRUE(g().param_is_ok);  // attributes set before the failing step keep their values
}

}  // namespace
}  // namespace velmora
