#include "engine/order_stage_fixture.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "core/number.hpp"
#include "lifecycle/callbacks.hpp"
#include "lifecycle/state.hpp"
#include "params/records.hpp"
#include "support/plan_records.hpp"

namespace velmora::testing {

std::string show(const Value& v) { return repr_text(v) + " (" + std::string(v.kind_name()) + ")"; }

Record with(Record r, const Fields& fields) {
  for (const auto& [k, v] : fields) r.set(k, v);
  return r;
}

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

engine::DecisionCall StageBench::call(double curPrice, const Value& buyPrice, const Value& sellPrice) {
  host.data.set(kCode, host::SecurityData{curPrice});
  const Value price(curPrice);
  const Value& base = plan().at("basePrice");
  engine::DecisionCall c{host.context, host.data, kCode, plan(), system()};
  c.sellPrice = sellPrice;
  c.buyPrice = buyPrice;
  c.curHigh = curPrice;
  c.curLow = curPrice;
  c.curPrice = price;
  c.curGainRate = ((price - base) / base).to_double();
  return c;
}

std::vector<std::string> StageBench::strategy_log() const {
  const std::string name = host.live ? "velmora_log.log" : "test_velmora_log.log";
  std::vector<std::string> out;
  if (!host.file_exists(name)) return out;
  std::istringstream in(host.read_file(name));
  std::string line;
  const std::string stamp = "2024-03-05 09:31:02 ";
  while (std::getline(in, line)) {
    if (line.rfind(stamp, 0) == 0) line = line.substr(stamp.size());
    if (!host.live && line == "开始回测") continue;
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> StageBench::orders() const {
  std::vector<std::string> out;
  for (const auto& o : host.order_calls) out.push_back(repr_text(o.amount) + "@" + repr_text(o.price));
  return out;
}

}  // namespace velmora::testing
