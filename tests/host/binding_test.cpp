// Binding the host: one question at load, the mode's providers, no side effects.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/error.hpp"
#include "host/binding.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

// Checks how the strategy is tied to a host: bind() asks is_trade once, and that answer picks the
// live or the backtest provider for gear prices from then on. Most tests build a ScriptedHost,
// bind it, call through the host:: functions and count what the host recorded. The rest cover the
// quote's level range and the errors raised during or before binding.
TEST(Binding, EachModeReadsTheOrderBookAndSetsCommissionThroughItsOwnProvider) {
  for (bool live : {true, false}) {
    testing::ScriptedHost host(live);
    host.bind();
    host.data.set("512880.SS", {1.0});
    (void)host::get_gear_price("512880.SS");
    host::set_commission({0.0001, 0.1, "ETF"});
    EXPECT_EQ(host.live_gear_calls.size(), live ? 1u : 0u) << "live=" << live;
    EXPECT_EQ(host.backtest_gear_calls.size(), live ? 0u : 1u) << "live=" << live;
    EXPECT_EQ(host.commission_calls.size(), 1u);
  }
}

TEST(Binding, LoadingAsksIsTradeOnceAndTouchesNothingElse) {
  testing::ScriptedHost host(false);
  host.bind();
  EXPECT_EQ(host.is_trade_calls, 1);
  EXPECT_TRUE(host.log_entries.empty());
  EXPECT_FALSE(host.g().has_attributes());
  EXPECT_TRUE(std::filesystem::is_empty(host.research()));
}

TEST(Binding, TheChoiceOfProviderHoldsWhateverIsTradeSaysLater) {
  testing::ScriptedHost host(true);
  host.bind();
  host.live = false;  // a host that changed its answer after load
  host.data.set("512880.SS", {1.0});
  (void)host::get_gear_price("512880.SS");
  EXPECT_EQ(host.live_gear_calls.size(), 1u);
}

TEST(GearQuote, LevelsOneToFiveHoldPriceThenVolumeAndOthersAreErrors) {
  host::GearQuote q;
  q.bid_grp[1] = {1.001, 500.0};
  q.offer_grp[5] = {1.009, 700.0};
  EXPECT_EQ(q.bid_grp.at(1).at(0), 1.001);
  EXPECT_EQ(q.offer_grp.at(5).at(1), 700.0);
  // A level that was never filled still reads as 0.0, so within 1 to 5 an absent quote is a zero
  // price, not an error.
  EXPECT_EQ(q.bid_grp.at(2).at(0), 0.0);
  EXPECT_THROW((void)q.bid_grp.at(0), Error);
  EXPECT_THROW((void)q.offer_grp.at(6), Error);
}

TEST(Binding, AFailingIsTradeMakesTheLoadFail) {
  testing::ScriptedHost host(false);
  // Has to be set before bind(), because that is where is_trade is asked.
  host.fail_operation = "is_trade";
  EXPECT_THROW(host.bind(), Error);
}

TEST(Binding, CallsBeforeBindingAreErrors) {
  host::unbind();
  EXPECT_THROW(host::is_trade(), Error);
  EXPECT_THROW(host::log(), Error);
}

}  // namespace
}  // namespace velmora
