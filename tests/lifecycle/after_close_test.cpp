// After the close and the order acknowledgement.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/number.hpp"
#include "lifecycle/callbacks.hpp"
#include "lifecycle/plan_fixture.hpp"
#include "state/state.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

using testing::ScriptedHost;
using Lines = std::vector<std::string>;

// Runs after_trading_end and on_order_response in both modes and compares the log, the files and
// the state they leave. The set-up order matters: bind, initialize, plant plans straight into the
// state, then clear the log so that start-up lines stay out of the comparison. The two helpers map
// the mode to its file names, which lets a test also show that the other mode's file was not
// created.
std::string plan_file(bool live) { return live ? "velmora_config.txt" : "test_velmora_config.txt"; }
std::string system_file(bool live) { return live ? "velmora_param.tmp" : "test_velmora_param.tmp"; }

TEST(AfterTradingEnd, ValidPlansAreSavedEvenWithoutTradesThenTheClosingLine) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    host.bind();
    initialize(host.context);
    testing::plant({{"512880.SS", "证券ETF"}});
    // an in-memory change of the day that no save has written yet
    g().paramObj.at("512880.SS").set("downPrice", 0.9);
    host.clear_log();
    after_trading_end(host.context, host.data);
    EXPECT_EQ(host.log_texts(), (Lines{"参数保存成功", "盘后处理完成\n "})) << (live ? "live" : "backtest");
    // 0.9 was set in memory alone, so finding it in the file proves that the save writes the
    // current state. The comma after it keeps a longer number such as 0.95 from matching.
    EXPECT_NE(host.read_file(plan_file(live)).find("\"downPrice\":0.9,"), std::string::npos);
    EXPECT_TRUE(host.file_exists(system_file(live)));
    EXPECT_FALSE(host.file_exists(plan_file(!live)));
  }
}

TEST(AfterTradingEnd, InvalidPlansWriteNoFileAndLogOnlyTheClosingLine) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    host.bind();
    initialize(host.context);
    // Stands for a user's file that failed to load. It must come back unchanged, since a save here
    // would overwrite the text the user still has to correct.
    host.write_file(plan_file(live), "hand-edited, broken\n");
    testing::plant({{"512880.SS", "证券ETF"}});
    g().param_is_ok = false;
    host.clear_log();
    after_trading_end(host.context, host.data);
    EXPECT_EQ(host.log_texts(), Lines{"盘后处理完成\n "});
    EXPECT_EQ(host.read_file(plan_file(live)), "hand-edited, broken\n");
    EXPECT_FALSE(host.file_exists(system_file(live)));
  }
}

TEST(AfterTradingEnd, AFailingSaveEndsTheCallbackBeforeTheClosingLine) {
  ScriptedHost host(false);
  host.bind();
  initialize(host.context);
  testing::plant({{"512880.SS", "证券ETF"}});
  // A directory that has a child and bears the plan file's name cannot be opened for writing as a
  // file, which makes the save fail.
  std::filesystem::create_directories(host.research() + plan_file(false) + "/blocked");
  host.clear_log();
  EXPECT_ANY_THROW(after_trading_end(host.context, host.data));
  EXPECT_TRUE(host.log_entries.empty());
}

TEST(OnOrderResponse, LogsTheFixedLineAndTheListAndChangesNothing) {
  for (bool live : {false, true}) {
    ScriptedHost host(live);
    host.bind();
    initialize(host.context);
    testing::plant({{"512880.SS", "证券ETF"}});
    Record pending;
    pending.set("orderId", "order-1");
    pending.set("tradeType", "反弹买入");
    pending.set("code", "512880.SS");
    pending.set("amount", 1000);
    pending.set("price", 1.05);
    g().order_status.set("512880.SS", pending);
    // A copy, not a reference, so a change made by the callback would show in the comparison.
    const OrderedMap<Record> paramObj_before = g().paramObj;
    host.clear_log();

    Record ack;
    ack.set("entrust_no", "order-1");
    ack.set("stock_code", "512880.SS");
    ack.set("amount", 1000);
    // Differs from the pending order's 1.05, so copying the acknowledged price into the state
    // would break the identity check below.
    ack.set("price", 1.051);
    on_order_response(host.context, Value(List{Value(ack)}));
    EXPECT_EQ(host.log_texts(),
              (Lines{"收到委托确认消息",
                     "[{'entrust_no': 'order-1', 'stock_code': '512880.SS', 'amount': 1000, 'price': 1.051}]"}));
    ASSERT_NE(g().order_status.find("512880.SS"), nullptr);
    EXPECT_TRUE(Value(g().order_status.at("512880.SS")).identical(Value(pending)));
    EXPECT_TRUE(g().paramObj == paramObj_before);
    EXPECT_FALSE(host.file_exists(plan_file(live)));
  }
}

TEST(OnOrderResponse, AFailingHostLogEndsTheCallback) {
  ScriptedHost host(true);
  host.bind();
  initialize(host.context);
  host.clear_log();
  // Set after initialize, which writes log lines itself and would otherwise fail first.
  host.fail_operation = "log.info";
  EXPECT_THROW(on_order_response(host.context, Value("x")), Error);
  EXPECT_TRUE(host.log_entries.empty());
}

}  // namespace
}  // namespace velmora
