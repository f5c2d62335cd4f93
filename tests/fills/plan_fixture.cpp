#include "fills/plan_fixture.hpp"

#include <sstream>

#include "lifecycle/callbacks.hpp"
#include "lifecycle/state.hpp"

namespace velmora::testing {

Record loaded_plan(const std::string& name) {
  Record r;
  r.set("name", Value(name));
  r.set("planTotalShares", Value(0));
  r.set("minHoldPercent", Value(0));
  r.set("isAutoParam", Value("否"));
  r.set("basePrice", Value(1.0));
  r.set("upPrice", Value(1.2));
  r.set("downPrice", Value(0.84));
  r.set("upGridRate", Value(0.01));
  r.set("downGridRate", Value(0.008));
  r.set("oneGridAmount", Value(1000));
  r.set("firstBuyFlag", Value("手工填写"));
  r.set("firstBuyGrids", Value(2));
  r.set("planPositionAmount", Value(2000));
  r.set("sellOnlyOneAtLoss", Value("否"));
  r.set("curPer", Value(50));
  return r;
}

Record loaded_system(const std::string& code) {
  Record r;
  r.set("code", Value(code));
  r.set("gridGrowthPercent", Value(0));
  r.set("goldenValue", Value(0.382));
  r.set("contiuneBuyCnt", Value(0));
  r.set("contiuneSellCnt", Value(0));
  r.set("fallbackRate", Value(0.002));
  r.set("reboundRate", Value(0.002));
  r.set("max_price", Value(0));
  r.set("min_price", Value(999999));
  r.set("lastTradeType", Value("买入"));
  r.set("inflectPointRestart", Value("半坡重启"));
  r.set("last_exrights_date", Value("20000101"));
  r.set("lowLevelHorStart", Value("MA5"));
  r.set("lowLevelHorEnd", Value("MA10"));
  r.set("bottomUpFlag", Value("否"));
  r.set("bottomUpStart", Value("MA1"));
  r.set("bottomUpEnd", Value("MA5"));
  return r;
}

void install_plan(const std::string& code, Record plan, Record system) {
  g().security.push_back(code);
  g().paramObj.set(code, std::move(plan));
  g().otherParamObj.set(code, std::move(system));
}

Record pending_order(const std::string& code, const std::string& tradeType, const Value& amount, const Value& price,
                     const Value& orderId) {
  Record r;
  r.set("orderId", orderId);
  r.set("tradeType", Value(tradeType));
  r.set("code", Value(code));
  r.set("amount", amount);
  r.set("price", price);
  return r;
}

Value trade_report(const Value& status, const std::string& code, const Value& amount, const Value& price) {
  Record r;
  r.set("entrust_no", Value("E-1"));
  r.set("stock_code", Value(code));
  r.set("business_amount", amount);
  r.set("business_price", price);
  r.set("status", status);
  return Value(std::move(r));
}

void start(ScriptedHost& host) {
  host.bind();
  initialize(host.context);
  host.clear_log();
}

std::vector<std::string> strategy_log_lines(const ScriptedHost& host) {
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

}  // namespace velmora::testing
