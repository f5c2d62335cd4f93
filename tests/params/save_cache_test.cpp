// Saves compose again only the entry lines of records written to since the
// last save: every change, whatever path makes it, must show in the next save
// exactly as a composition of every line from scratch shows it.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "adaptation/daily_fixture.hpp"
#include "core/error.hpp"
#include "fills/booking.hpp"
#include "lifecycle/callbacks.hpp"
#include "lifecycle/trading_pass.hpp"
#include "params/record_format.hpp"
#include "params/records.hpp"
#include "params/save.hpp"
#include "state/entry_cache.hpp"
#include "state/state.hpp"
#include "support/plan_records.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

using namespace velmora::testing;

// Both record files as a composition of every line of the state gives them.
std::pair<std::string, std::string> full_composition() {
  std::string user, system;
  for (const auto& code : g().security) user += compose_entry_line_user(code, g().paramObj.at(code));
  for (const auto& code : g().security) system += compose_entry_line_system(code, g().otherParamObj.at(code));
  return {user, system};
}

std::pair<std::string, std::string> files_of(const ScriptedHost& host) {
  const std::string prefix = host.live ? "" : "test_";
  return {host.read_file(prefix + "velmora_config.txt"), host.read_file(prefix + "velmora_param.tmp")};
}

// The files the last save wrote are those of the state now (for a step whose
// last act is a save).
::testing::AssertionResult files_hold_the_state(const ScriptedHost& host, const std::string& step) {
  const auto [user, system] = files_of(host);
  const auto [want_user, want_system] = full_composition();
  if (user == want_user && system == want_system) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "after " << step << ":\nuser plan file:\n"
                                       << user << "\nexpected:\n"
                                       << want_user << "\nsystem parameter file:\n"
                                       << system << "\nexpected:\n"
                                       << want_system;
}

// The next save writes the state now (for a step that changes records
// without saving, or saves before its last change).
::testing::AssertionResult next_save_holds_the_state(const ScriptedHost& host, const std::string& step) {
  write_param_file();
  return files_hold_the_state(host, step);
}

const std::string kAuto = "159915.SZ";    // automatic parameters: calibrated every morning
const std::string kFirst = "512880.SS";   // an automatic first buy on the first bar
const std::string kHeld = "510300.SS";    // a position held from the start

// A plan that keeps half its position when a sell would empty it, so that
// only the booking below sells one out.
std::string plan_line(const std::string& code, const std::string& name, const std::string& auto_param,
                      const std::string& first_buy, int position) {
  return "\"" + code + "\":{\"name\":\"" + name + "\",\"planTotalShares\":0,\"minHoldPercent\":50,\"isAutoParam\":\"" +
         auto_param + "\",\"basePrice\":1.0,\"upPrice\":1.2,\"downPrice\":0.84,\"upGridRate\":0.01,"
         "\"downGridRate\":0.008,\"oneGridAmount\":1000,\"firstBuyFlag\":\"" + first_buy +
         "\",\"firstBuyGrids\":2,\"planPositionAmount\":" + std::to_string(position) +
         ",\"sellOnlyOneAtLoss\":\"否\"},\n";
}

// One bar of every planned code at `price` (high and low around it).
void bar(ScriptedHost& host, double price, double high, double low) {
  for (const auto& code : g().security) {
    host.data.set(code, host::SecurityData{price});
    host.history[{code, "1m"}] = make_table({"high", "low"}, {Value("2024-03-05 09:31:00")}, {{high, low}});
    host.positions[code] = host::Position{code, 100000, 100000};
  }
}

// A morning, a trading day and a second morning through the real callbacks,
// with bookings of every trade type, in both modes; after every step the
// files of the next save are those of a composition from scratch.
TEST(SaveCache, EveryChangeThroughItsRealPathShowsInTheNextSave) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "backtest");
    ScriptedHost host(live);
    const std::string prefix = live ? "" : "test_";
    host.write_file(prefix + "velmora_config.txt",
                    plan_line(kFirst, "证券ETF", "否", "自动买入", 0) + plan_line(kAuto, "创业板ETF", "是", "手工填写", 0) +
                        plan_line(kHeld, "沪深300ETF", "否", "手工填写", 2000));
    start_morning(host);
    host.context.portfolio.cash = 1e7;
    host.context.portfolio.portfolio_value = 1e7;
    // Daily history for the statistics: a long flat stretch, then a fall, so
    // that the automatic plan is calibrated (and armed for a first buy).
    std::vector<double> closes(290, 2.0);
    for (int k = 0; k < 10; ++k) closes.push_back(0.9 + 0.01 * k);
    for (const auto& code : {kFirst, kAuto, kHeld}) script_code(host, code, flat_daily(closes), 300);
    // Live trading adjusts for ex-rights before the statistics.
    host.exrights[{kHeld, kToday}] = make_table({"exer_forward_a", "exer_forward_b"}, {Value(20240305)}, {{0.99, 0.0}});

    // The loader (a missing system file: defaults, saved), the ex-rights
    // adjustment (saved), the statistics and the calibration (not saved).
    before_trading_start(host.context, host.data);
    ASSERT_TRUE(g().param_is_ok);
    ASSERT_NE(g().paramObj.at(kAuto).find("ma5"), nullptr);
    EXPECT_TRUE(next_save_holds_the_state(host, "the morning"));

    // A bar: the first buy (booked at once in backtest), new trailing highs
    // and lows of the others.
    bar(host, 1.0, 1.001, 0.999);
    handle_data(host.context, host.data);
    EXPECT_TRUE(next_save_holds_the_state(host, "the first bar"));
    if (live) {
      // The report of the first buy books it.
      Record report;
      report.set("status", "8");
      report.set("stock_code", kFirst);
      on_trade_response(host.context, Value(List{Value(report)}));
      EXPECT_TRUE(files_hold_the_state(host, "the live booking of the first buy"));
    }

    // A rise and a fall: new extremes, a fall-back sell of the held plan, a
    // rebound buy (the floor raised after the order in live trading).
    for (double p : {1.03, 1.05, 1.04, 1.02, 0.98, 0.97, 0.99, 1.0}) {
      bar(host, p, p + 0.001, p - 0.001);
      handle_data(host.context, host.data);
      if (live) {
        for (const auto& code : std::vector<std::string>(g().paramObj.keys())) {
          if (g().order_status.find(code) == nullptr) continue;
          Record report;
          report.set("status", "8");
          report.set("stock_code", code);
          on_trade_response(host.context, Value(List{Value(report)}));
        }
      }
      EXPECT_TRUE(next_save_holds_the_state(host, "the bar at " + double_text(p)));
    }

    // Every booking rule, each ending in its own save.
    const BookingMode mode = live ? BookingMode::Live : BookingMode::Backtest;
    for (const char* type : {"首次买入", "反弹买入", "低位横盘买入", "低位抄底买入", "回落卖出"}) {
      ASSERT_TRUE(book_trade(mode, kAuto, Value(type), Value(1000), Value(0.95)));
      EXPECT_TRUE(files_hold_the_state(host, std::string("booking ") + type));
    }
    // A sell that empties a plan, then the sweep that completes it.
    const Value held = g().paramObj.at(kHeld).at("planPositionAmount");
    book_trade(mode, kHeld, Value("回落卖出"), held, Value(1.01));
    EXPECT_TRUE(files_hold_the_state(host, "the selling out"));
    ASSERT_EQ(g().curCodePlanCompleted.back(), kHeld);
    bar(host, 1.0, 1.0, 1.0);
    handle_data(host.context, host.data);
    EXPECT_FALSE(g().paramObj.contains(kHeld));
    EXPECT_TRUE(next_save_holds_the_state(host, "the plan-completion sweep"));
    after_trading_end(host.context, host.data);
    EXPECT_TRUE(files_hold_the_state(host, "the close"));

    // The next morning reloads the records from the files just written and
    // changes them again.
    before_trading_start(host.context, host.data);
    ASSERT_TRUE(g().param_is_ok);
    EXPECT_TRUE(next_save_holds_the_state(host, "the second morning"));
  }
}

// The kept lines follow their codes when the code list changes order, loses
// a code, gains one or lists one twice.
TEST(SaveCache, KeptLinesFollowTheirCodesThroughChangesOfTheCodeList) {
  OrderedMap<Record> plans;
  for (const char* code : {"510000.SS", "510001.SS", "510002.SS"}) plans.set(code, loaded_plan(code, 1.0));
  EntryLineCache lines;
  auto compose_all = [&](const std::vector<std::string>& codes) {
    lines.align(codes);
    std::string cached, full;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      cached += lines.user_line(i, plans.at(codes[i]), &compose_entry_line_user);
      full += compose_entry_line_user(codes[i], plans.at(codes[i]));
    }
    return std::pair{cached, full};
  };
  const std::vector<std::vector<std::string>> lists = {
      {"510000.SS", "510001.SS", "510002.SS"},
      {"510002.SS", "510000.SS", "510001.SS"},  // another order
      {"510002.SS", "510001.SS"},               // one left
      {"510001.SS", "510002.SS", "510000.SS"},  // one came back
      {"510001.SS", "510001.SS", "510000.SS"},  // one listed twice
      {},
      {"510000.SS"},
  };
  for (const auto& codes : lists) {
    const auto [cached, full] = compose_all(codes);
    EXPECT_EQ(cached, full) << ::testing::PrintToString(codes);
    EXPECT_EQ(lines.size(), codes.size());
  }
}

// Writes of every kind to the records of the state, in random order and in
// between saves: each save writes what a composition from scratch gives, and
// fails where that fails.
TEST(SaveCache, RandomWritesBetweenSavesAlwaysShowInTheNextSave) {
  const bool ok = rc::check("random writes between saves", [] {
    ScriptedHost host(*rc::gen::arbitrary<bool>());
    host.bind();
    initialize(host.context);
    const int codes = *rc::gen::inRange(1, 45);  // across the size where the record maps keep an index
    auto code_of = [](int k) { return std::to_string(510000 + k) + ".SS"; };
    for (int k = 0; k < codes; ++k) {
      g().security.push_back(code_of(k));
      g().paramObj.set(code_of(k), loaded_plan("ETF" + std::to_string(k), 1.0 + k * 0.001));
      g().otherParamObj.set(code_of(k), default_system_record(code_of(k)));
    }
    const std::vector<std::string> user_numbers = {"planTotalShares", "minHoldPercent", "basePrice", "upPrice",
                                                   "downPrice", "upGridRate", "downGridRate", "planPositionAmount"};
    const std::vector<std::string> system_numbers = {"max_price", "min_price", "fallbackRate", "reboundRate",
                                                     "contiuneBuyCnt", "goldenValue"};
    const std::vector<std::string> texts = {"name", "firstBuyFlag", "sellOnlyOneAtLoss", "isAutoParam"};
    auto number = [] {
      return *rc::gen::arbitrary<bool>() ? Value(*rc::gen::inRange(-5000, 5000))
                                         : Value(*rc::gen::inRange(-500000, 500000) / 1000.0);
    };
    auto any_code = [&] { return g().security[static_cast<std::size_t>(*rc::gen::inRange(0, static_cast<int>(g().security.size())))]; };
    auto pick = [](const std::vector<std::string>& v) { return v[static_cast<std::size_t>(*rc::gen::inRange(0, static_cast<int>(v.size())))]; };

    const int steps = *rc::gen::inRange(1, 60);
    for (int s = 0; s < steps; ++s) {
      if (g().security.empty()) break;
      const std::string code = any_code();
      Record& user = g().paramObj.at(code);
      Record& system = g().otherParamObj.at(code);
      switch (*rc::gen::inRange(0, 13)) {
        case 0: user.set(pick(user_numbers), number()); break;
        case 1: system.set(pick(system_numbers), number()); break;
        case 2: user.at(pick(user_numbers)) = number(); break;  // through the reference at() gives
        case 3: user.set(pick(texts), Value(*rc::gen::element<std::string>("证券ETF", "自动买入", "是", "a\"b", "x\\y"))); break;
        case 4: {  // through a mutable iterator
          for (auto& [field, value] : system)
            if (field == "lastTradeType") value = Value(*rc::gen::element<std::string>("买入", "卖出"));
          break;
        }
        case 5: g().paramObj.set(code, g().paramObj.at(any_code())); break;  // another code's plan, copied
        case 6: std::swap(g().otherParamObj.at(code), g().otherParamObj.at(any_code())); break;
        case 7: {  // a field moved to the end and back in place
          Value v = *user.find("basePrice");
          user.erase("basePrice");
          user.set("basePrice", v);
          break;
        }
        case 8: {  // a nested record written through its holder
          user.set("name", Value(Record()));
          user.at("name").map().set("k", number());
          break;
        }
        case 9: {  // a plan completed
          g().paramObj.erase(code);
          g().otherParamObj.erase(code);
          delSecurity(code);
          break;
        }
        case 10: user.set("basePrice", Value("not a number")); break;  // the save must fail
        case 11: {  // the code list in another order than the record maps, or a code listed twice
          auto& codes = g().security;
          if (*rc::gen::arbitrary<bool>()) std::rotate(codes.begin(), codes.begin() + 1, codes.end());
          else codes.push_back(code);
          break;
        }
        default: {
          // The save: what it writes is the composition from scratch, or it
          // fails as that fails and writes nothing.
          std::pair<std::string, std::string> want;
          bool composable = true;
          try {
            want = full_composition();
          } catch (const Error&) {
            composable = false;
          }
          const auto before = host.file_exists(host.live ? "velmora_config.txt" : "test_velmora_config.txt")
                                  ? files_of(host)
                                  : std::pair<std::string, std::string>{};
          bool saved = true;
          try {
            write_param_file();
          } catch (const Error&) {
            saved = false;
          }
          RC_ASSERT(saved == composable);
          if (saved) {
            RC_ASSERT(files_of(host) == want);
          } else if (!before.first.empty() || !before.second.empty()) {
            RC_ASSERT(files_of(host) == before);
          }
          // A failed save leaves the bad value for the next one; take it out.
          if (!composable)
            for (const auto& c : g().security)
              if (!g().paramObj.at(c).at("basePrice").is_number()) g().paramObj.at(c).set("basePrice", 1.0);
          break;
        }
      }
    }
    std::pair<std::string, std::string> want;
    try {
      want = full_composition();
    } catch (const Error&) {
      return;  // the last step left a record that no save can write
    }
    write_param_file();
    RC_ASSERT(files_of(host) == want);
  });
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace velmora
