#include "params/explain.hpp"

#include <cstdint>

#include "core/error.hpp"
#include "core/number.hpp"

namespace velmora {

namespace {

// A text field as it is; any other kind is an error, as the explanation
// cannot say what the setting means.
const std::string& text_of(const Record& r, const std::string& field) {
  const Value& v = r.at(field);
  if (!v.is_text()) {
    throw Error("TypeError: field " + field + " must be a text to be explained, got '" +
                std::string(v.kind_name()) + "'");
  }
  return v.text();
}

// A number field, unrounded by the number text rule. A value of another kind
// (which a loaded plan never holds in these fields) shows its text form.
std::string number_of(const Record& r, const std::string& field) {
  const Value& v = r.at(field);
  return v.is_numeric() ? number_text(v) : display_text(v);
}

// A fraction shown in percent: the value times 100 with the kinds' rules (an
// integer stays an integer, a double is multiplied as a double), unrounded.
std::string percent_of(const Record& r, const std::string& field) {
  const Value& v = r.at(field);
  if (!v.is_numeric()) return display_text(v);
  return number_text(v * Value(std::int64_t{100}));
}

bool text_is(const Record& r, const std::string& field, const char* expected) {
  const Value& v = r.at(field);
  return v.is_text() && v.text() == expected;
}

}  // namespace

std::string explainParamObj(const Record& tmpObj) {
  const Value zero(std::int64_t{0});
  std::string s;
  s += text_of(tmpObj, "name") + " 用户参数解释：\n";
  if (tmpObj.at("planTotalShares") > zero) {
    s += "计划最大持股数(planTotalShares)：" + number_of(tmpObj, "planTotalShares") + " 股，";
  } else {
    s += "计划最大持股数(planTotalShares)：无限制，";
  }
  if (tmpObj.at("minHoldPercent") > zero) {
    s += "清仓时保留持仓(minHoldPercent)：" + number_of(tmpObj, "minHoldPercent") + "%\n";
  } else {
    s += "清仓时保留持仓(minHoldPercent)：不保留\n";
  }
  s += "启用全自动参数（isAutoParam）：" + text_of(tmpObj, "isAutoParam") + "\n";
  s += "基准价格（basePrice）：" + number_of(tmpObj, "basePrice") + " 元，每次交易后会变动\n";
  s += "上限价格（upPrice）：" + number_of(tmpObj, "upPrice") +
       " 元，高于此价格就少买，全自动参数时，此价格会自动计算，否则需人为设置\n";
  s += "下限价格（downPrice）：" + number_of(tmpObj, "downPrice") +
       " 元，低于此价格时会休眠，当低位横盘时会自动再次启动，并买入多份，此价格会自动调整\n";
  s += "网格上涨粒度（upGridRate）：" + percent_of(tmpObj, "upGridRate") + "%，网格下跌粒度（downGridRate）：" +
       percent_of(tmpObj, "downGridRate") + "%\n";
  s += "每份交易的股数（oneGridAmount）：" + number_of(tmpObj, "oneGridAmount") + " 股\n";
  if (tmpObj.at("planPositionAmount") == zero && text_is(tmpObj, "firstBuyFlag", "自动买入")) {
    s += "首次买入（firstBuyFlag）条件：自动买入 " + number_of(tmpObj, "firstBuyGrids") + " 份\n";
  }
  if (text_is(tmpObj, "firstBuyFlag", "指定价格")) {
    s += "首次买入（firstBuyFlag）条件：指定价格，当价格低于 " + number_of(tmpObj, "basePrice") + " 时，购买 " +
         number_of(tmpObj, "firstBuyGrids") + " 份\n";
  }
  s += "当前持仓数（planPositionAmount）：" + number_of(tmpObj, "planPositionAmount") + " 股\n";
  s += "低位时少卖（sellOnlyOneAtLoss）：" + text_of(tmpObj, "sellOnlyOneAtLoss") + "\n";
  s += "\n ";
  return s;
}

std::string explainOtherParamObj(const Record& tmpObj) {
  std::string s;
  s += text_of(tmpObj, "code") + " 系统高级参数解释：\n";
  s += "金字塔增加百分比(gridGrowthPercent)：连续买入或卖出时，网格粒度每次增加 " +
       percent_of(tmpObj, "gridGrowthPercent") + "%\n";
  s += "黄金分割比例值（goldenValue）： " + number_of(tmpObj, "goldenValue") + "\n";
  s += "低位横盘判断（lowLevelHorStart > lowLevelHorEnd）：" + text_of(tmpObj, "lowLevelHorStart") + " > " +
       text_of(tmpObj, "lowLevelHorEnd") + "\n";
  s += "是否启用抄底（bottomUpFlag）：" + text_of(tmpObj, "bottomUpFlag") + " \n";
  if (text_is(tmpObj, "bottomUpFlag", "是")) {
    s += "抄底判断（bottomUpStart > bottomUpEnd）：" + text_of(tmpObj, "bottomUpStart") + " > " +
         text_of(tmpObj, "bottomUpEnd") + "\n";
  }
  s += "\n ";
  return s;
}

}  // namespace velmora
