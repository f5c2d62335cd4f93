/*
 * Sets up a started strategy on the scripted host, runs one order stage on it and compares
 * everything the stage leaves behind. The plan and system records live in the global state g(),
 * and plan() and system() return references into it, so changes made by a stage show up in the
 * later checks. run_stage_case first adjusts the host, then copies both records, builds the
 * DecisionCall and runs the stage. Afterwards it checks logs, orders, records, the pending order,
 * the flags and the saved file.
 */
#include "engine/order_stage_fixture.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/number.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/records.hpp"
#include "state/state.hpp"
#include "support/plan_records.hpp"

namespace velmora::testing {

std::string show(const Value& v) { return repr_text(v) + " (" + std::string(v.kind_name()) + ")"; }

// Works on its own copy and sets the fields in list order, so when a key is listed twice the later
// value wins.
Record with(Record r, const Fields& fields) {
  for (const auto& [k, v] : fields) r.set(k, v);
  return r;
}

// A missing field is reported and the loop goes on, so one run shows all mismatches. The kind
// counts too: 6000 does not match 6000.0.
void expect_fields(const Record& actual, const Fields& expected, const std::string& which) {
  for (const auto& [k, v] : expected) {
    const Value* got = actual.find(k);
    if (got == nullptr) {
      ADD_FAILURE() << which << "." << k << ": missing, expected " << show(v);
      continue;
    }
    EXPECT_TRUE(v.identical(*got)) << which << "." << k << ": expected " << show(v) << ", got " << show(*got);
  }
}

Record bench_plan() {
  return with(loaded_plan(kName, 1.0), {{"ma5", 1.0},
                                        {"lowLevelHorStartValue", 1},
                                        {"lowLevelHorEndValue", 1},
                                        {"bottomUpStartMA", 1},
                                        {"bottomUpEndMA", 1},
                                        {"maxDrawdownRate14", 1}});
}

// The records go in after initialize(), and the log is cleared last so that start-up lines stay
// out of the expected logs. planChanges are applied on top of bench_plan() and override it.
StageBench::StageBench(bool live, const Fields& planChanges, const Fields& systemChanges) : host(live) {
  host.bind();
  initialize(host.context);
  g().security.push_back(kCode);
  g().paramObj.set(kCode, with(bench_plan(), planChanges));
  g().otherParamObj.set(kCode, with(default_system_record(kCode), systemChanges));
  host.context.portfolio.cash = 1e7;
  host.context.portfolio.portfolio_value = 2e7;
  host.clear_log();
}

Record& StageBench::plan() { return g().paramObj.at(kCode); }
Record& StageBench::system() { return g().otherParamObj.at(kCode); }

// The bar has a single price: high, low and current are equal, and the host's data gets the same
// one. The gain is relative to the plan's basePrice, so 0.964 on a base of 1.0 gives -0.036.
// Changes to basePrice must therefore be in place before this call.
engine::DecisionCall StageBench::call(double curPrice, const Value& buyPrice, const Value& sellPrice) {
  host.data.set(kCode, host::SecurityData{curPrice});
  const Value price(curPrice);
  const Value& base = plan().at("basePrice");
  engine::DecisionCall c{host.context, host.data, kCode, plan(), system(), Value(), Value(), 0, 0, Value(), 0};
  c.sellPrice = sellPrice;
  c.buyPrice = buyPrice;
  c.curHigh = curPrice;
  c.curLow = curPrice;
  c.curPrice = price;
  c.curGainRate = ((price - base) / base).to_double();
  return c;
}

std::vector<std::string> StageBench::strategy_log() const { return host.strategy_log_lines(); }

std::vector<std::string> StageBench::orders() const {
  std::vector<std::string> out;
  for (const auto& o : host.order_calls) out.push_back(repr_text(o.amount) + "@" + repr_text(o.price));
  return out;
}

namespace {

bool names(const Fields& fields, const std::string& key) {
  for (const auto& f : fields) {
    if (f.first == key) return true;
  }
  return false;
}

// Catches changes that a case does not name. Comparing the key lists finds added, removed or
// reordered fields, which is why a missing field is just skipped in the loop.
void expect_only_named_changed(const Record& before, const Record& after, const Fields& named,
                               const std::string& which) {
  EXPECT_EQ(after.keys(), before.keys()) << which << ": field order";
  for (const auto& [k, v] : before) {
    if (names(named, k)) continue;
    const Value* got = after.find(k);
    if (got == nullptr) continue;
    EXPECT_TRUE(v.identical(*got)) << which << "." << k << " changed: was " << show(v) << ", now " << show(*got);
  }
}

}  // namespace

void run_stage_case(const StageCase& c, const std::function<void(StageBench&, engine::DecisionCall&)>& stage) {
  SCOPED_TRACE(std::string(c.name) + (c.live ? " (live)" : " (backtest)") + " at " + double_text(c.curPrice));
  StageBench bench(c.live, c.plan0, c.sys0);
  bench.host.context.portfolio.cash = c.cash;
  bench.host.context.portfolio.portfolio_value = c.value;
  bench.host.positions[kCode] = host::Position{kCode, c.enable, c.enable};
  bench.host.order_results.assign(c.orderResults.begin(), c.orderResults.end());
  g().todayBottomUpFlag = c.bottomUpToday;
  if (c.pending) {
    // The record holds nothing but an id, so a stage that refuses must do so on the entry's
    // presence.
    Record p;
    p.set("orderId", "old");
    g().order_status.set(kCode, p);
    // A refused path asks nothing of the host's position.
    bench.host.fail_operation = "get_position";
  }
  // These must be copies. References from plan() and system() would show the stage's own changes,
  // and the comparison with the state before would find nothing.
  const Record plan0 = bench.plan();
  const Record sys0 = bench.system();
  engine::DecisionCall call = bench.call(c.curPrice, c.buyPrice, c.sellPrice);

  // The callback returns nothing, so passOn is not compared here; a test that needs it has to
  // compare it inside its callback.
  stage(bench, call);

  EXPECT_EQ(bench.host.log_texts(), c.log);
  EXPECT_EQ(bench.orders(), c.orders);
  EXPECT_EQ(bench.strategy_log(), c.strategyLog);
  expect_fields(bench.plan(), c.plan1, "UserParams");
  expect_fields(bench.system(), c.sys1, "SystemParams");
  expect_only_named_changed(plan0, bench.plan(), c.plan1, "UserParams");
  expect_only_named_changed(sys0, bench.system(), c.sys1, "SystemParams");
  if (!c.pending1.empty()) {
    const Record* p = g().order_status.find(kCode);
    if (p == nullptr) {
      ADD_FAILURE() << "no pending order stored";
    } else {
      EXPECT_EQ(p->keys(), (std::vector<std::string>{"orderId", "tradeType", "code", "amount", "price"}));
      expect_fields(*p, c.pending1, "PendingOrder");
    }
  } else {
    // With no new pending order expected, the old entry of a pending case must still be there, and
    // otherwise the map must be empty.
    EXPECT_EQ(g().order_status.size(), c.pending ? 1U : 0U) << "pending orders";
  }
  EXPECT_EQ(g().curCodePlanCompleted, c.completed);
  EXPECT_EQ(g().todayBottomUpFlag, c.bottomUpAfter.value_or(c.bottomUpToday)) << "todayBottomUpFlag";
  // A booking saves both record files of its mode; nothing else saves.
  const bool saved = bench.host.file_exists(bench.host.live ? "velmora_param.tmp" : "test_velmora_param.tmp");
  // The expectation comes from the case's own log: a save is due exactly when kSaved is among its
  // lines.
  bool expectSaved = false;
  for (const auto& line : c.log) expectSaved = expectSaved || line == kSaved;
  EXPECT_EQ(saved, expectSaved) << "record files saved";
}

}  // namespace velmora::testing
