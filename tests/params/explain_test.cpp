// The plan and system explanation texts, line by line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "params/explain.hpp"
#include "params/records.hpp"

namespace velmora {
namespace {

// Pins the exact text that explainParamObj and explainOtherParamObj build from a plan record and a
// system record. Tests start from a complete record, change a field or two, split the resulting
// text with lines_of and compare whole lines, so wording, number format and line order are all
// fixed. The split keeps empty pieces and whatever follows the last line feed: "a\n\n " gives "a",
// "" and " ", which is why expected lists end in an empty line and a blank.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = s.find('\n', start);
    if (lf == std::string::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, lf - start));
    start = lf + 1;
  }
}

// The first sample plan as the loader completes it.
Record sample_plan_record() {
  // The kind of each number matters as much as its value, since the texts show it: Value(1)
  // appears as 1, while the rate 0.01 times 100 appears as 1.0.
  Record r;
  r.set("name", Value("证券ETF"));
  r.set("planTotalShares", Value(0));
  r.set("minHoldPercent", Value(0));
  r.set("isAutoParam", Value("否"));
  r.set("basePrice", Value(9999));
  r.set("upPrice", Value(1));
  r.set("downPrice", Value(0.84));
  r.set("upGridRate", Value(0.01));
  r.set("downGridRate", Value(0.008));
  r.set("oneGridAmount", Value(1000));
  // This flag yields no first-buy line, which keeps the unchanged sample at twelve lines; tests
  // that set another flag may get thirteen.
  r.set("firstBuyFlag", Value("手工填写"));
  r.set("firstBuyGrids", Value(2));
  r.set("planPositionAmount", Value(2000));
  r.set("sellOnlyOneAtLoss", Value("否"));
  r.set("curPer", Value(50));
  return r;
}

Record default_system_record_of_512880() { return default_system_record("512880.SS"); }

TEST(PlanExplanation, SamplePlanGivesItsTwelveLinesEndingInALineFeedAndABlank) {
  const std::vector<std::string> expected = {
      "证券ETF 用户参数解释：",
      "计划最大持股数(planTotalShares)：无限制，清仓时保留持仓(minHoldPercent)：不保留",
      "启用全自动参数（isAutoParam）：否",
      "基准价格（basePrice）：9999 元，每次交易后会变动",
      "上限价格（upPrice）：1 元，高于此价格就少买，全自动参数时，此价格会自动计算，否则需人为设置",
      "下限价格（downPrice）：0.84 元，低于此价格时会休眠，当低位横盘时会自动再次启动，并买入多份，此价格会自动调整",
      "网格上涨粒度（upGridRate）：1.0%，网格下跌粒度（downGridRate）：0.8%",
      "每份交易的股数（oneGridAmount）：1000 股",
      "当前持仓数（planPositionAmount）：2000 股",
      "低位时少卖（sellOnlyOneAtLoss）：否",
      "",
      " ",
  };
  std::string text = explainParamObj(sample_plan_record());
  EXPECT_EQ(lines_of(text), expected);
  // States the ending directly on the raw text, independent of how lines_of splits it.
  EXPECT_TRUE(text.ends_with("\n\n "));
}

// With bottomUpFlag at its default of 否, the bottomUpStart and bottomUpEnd line is left out,
// giving five text lines plus the two closing pieces.
TEST(SystemExplanation, DefaultRecordGivesItsLinesWithoutTheBottomFishingLine) {
  const std::vector<std::string> expected = {
      "512880.SS 系统高级参数解释：",
      "金字塔增加百分比(gridGrowthPercent)：连续买入或卖出时，网格粒度每次增加 0%",
      "黄金分割比例值（goldenValue）： 0.382",
      "低位横盘判断（lowLevelHorStart > lowLevelHorEnd）：MA5 > MA10",
      "是否启用抄底（bottomUpFlag）：否 ",
      "",
      " ",
  };
  EXPECT_EQ(lines_of(explainOtherParamObj(default_system_record_of_512880())), expected);
}

// One field changed on the sample plan, and the line it must give (by its
// 0-based index in the plan explanation), or "-" for a line that must not be
// there at all.
struct PlanLineCase {
  const char* what;
  const char* field;
  Value value;
  const char* line;
};

// Percentages are the stored rate times 100 in binary floating point, printed without rounding:
// 0.018 gives 1.7999999999999998 and 0.07 gives 7.000000000000001, while the integer 0 stays 0%.
// Rounding the output for looks would break these cases. Limits of zero or below read as no limit,
// whether integer or float.
TEST(PlanExplanation, ValuesShowUnroundedWithTheirKind) {
  const PlanLineCase cases[] = {
      {"integer share limit", "planTotalShares", Value(100000),
       "计划最大持股数(planTotalShares)：100000 股，清仓时保留持仓(minHoldPercent)：不保留"},
      {"fractional share limit", "planTotalShares", Value(100000.0),
       "计划最大持股数(planTotalShares)：100000.0 股，清仓时保留持仓(minHoldPercent)：不保留"},
      {"negative share limit means none", "planTotalShares", Value(-5),
       "计划最大持股数(planTotalShares)：无限制，清仓时保留持仓(minHoldPercent)：不保留"},
      {"kept share", "minHoldPercent", Value(30),
       "计划最大持股数(planTotalShares)：无限制，清仓时保留持仓(minHoldPercent)：30%"},
      {"kept share 0.0", "minHoldPercent", Value(0.0),
       "计划最大持股数(planTotalShares)：无限制，清仓时保留持仓(minHoldPercent)：不保留"},
      {"down rate 0.018", "downGridRate", Value(0.018),
       "网格上涨粒度（upGridRate）：1.0%，网格下跌粒度（downGridRate）：1.7999999999999998%"},
      {"negative down rate keeps its sign", "downGridRate", Value(-0.008),
       "网格上涨粒度（upGridRate）：1.0%，网格下跌粒度（downGridRate）：-0.8%"},
      {"up rate 0.07", "upGridRate", Value(0.07),
       "网格上涨粒度（upGridRate）：7.000000000000001%，网格下跌粒度（downGridRate）：0.8%"},
      {"integer up rate", "upGridRate", Value(0),
       "网格上涨粒度（upGridRate）：0%，网格下跌粒度（downGridRate）：0.8%"},
      {"tiny base price", "basePrice", Value(0.00001), "基准价格（basePrice）：1e-05 元，每次交易后会变动"},
  };
  for (const auto& c : cases) {
    // A fresh sample for each case keeps one changed field from leaking into the next.
    Record r = sample_plan_record();
    r.set(c.field, c.value);
    std::vector<std::string> lines = lines_of(explainParamObj(r));
    bool found = false;
    // Requires a whole-line match but accepts it at any position; the order of lines is covered by
    // the sample plan test.
    for (const auto& l : lines) found = found || l == c.line;
    EXPECT_TRUE(found) << c.what << ": " << c.field << "=" << repr_text(c.value) << " expected the line " << c.line
                       << "\nactual text:\n"
                       << explainParamObj(r);
  }
}

// The automatic text appears only while the position is zero, as integer or float, so a position
// of 100 drops it. The fixed-price text appears at 0 and at 2000 alike, so it does not depend on
// the position.
TEST(PlanExplanation, FirstBuyLineDependsOnTheFlagAndThePosition) {
  const std::string automatic = "首次买入（firstBuyFlag）条件：自动买入 2 份";
  const std::string at_price = "首次买入（firstBuyFlag）条件：指定价格，当价格低于 1.05 时，购买 2 份";
  struct Case {
    const char* flag;
    Value position;
    std::string expected;  // empty: no first-buy line
  } cases[] = {
      {"自动买入", Value(0.0), automatic},
      {"自动买入", Value(0), automatic},
      {"自动买入", Value(100), ""},
      {"指定价格", Value(0), at_price},
      {"指定价格", Value(2000), at_price},
      {"手工填写", Value(0), ""},
  };
  for (const auto& c : cases) {
    Record r = sample_plan_record();
    r.set("firstBuyFlag", Value(c.flag));
    r.set("planPositionAmount", c.position);
    // Replaces the sample's 9999 so that the price quoted in the fixed-price text can be
    // recognised as coming from basePrice.
    r.set("basePrice", Value(1.05));
    std::vector<std::string> lines = lines_of(explainParamObj(r));
    // The first-buy line stands between the lot line and the position line.
    ASSERT_GE(lines.size(), 10u);
    // Index 7 holds the lot line. Index 8 is the position line when there is no first-buy line,
    // and the first-buy line otherwise, which pushes the position line to 9 and the total from 12
    // to 13.
    std::string got = lines[8].starts_with("首次买入") ? lines[8] : "";
    EXPECT_EQ(got, c.expected) << "flag " << c.flag << " position " << repr_text(c.position);
    EXPECT_EQ(lines.size(), c.expected.empty() ? 12u : 13u) << "flag " << c.flag;
  }
  // A flag that is not a text matches neither rule.
  Record r = sample_plan_record();
  // Unlike a number in name or isAutoParam, a number here does not throw; it simply adds no line.
  r.set("firstBuyFlag", Value(1));
  EXPECT_EQ(lines_of(explainParamObj(r)).size(), 12u);
}

TEST(SystemExplanation, BottomFishingLineOnlyWhenEnabledAndTheRecordsOwnCodeIsShown) {
  Record r = default_system_record_of_512880();
  r.set("bottomUpFlag", Value("是"));
  // Lower case on purpose: the heading must repeat the record's code as stored, without
  // normalising it to .SS.
  r.set("code", Value("512880.ss"));
  // A float growth rate is multiplied by 100 and shows as 5.0%, whereas the default record shows a
  // plain 0%.
  r.set("gridGrowthPercent", Value(0.05));
  const std::vector<std::string> expected = {
      "512880.ss 系统高级参数解释：",
      "金字塔增加百分比(gridGrowthPercent)：连续买入或卖出时，网格粒度每次增加 5.0%",
      "黄金分割比例值（goldenValue）： 0.382",
      "低位横盘判断（lowLevelHorStart > lowLevelHorEnd）：MA5 > MA10",
      "是否启用抄底（bottomUpFlag）：是 ",
      "抄底判断（bottomUpStart > bottomUpEnd）：MA1 > MA5",
      "",
      " ",
  };
  EXPECT_EQ(lines_of(explainOtherParamObj(r)), expected);
}

// Three kinds of bad record must throw instead of producing a partial text: a number where text is
// joined in, text where a limit is expected, and a field that is absent.
TEST(Explanations, TextFieldsHoldingNumbersAndTextLimitsAreErrors) {
  for (const char* field : {"name", "isAutoParam", "sellOnlyOneAtLoss"}) {
    Record r = sample_plan_record();
    r.set(field, Value(1));
    EXPECT_THROW(explainParamObj(r), Error) << field;
  }
  for (const char* field : {"planTotalShares", "minHoldPercent"}) {
    Record r = sample_plan_record();
    // Even text that looks like a number is refused; the limits are not parsed from strings.
    r.set(field, Value("100"));
    EXPECT_THROW(explainParamObj(r), Error) << field;
  }
  for (const char* field : {"code", "lowLevelHorStart", "lowLevelHorEnd", "bottomUpFlag"}) {
    Record r = default_system_record_of_512880();
    r.set(field, Value(5));
    EXPECT_THROW(explainOtherParamObj(r), Error) << field;
  }
  Record missing = sample_plan_record();
  // Removes the key altogether, so this covers the lookup of an absent field and not a wrong kind
  // of value.
  missing.erase("upPrice");
  EXPECT_THROW(explainParamObj(missing), Error);
}

}  // namespace
}  // namespace velmora
