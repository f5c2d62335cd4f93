// A bench for the order stages of the decision (the fall-back sell, the
// rebound buy and the low-level buys), run without the decision frame: a
// started strategy on the scripted host with one plan installed as a morning
// load leaves it, the day's statistics set on the plan, and a DecisionCall
// built from the bar's prices the way the frame builds it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/value.hpp"
#include "engine/stages.hpp"
#include "support/scripted_host.hpp"

namespace velmora::testing {

inline const std::string kCode = "512880.SS";
inline const std::string kName = "证券ETF";
inline const std::string kPrefix = kName + kCode;
inline const std::string kSaved = "参数保存成功";
inline const std::string kResetLine = kPrefix + " 复原回落、反弹参数";

using Fields = std::vector<std::pair<std::string, Value>>;

// A value with its kind, for failure messages: 700.0 (float), 700 (int).
std::string show(const Value& v);

// The record with the given fields set (inserted at the end when new).
Record with(Record r, const Fields& fields);

// Each listed field of `actual` has the expected value and kind.
void expect_fields(const Record& actual, const Fields& expected, const std::string& which);

// The plan every bench starts from: the loaded plan of 证券ETF (base 1.0,
// up 1.2, floor 0.84, steps 0.01 / 0.008, lots of 1000, 2000 held, curPer
// 50) with neutral day's statistics: ma5 1.0, and 1 for the sideways and
// bottom-fishing means and the 14-day drawdown (so neither low-level buy is
// chosen unless a test sets them).
Record bench_plan();

class StageBench {
 public:
  // A strategy started in the given mode, the log cleared, and the plan and
  // the default system record installed under kCode with these changes.
  StageBench(bool live, const Fields& planChanges, const Fields& systemChanges);

  ScriptedHost host;
  Record& plan();
  Record& system();

  // The frame's values for a bar at `curPrice` (fractional, as the host's
  // data gives it): data[kCode].price, the gain from the plan's basePrice,
  // and the order-book prices of this call.
  engine::DecisionCall call(double curPrice, const Value& buyPrice, const Value& sellPrice);

  // The strategy log file of this mode, time stamps and the backtest start
  // line cut off.
  [[nodiscard]] std::vector<std::string> strategy_log() const;
  // The orders sent, as "amount@price" with kinds shown ("-700.0@0.998").
  [[nodiscard]] std::vector<std::string> orders() const;
};

// One case of an order stage: the bench's records and host, the bar, and
// everything the stage is expected to leave behind.
struct StageCase {
  const char* name = "";
  bool live = false;
  Fields plan0{}, sys0{};  // changes to the bench's records before the stage
  double curPrice = 1.0;
  Value buyPrice = 1.002, sellPrice = 0.998;
  double cash = 1e7, value = 2e7;     // context.portfolio
  std::int64_t enable = 1000000;      // sellable shares the host reports
  std::vector<Value> orderResults{};  // empty: ids "order-1", "order-2", ...
  bool pending = false;               // a pending order of the code exists
  bool bottomUpToday = true;          // g().todayBottomUpFlag before the stage
  // expected
  bool passOn = false;                     // the stage passes the call on (a stage that can)
  std::vector<std::string> log{};          // the whole host log
  std::vector<std::string> orders{};       // StageBench::orders()
  std::vector<std::string> strategyLog{};  // StageBench::strategy_log()
  Fields plan1{}, sys1{};                  // every field that changes, with its new value and kind
  Fields pending1{};                       // the stored pending order's fields; empty: none stored
  std::vector<std::string> completed{};
  std::optional<bool> bottomUpAfter{};  // g().todayBottomUpFlag after; unset: as before
};

// Runs `stage` on a bench built from the case and checks every expectation
// (records: the named fields changed as given, every other field unchanged).
void run_stage_case(const StageCase& c, const std::function<void(StageBench&, engine::DecisionCall&)>& stage);

}  // namespace velmora::testing
