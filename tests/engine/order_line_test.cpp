// The order line of the fall-back sell and of the rebound buy follows the
// order at once: it is in the host log even when the host fails right after
// the order, while the mode is asked to decide between a pending order and
// the immediate booking.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "engine/order_stage_fixture.hpp"
#include "engine/stages.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::Fields;
using testing::kCode;
using testing::StageBench;

struct OrderLineCase {
  const char* name;
  Fields plan0, sys0;
  double curPrice;
  Value buyPrice, sellPrice;
  int modeAsksBeforeTheOrder;  // is_trade() calls of the stage before its order
  std::function<void(engine::DecisionCall&)> stage;
  std::string orderLine;  // the last host-log line expected
  std::string order;      // the order sent, "amount@price"
};

TEST(OrderLine, IsLoggedRightAfterTheOrderBeforeTheModeIsAskedAgain) {
  const OrderLineCase cases[] = {
      {"fall-back sell of 5 lots from a pull-back of 25 %",
       {{"upGridRate", 0.25}, {"planPositionAmount", 10000}},
       {{"max_price", 3.0}},
       2.25,
       Value(2.26),
       Value(2.24),
       1,
       [](engine::DecisionCall& call) { engine::fallback_sell(call); },
       kCode + " 卖出指令下达：卖出5000股",
       "-5000@2.24"},
      {"rebound buy of one lot",
       {{"downGridRate", 0.01}},
       {{"min_price", 0.98}},
       0.988,
       Value(0.99),
       Value(0.986),
       0,
       [](engine::DecisionCall& call) { engine::rebound_buy(call); },
       kCode + " 买入指令下达：买入1000.0股",
       "1000.0@0.99"},
  };
  for (const auto& c : cases) {
    for (bool live : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (live ? " (live)" : " (backtest)"));
      StageBench bench(live, c.plan0, c.sys0);
      bench.host.positions[kCode] = host::Position{kCode, 1000000, 1000000};
      engine::DecisionCall call = bench.call(c.curPrice, c.buyPrice, c.sellPrice);
      bench.host.fail_operation = "is_trade";
      bench.host.fail_skip_calls = c.modeAsksBeforeTheOrder;

      EXPECT_THROW(c.stage(call), Error);

      EXPECT_EQ(bench.orders(), std::vector<std::string>{c.order});
      const std::vector<std::string> log = bench.host.log_texts();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), c.orderLine);
      EXPECT_TRUE(g().order_status.empty()) << "no pending order stored";
    }
  }
}

}  // namespace
}  // namespace velmora
