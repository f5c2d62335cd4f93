// The first buy: when it runs, how many shares it orders, its refusals, the
// pending order of live trading and the booking of backtest at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/number.hpp"
#include "engine/engine_fixture.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using testing::EngineDay;
using testing::kCode;
using testing::kName;
using testing::kSaved;
using testing::status_line;
using Lines = std::vector<std::string>;

// Holds only the text after the security code, so each expectation puts the code in front.
const std::string kPending = " 有未成交的委托，一只基金同时只能有一个委托！";

std::string mode_name(bool live) { return live ? "live" : "backtest"; }

// The amount is lots times lot size. Integers stay integers, while a fractional factor gives a
// fractional amount rounded to whole shares, ties to even: 21 x 0.5 = 10.5 becomes 10.0. The
// minimum of 10 shares is tested before the cap of the plan total. That is why 2000 clipped to 5
// is still ordered, while zero lots with the same total are refused.
TEST(FirstBuy, SharesOrderedFromLotsAndThePlanTotal) {
  struct Case {
    const char* name;
    Value oneGridAmount, firstBuyGrids, planTotalShares;
    Value ordered;  // empty: the too-few-shares error and no order
  } cases[] = {
      {"two lots of 1000", Value(1000), Value(2), Value(0), Value(2000)},
      {"lots held as fractional", Value(1000.0), Value(2), Value(0), Value(2000.0)},
      {"one and a half lots", Value(1000), Value(1.5), Value(0), Value(1500.0)},
      {"a half share rounds to even", Value(21), Value(0.5), Value(0), Value(10.0)},
      {"clipped to the plan total", Value(1000), Value(2), Value(1500), Value(1500)},
      {"a fractional plan total is ordered as it is", Value(1000), Value(2), Value(1500.0), Value(1500.0)},
      {"no cap at 0", Value(1000), Value(2), Value(0), Value(2000)},
      {"no cap below 0", Value(1000), Value(2), Value(-1), Value(2000)},
      {"a plan total above the amount", Value(1000), Value(2), Value(5000), Value(2000)},
      {"a plan total below the minimum", Value(1000), Value(2), Value(5), Value(5)},
      {"exactly the minimum", Value(5), Value(2), Value(0), Value(10)},
      {"nine shares", Value(3), Value(3), Value(0), Value()},
      {"9.4 shares round to 9.0", Value(9.4), Value(1), Value(0), Value()},
      {"zero lots", Value(1000), Value(0), Value(5), Value()},
      {"negative lots", Value(1000), Value(-2), Value(0), Value()},
  };
  // Sizing must not depend on the mode, so every row runs in both.
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      // Every row starts a new day, because a placed order either changes the plan or leaves a
      // pending order that would refuse the next row.
      EngineDay day(live);
      day.plan().set("firstBuyFlag", "自动买入");
      day.plan().set("oneGridAmount", c.oneGridAmount);
      day.plan().set("firstBuyGrids", c.firstBuyGrids);
      day.plan().set("planTotalShares", c.planTotalShares);
      day.decide();
      const std::string where = mode_name(live) + " " + c.name;
      // An empty expectation marks a refusal. The branch ends with continue because the checks
      // after it read the first order, which does not exist here.
      if (c.ordered.is_empty()) {
        EXPECT_TRUE(day.host.order_calls.empty()) << where;
        EXPECT_EQ(
            day.host.log_entries.back(),
            (testing::LogEntry{"error", kCode + " 错误：首次买入的股数太少，请检查参数：oneGridAmount、firstBuyGrids"}))
            << where;
        // Just the status line and the error: the refusal ends the decision and no later stage
        // logs anything.
        EXPECT_EQ(day.host.log_entries.size(), 2u) << where;
        continue;
      }
      // Asserted and not merely expected, since the lines below index the first order.
      ASSERT_EQ(day.host.order_calls.size(), 1u) << where;
      EXPECT_EQ(day.host.order_calls[0].code, kCode) << where;
      // The comparison includes the kind, so 2000 and 2000.0 count as different amounts.
      EXPECT_TRUE(day.host.order_calls[0].amount.identical(c.ordered))
          << where << ": expected " << repr_text(c.ordered) << ", ordered "
          << repr_text(day.host.order_calls[0].amount);
      // The second ask of the default book, 1.0 + 2 x 0.01, although the current price is 1.0.
      EXPECT_TRUE(day.host.order_calls[0].price.identical(Value(1.02))) << where;
    }
  }
}

TEST(FirstBuy, TheCashCheckValuesTheBuyAtTheCurrentPriceInWholeYuan) {
  struct Case {
    const char* name;
    double cash, price, ask;
    bool placed;
    std::string message;
  } cases[] = {
      {"9999.99 against 10005.0", 9999.99, 10.005, 10.01, false,
       " 首次买入失败：资金不够，可用资金9999元，需要购买资金10005元"},
      {"exactly the integer cost", 10005.0, 10.005, 10.01, true, ""},
      {"a fraction short of the next yuan", 10005.9, 10.0059, 10.01, true, ""},  // cost 10005.9 cuts to 10005
      {"valued at the current price, not the ask", 10000.0, 10.00, 10.02, true, ""},
      {"one yuan short", 9999.0, 10.0, 10.02, false, " 首次买入失败：资金不够，可用资金9999元，需要购买资金10000元"},
      {"no cash", 0.0, 10.0, 10.02, false, " 首次买入失败：资金不够，可用资金0元，需要购买资金10000元"},
  };
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      EngineDay day(live);
      day.plan().set("firstBuyFlag", "自动买入");
      // One lot of 1000 shares keeps the cost easy to read from the price: 10.0 costs 10000.
      day.plan().set("firstBuyGrids", 1);
      // The default bounds suit a price near 1.0; these put the prices around 10 inside the plan's
      // range.
      day.plan().set("upPrice", 12.0);
      day.plan().set("downPrice", 8.0);
      day.host.context.portfolio.cash = c.cash;
      day.bar(c.price, c.price, c.price);
      // All five levels carry the same price, so the outcome depends on current price against ask
      // and not on which level is read.
      day.book({c.price, c.price, c.price, c.price, c.price}, {c.ask, c.ask, c.ask, c.ask, c.ask});
      day.decide();
      const std::string where = mode_name(live) + " " + c.name;
      EXPECT_EQ(day.host.order_calls.size(), c.placed ? 1u : 0u) << where;
      if (c.placed) {
        EXPECT_TRUE(day.host.order_calls[0].price.identical(Value(c.ask))) << where;
      } else {
        EXPECT_EQ(day.host.log_entries.back(), (testing::LogEntry{"error", kCode + c.message})) << where;
        // A refused buy leaves the flag in place, so a later bar with enough cash can still make
        // the first buy.
        EXPECT_EQ(day.plan().at("firstBuyFlag"), Value("自动买入")) << where;
      }
    }
  }
}

// The flag must match exactly; the row with a trailing space does not buy. A specified price
// compares with the base of 1.0 and includes equality, so 1.0 buys and 1.001 does not.
TEST(FirstBuy, RunsForAnAutomaticFlagAtAnyPriceAndForASpecifiedPriceAtOrBelowTheBase) {
  struct Case {
    const char* flag;
    double price;
    bool buys;
  } cases[] = {
      {"自动买入", 1.15, true},   {"自动买入", 0.9, true},  {"指定价格", 1.0, true},   {"指定价格", 0.95, true},
      {"指定价格", 1.001, false}, {"手工填写", 0.9, false}, {"自动买入 ", 0.9, false}, {"", 0.9, false},
  };
  for (const auto& c : cases) {
    EngineDay day(false);
    day.plan().set("firstBuyFlag", c.flag);
    day.bar(c.price, c.price, c.price);
    day.decide();
    // The count covers the whole decision, so in the rows that do not buy no other stage may send
    // an order either.
    EXPECT_EQ(day.host.order_calls.size(), c.buys ? 1u : 0u) << "'" << c.flag << "' at " << c.price;
    // an automatic first buy replaces a position already held
    if (c.buys) {
      // The plan starts with 2000 shares held and buys 2000; adding them up would give 4000.
      EXPECT_TRUE(day.plan().at("planPositionAmount").identical(Value(2000))) << c.flag;
    }
  }
}

// The starting values all differ from the expected ones, so each check proves a write: 300 held
// becomes 2000, the buys go from 2 to 3, the sells from 3 to 0.
TEST(FirstBuy, BacktestBooksAtOnceAndSaves) {
  EngineDay day(false);
  day.plan().set("firstBuyFlag", "自动买入");
  day.plan().set("planPositionAmount", 300);
  day.sys().set("contiuneBuyCnt", 2);
  day.sys().set("contiuneSellCnt", 3);
  day.sys().set("lastTradeType", "卖出");
  // The bar's high and low differ from its price, so the extremes of 1.05 checked below can only
  // come from the booked price.
  day.bar(1.05, 1.06, 1.04);
  day.decide();

  EXPECT_TRUE(g().order_status.empty());
  ASSERT_EQ(day.host.order_calls.size(), 1u);
  const Record& plan = day.plan();
  const Record& sys = day.sys();
  // The flag must change with the booking, otherwise the next bar would make the first buy again.
  EXPECT_EQ(plan.at("firstBuyFlag"), Value("手工填写"));
  // The base becomes the current price, not the 1.02 at which the order went out.
  EXPECT_TRUE(plan.at("basePrice").identical(Value(1.05)));
  EXPECT_TRUE(plan.at("planPositionAmount").identical(Value(2000)));
  EXPECT_TRUE(plan.at("firstBuyGrids").identical(Value(2)));  // backtest leaves the lots
  EXPECT_TRUE(plan.at("upPrice").identical(Value(1.2)));      // and the bounds of a plan without automatic parameters
  EXPECT_TRUE(plan.at("downPrice").identical(Value(0.84)));
  EXPECT_EQ(sys.at("lastTradeType"), Value("买入"));
  EXPECT_TRUE(sys.at("contiuneBuyCnt").identical(Value(3)));
  EXPECT_TRUE(sys.at("contiuneSellCnt").identical(Value(0)));
  EXPECT_TRUE(sys.at("max_price").identical(Value(1.05)));
  EXPECT_TRUE(sys.at("min_price").identical(Value(1.05)));
  EXPECT_EQ(sys.at("inflectPointRestart"), Value("半坡重启"));

  // the strategy-log line comes before the reset's own line; the call ends
  // with the save (no trailing extremes, no forecast)
  EXPECT_EQ(day.log(), (Lines{status_line("1.0", "1.05", "5.0"), kName + kCode + "首次买入股数：2000",
                              kName + kCode + " 复原回落、反弹参数", kSaved}));
  EXPECT_EQ(day.strategy_log(), Lines{kName + kCode + "首次买入股数：2000"});
  // The save comes after the booking, so both files must hold the new values.
  EXPECT_NE(day.plan_file().find("\"basePrice\":1.05"), std::string::npos) << day.plan_file();
  EXPECT_NE(day.system_file().find("\"contiuneBuyCnt\":3"), std::string::npos) << day.system_file();
}

// The new bounds are 1.1 and 0.976 times the price, at three decimals: 3.333 gives 3.6663 and
// 3.253008, stored as 3.666 and 3.253.
TEST(FirstBuy, BacktestBookingOfAnAutomaticPlanSetsNewBoundsFromThePrice) {
  struct Case {
    double price;
    double upPrice, downPrice;
  } cases[] = {{2.5, 2.75, 2.44}, {1.0, 1.1, 0.976}, {3.333, 3.666, 3.253}};
  for (const auto& c : cases) {
    EngineDay day(false);
    day.plan().set("isAutoParam", "是");
    day.plan().set("firstBuyFlag", "自动买入");
    day.plan().set("planPositionAmount", 0);
    // With the base equal to the price the gain is zero, so the first buy alone moves the record.
    day.plan().set("basePrice", c.price);
    // The old bounds are far from every expected result, so a bound left untouched would fail the
    // checks.
    day.plan().set("upPrice", 9.0);
    day.plan().set("downPrice", 0.1);
    day.sys().set("lastTradeType", "买入");
    day.bar(c.price, c.price, c.price);
    day.decide();
    EXPECT_TRUE(day.plan().at("upPrice").identical(Value(c.upPrice)))
        << c.price << ": upPrice " << repr_text(day.plan().at("upPrice"));
    EXPECT_TRUE(day.plan().at("downPrice").identical(Value(c.downPrice)))
        << c.price << ": downPrice " << repr_text(day.plan().at("downPrice"));
    EXPECT_TRUE(day.plan().at("basePrice").identical(Value(c.price)));
    EXPECT_EQ(day.plan().at("firstBuyFlag"), Value("手工填写"));
    EXPECT_TRUE(day.plan().at("planPositionAmount").identical(Value(2000)));
    // the new upper bound lies above the price: the extremes restart
    EXPECT_TRUE(day.sys().at("max_price").identical(Value(c.price))) << c.price;
    EXPECT_EQ(day.sys().at("inflectPointRestart"), Value("半坡重启"));
  }
}

// In live trading the order is not yet a fill, so the plan, the system record and the files must
// stay as they were until the trade is known.
TEST(FirstBuy, LiveTradingLeavesOnlyAPendingOrderWithTheCurrentPrice) {
  EngineDay day(true);
  day.plan().set("firstBuyFlag", "自动买入");
  // An automatic plan is the one whose bounds a booking would move, which makes the unchanged plan
  // below a stronger check.
  day.plan().set("isAutoParam", "是");
  day.bar(1.05, 1.06, 1.04);
  // These are copies taken before the decision; references would follow any change and the
  // comparison would always hold.
  const Record plan = day.plan(), sys = day.sys();
  day.decide();

  ASSERT_EQ(day.host.order_calls.size(), 1u);
  EXPECT_TRUE(day.host.order_calls[0].price.identical(Value(1.02)));
  const Record* pending = g().order_status.find(kCode);
  // Asserted because the checks below dereference the pointer.
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->keys(), (Lines{"orderId", "tradeType", "code", "amount", "price"}));
  EXPECT_EQ(pending->at("orderId"), Value("order-1"));
  EXPECT_EQ(pending->at("tradeType"), Value("首次买入"));
  EXPECT_EQ(pending->at("code"), Value(kCode));
  EXPECT_TRUE(pending->at("amount").identical(Value(2000)));
  EXPECT_TRUE(pending->at("price").identical(Value(1.05)));  // the current price, not the ask
  EXPECT_EQ(day.plan(), plan);
  EXPECT_EQ(day.sys(), sys);
  EXPECT_EQ(day.log(), Lines{status_line("1.0", "1.05", "5.0")});
  EXPECT_EQ(day.plan_file(), "");
  EXPECT_TRUE(day.strategy_log().empty());

  // the next bar runs the checks again and stops at the pending order
  day.host.clear_log();
  // The flag is still set, so the first buy is tried again; only the pending order keeps it from
  // ordering twice.
  day.decide();
  EXPECT_EQ(day.host.order_calls.size(), 1u);
  EXPECT_EQ(day.log(), (Lines{status_line("1.0", "1.05", "5.0"), kCode + kPending}));
  // an earlier check still comes first
  day.host.clear_log();
  // Now both refusals apply. The cash error for 2000 x 1.05 = 2100 yuan is the one logged, so the
  // cash check runs before the look at pending orders.
  day.host.context.portfolio.cash = 100.0;
  day.decide();
  EXPECT_EQ(day.host.log_entries.back(),
            (testing::LogEntry{"error", kCode + " 首次买入失败：资金不够，可用资金100元，需要购买资金2100元"}));
}

// Only an empty result means that no order was placed. Zero, false and empty text are accepted
// ids, so a plain truth test on the result would lose orders.
TEST(FirstBuy, OrderResultsOtherThanNothingAreOrderIds) {
  struct Case {
    const char* name;
    Value result;
    bool placed;
  } cases[] = {
      {"nothing", Value(), false},     {"id 0", Value(0), true},      {"empty text", Value(""), true},
      {"a number", Value(1234), true}, {"false", Value(false), true},
  };
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      EngineDay day(live);
      day.plan().set("firstBuyFlag", "自动买入");
      day.host.order_results.push_back(c.result);
      const Record plan = day.plan();
      day.decide();
      const std::string where = mode_name(live) + " " + c.name;
      EXPECT_EQ(day.host.order_calls.size(), 1u) << where;
      // A booking is recognised by any change in the plan, which backtest makes at once and live
      // trading does not.
      const bool booked = !(day.plan() == plan);
      const Record* pending = g().order_status.find(kCode);
      if (!c.placed) {
        EXPECT_FALSE(booked) << where;
        EXPECT_EQ(pending, nullptr) << where;
        EXPECT_EQ(day.log(), Lines{status_line("1.0", "1.0", "0.0")}) << where;  // nothing logged
        continue;
      }
      // Exactly one of the two effects appears for an accepted order: a booking in backtest, a
      // pending order in live trading.
      EXPECT_EQ(booked, !live) << where;
      ASSERT_EQ(pending != nullptr, live) << where;
      if (live) {
        EXPECT_TRUE(pending->at("orderId").identical(c.result)) << where;
      }
    }
  }
}

// A price of zero or below at the chosen level stops the order before it reaches the host.
TEST(FirstBuy, NoOrderIsSentAtAnEmptyOrderBookLevel) {
  struct Case {
    const char* name;
    double ask2;
    std::string price_text;
  } cases[] = {{"zero", 0.0, "0.0"}, {"negative", -1.0, "-1.0"}};
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      EngineDay day(live);
      day.plan().set("firstBuyFlag", "自动买入");
      // Only the second ask is unusable. Its neighbours are valid, so the test also shows that no
      // other level is taken instead.
      day.book({0.99, 0.98, 0.97, 0.96, 0.95}, {1.01, c.ask2, 1.03, 1.04, 1.05});
      const Record plan = day.plan(), sys = day.sys();
      day.decide();
      const std::string where = mode_name(live) + " " + c.name;
      EXPECT_TRUE(day.host.order_calls.empty()) << where;
      EXPECT_EQ(day.log(), (Lines{status_line("1.0", "1.0", "0.0"),
                                  kCode + " 委托数量或价格无效，不下单：数量2000，价格" + c.price_text}))
          << where;
      EXPECT_TRUE(g().order_status.empty()) << where;
      // The flag survives with the rest of the plan, so the buy can be tried again once the level
      // is filled.
      EXPECT_EQ(day.plan(), plan) << where;
      EXPECT_EQ(day.sys(), sys) << where;
    }
  }
}

// The record holds nothing but an id, so its presence alone refuses the buy. The specified price
// qualifies because the bar stands exactly at the base of 1.0.
TEST(FirstBuy, APendingOrderRefusesTheFirstBuyInEitherMode) {
  for (bool live : {false, true}) {
    EngineDay day(live);
    day.plan().set("firstBuyFlag", "指定价格");
    Record pending;
    pending.set("orderId", "order-9");
    g().order_status.set(kCode, pending);
    day.decide();
    EXPECT_TRUE(day.host.order_calls.empty()) << mode_name(live);
    EXPECT_EQ(day.log(), (Lines{status_line("1.0", "1.0", "0.0"), kCode + kPending})) << mode_name(live);
  }
}

// The host's failure leaves the decision as an exception. Storing happens after the order call, so
// neither a pending order nor a changed plan may remain, in either mode.
TEST(FirstBuy, AFailingOrderEndsThePassWithNothingStored) {
  for (bool live : {false, true}) {
    EngineDay day(live);
    day.plan().set("firstBuyFlag", "自动买入");
    day.host.fail_operation = "order";
    // Copied before the failing call, so that a partial booking would show up as a difference.
    const Record plan = day.plan();
    EXPECT_THROW(day.decide(), Error) << mode_name(live);
    EXPECT_TRUE(g().order_status.empty());
    EXPECT_EQ(day.plan(), plan);
  }
}

}  // namespace
}  // namespace velmora
