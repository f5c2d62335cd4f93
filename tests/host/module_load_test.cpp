// The loadable module: found by path, its seven names resolved, start-up run
// through it the way the host engine does.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/error.hpp"
#include "sim/module_loader.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

TEST(StrategyModule, LoadsByPathAndStartsUpInBothModes) {
  for (bool live : {false, true}) {
    // The module outlives the host: the state on g was made by its code.
    sim::StrategyModule module(VELMORA_MODULE_PATH);
    testing::ScriptedHost host(live);
    module.load(host);
    EXPECT_EQ(host.is_trade_calls, 1);
    EXPECT_TRUE(host.log_entries.empty());
    EXPECT_FALSE(host.g().has_attributes());
    module.initialize(host.context);
    EXPECT_TRUE(host.g().has_attributes());
    ASSERT_FALSE(host.log_entries.empty());
    EXPECT_EQ(host.log_entries.back().text.substr(0, 13), "\n风险揭示");
    EXPECT_EQ(host.commission_calls.size(), live ? 0u : 3u);
    EXPECT_EQ(host.file_exists("test_velmora_log.log"), !live);
  }
}

TEST(StrategyModule, ACallbackFailureReachesTheHostAsAnException) {
  sim::StrategyModule module(VELMORA_MODULE_PATH);
  testing::ScriptedHost host(false);
  module.load(host);
  host.fail_operation = "set_commission";
  EXPECT_THROW(module.initialize(host.context), std::exception);
}

TEST(StrategyModule, AMissingModuleIsAClearError) {
  try {
    sim::StrategyModule module("/nonexistent/user_strategy.so");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/user_strategy.so"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora
