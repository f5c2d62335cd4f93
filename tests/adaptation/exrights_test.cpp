// The ex-rights adjustment: live trading only, once a day per security, the
// prices moved onto the new scale and both record files saved after each
// adjusted code.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "adaptation/daily_fixture.hpp"
#include "adaptation/exrights.hpp"
#include "core/error.hpp"
#include "core/number.hpp"
#include "host/text_form.hpp"
#include "state/state.hpp"

namespace velmora {
namespace {

using namespace velmora::testing;

// Follows the plan's name and code directly, with no space between them.
const std::string kDone = "除权处理完成，已修改基准、上限等价格";

// Today's factors 0.9 and −0.05, in a row labelled 20240305.
host::Table todays_factors(double a = 0.9, double b = -0.05) {
  // The row label is the date as an integer, and today's row is looked up by it. A price p becomes
  // p × a + b, so 1.234 turns into 1.234 × 0.9 - 0.05 = 1.0606.
  return make_table({"exer_forward_a", "exer_forward_b"}, {Value(20240305)}, {{a, b}});
}

// Two live plans, A.SS (basePrice 1.234, an integer upPrice of 2) and B.SS
// (basePrice 3.0, upPrice 3.3), with default system records.
void plant_two() {
  // plant replaces whole records, so the prices have to be set after it. downPrice is left at the
  // loaded 0.84.
  plant({{"A.SS", "甲"}, {"B.SS", "乙"}});
  g().paramObj.at("A.SS").set("basePrice", 1.234);
  g().paramObj.at("A.SS").set("upPrice", 2);
  g().paramObj.at("B.SS").set("basePrice", 3.0);
  g().paramObj.at("B.SS").set("upPrice", 3.3);
}

void run(ScriptedHost& host) { do_exrights(host.context, host.data); }

// One line of the saved plan file, with A.SS already adjusted. Run-time fields such as curPer are
// held in the record but not written, and each line ends in a comma, the last one too.
const std::string kPlanA =
    "\"A.SS\":{\"name\":\"甲\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
    "\"basePrice\":1.061,\"upPrice\":1.75,\"downPrice\":0.706,\"upGridRate\":0.01,\"downGridRate\":0.008,"
    "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":2000,"
    "\"sellOnlyOneAtLoss\":\"否\"},\n";
// Saving writes all plans, so B.SS appears with its old prices when only A.SS has been adjusted.
const std::string kPlanBBefore =
    "\"B.SS\":{\"name\":\"乙\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
    "\"basePrice\":3.0,\"upPrice\":3.3,\"downPrice\":0.84,\"upGridRate\":0.01,\"downGridRate\":0.008,"
    "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":2000,"
    "\"sellOnlyOneAtLoss\":\"否\"},\n";
// B.SS after factors 0.5 and 0: 1.5, 1.65, 0.42
const std::string kPlanBAfter =
    "\"B.SS\":{\"name\":\"乙\",\"planTotalShares\":0,\"minHoldPercent\":0,\"isAutoParam\":\"否\","
    "\"basePrice\":1.5,\"upPrice\":1.65,\"downPrice\":0.42,\"upGridRate\":0.01,\"downGridRate\":0.008,"
    "\"oneGridAmount\":1000,\"firstBuyFlag\":\"手工填写\",\"firstBuyGrids\":2,\"planPositionAmount\":2000,"
    "\"sellOnlyOneAtLoss\":\"否\"},\n";
std::string system_line(const std::string& code, const std::string& maxPrice, const std::string& minPrice,
                        const std::string& date) {
  // The two prices are passed as text so that a caller can tell an untouched integer "0" from an
  // adjusted "0.0".
  return "\"" + code + "\":{\"code\":\"" + code +
         "\",\"gridGrowthPercent\":0,\"goldenValue\":0.382,\"contiuneBuyCnt\":0,\"contiuneSellCnt\":0,"
         "\"fallbackRate\":0.002,\"reboundRate\":0.002,\"max_price\":" +
         maxPrice + ",\"min_price\":" + minPrice +
         ",\"lastTradeType\":\"买入\",\"inflectPointRestart\":\"半坡重启\",\"last_exrights_date\":\"" + date +
         "\",\"lowLevelHorStart\":\"MA5\",\"lowLevelHorEnd\":\"MA10\",\"bottomUpFlag\":\"否\",\"bottomUpStart\":"
         "\"MA1\",\"bottomUpEnd\":\"MA5\"},\n";
}

TEST(Exrights, BacktestQueriesLogsAndChangesNothing) {
  ScriptedHost host(false);
  start_morning(host);
  plant_two();
  host.exrights[{"A.SS", kToday}] = todays_factors();
  host.fail_operation = "get_stock_exrights";  // a query would throw
  // A copy, because a reference would compare the record with itself after the run.
  const Record before = g().paramObj.at("A.SS");
  EXPECT_NO_THROW(run(host));
  EXPECT_TRUE(host.log_texts().empty());
  EXPECT_EQ(g().paramObj.at("A.SS"), before);
  // The name has test_ in front, unlike the velmora_config.txt that the live tests read.
  EXPECT_FALSE(host.file_exists("test_velmora_config.txt"));
}

// Unlike the day's statistics, this step has no opening line: each message belongs to a code.
TEST(Exrights, LiveWithoutPlansLogsNothing) {
  ScriptedHost host(true);
  start_morning(host);
  plant({});
  run(host);
  EXPECT_TRUE(host.log_texts().empty());
}

// The date check keeps the factors from being applied twice. A second run on the same day would
// move basePrice from 1.061 to 1.061 × 0.9 - 0.05 = 0.905.
TEST(Exrights, NoTableOrAnAdjustmentTodayLeavesTheCodeAlone) {
  struct Case {
    const char* name;
    bool table;
    Value lastDate;
  } cases[] = {
      {"the host returns nothing", false, Value("20000101")},
      {"already adjusted today, e.g. after a restart", true, Value("20240305")},
  };
  for (const auto& c : cases) {
    ScriptedHost host(true);
    start_morning(host);
    plant_two();
    g().security = {"A.SS"};
    g().otherParamObj.at("A.SS").set("last_exrights_date", c.lastDate);
    if (c.table) host.exrights[{"A.SS", kToday}] = todays_factors();
    // Both records are copied before the run so that any changed field is noticed, not just a
    // price.
    const Record user = g().paramObj.at("A.SS"), system = g().otherParamObj.at("A.SS");
    run(host);
    const std::optional<host::Table> served =
        c.table ? std::optional<host::Table>(todays_factors()) : std::optional<host::Table>();
    // The query and its result are logged even when nothing follows, so the date check comes after
    // the query and does not save the host call.
    EXPECT_EQ(host.log_texts(), (Lines{"除权处理A.SS", host::log_text(served)})) << c.name;
    EXPECT_EQ(g().paramObj.at("A.SS"), user) << c.name;
    EXPECT_EQ(g().otherParamObj.at("A.SS"), system) << c.name;
    EXPECT_FALSE(host.file_exists("velmora_config.txt")) << c.name;
  }
}

TEST(Exrights, TodaysRowMovesPricesOntoTheNewScaleWithTheirKinds) {
  ScriptedHost host(true);
  start_morning(host);
  plant_two();
  // Drops B.SS from the plan list but leaves its records in place. The files checked at the end
  // hold A.SS alone, so saving follows this list and not the stored records.
  g().security = {"A.SS"};
  host.exrights[{"A.SS", kToday}] = todays_factors();
  run(host);
  const Record& user = g().paramObj.at("A.SS");
  const Record& system = g().otherParamObj.at("A.SS");
  EXPECT_TRUE(Same(Value(1.061), user.at("basePrice")));  // 1.0606
  EXPECT_TRUE(Same(Value(1.75), user.at("upPrice")));     // an integer 2 becomes fractional
  // 0.84 × 0.9 - 0.05 = 0.706.
  EXPECT_TRUE(Same(Value(0.706), user.at("downPrice")));
  // The starting 0 is scaled like a real price: 0 × 0.9 - 0.05. The starting low likewise gives
  // 999999 × 0.9 - 0.05 = 899999.05.
  EXPECT_TRUE(Same(Value(-0.05), system.at("max_price")));      // no trailing high yet
  EXPECT_TRUE(Same(Value(899999.05), system.at("min_price")));  // no trailing low yet
  // Stored as text, the same form the once-a-day check compares, although the table's row label is
  // an integer.
  EXPECT_TRUE(Same(Value("20240305"), system.at("last_exrights_date")));
  // nothing else changes
  Record expectedUser = loaded_plan("甲", 1.234);
  for (const char* f : {"basePrice", "upPrice", "downPrice"}) expectedUser.set(f, user.at(f));
  EXPECT_EQ(user, expectedUser);
  // The completion message comes after the save message, so it is logged only once the new prices
  // are in the files.
  EXPECT_EQ(host.log_texts(), (Lines{"除权处理A.SS", host::log_text(std::optional<host::Table>(todays_factors())),
                                     "0.9", "-0.05", "参数保存成功", "甲A.SS" + kDone}));
  EXPECT_EQ(host.read_file("velmora_config.txt"), kPlanA);
  EXPECT_EQ(host.read_file("velmora_param.tmp"), system_line("A.SS", "-0.05", "899999.05", "20240305"));
}

// Saving after each code keeps prices and last_exrights_date together on disk. After a failure
// halfway, a restart finds A.SS marked as done and B.SS still waiting.
TEST(Exrights, EachAdjustedCodeIsSavedBeforeTheNextIsQueried) {
  {
    // the second query fails: the first adjustment is already in both files
    ScriptedHost host(true);
    start_morning(host);
    plant_two();
    host.exrights[{"A.SS", kToday}] = todays_factors();
    host.exrights[{"B.SS", kToday}] = todays_factors(0.5, 0.0);
    host.fail_operation = "get_stock_exrights";
    // Lets the query for A.SS through and fails the one for B.SS.
    host.fail_skip_calls = 1;
    EXPECT_THROW(run(host), Error);
    EXPECT_EQ(host.read_file("velmora_config.txt"), kPlanA + kPlanBBefore);
    // B.SS keeps its default integers and its old date, so it is still due for adjustment.
    EXPECT_EQ(host.read_file("velmora_param.tmp"), system_line("A.SS", "-0.05", "899999.05", "20240305") +
                                                       system_line("B.SS", "0", "999999", "20000101"));
  }
  {
    ScriptedHost host(true);
    start_morning(host);
    plant_two();
    host.exrights[{"A.SS", kToday}] = todays_factors();
    host.exrights[{"B.SS", kToday}] = todays_factors(0.5, 0.0);
    run(host);
    Lines log = host.log_texts();
    EXPECT_EQ(std::count(log.begin(), log.end(), "参数保存成功"), 2);
    // Six lines for each of the two codes: the query, the table, both factors, the save and the
    // completion message.
    EXPECT_EQ(log.size(), 12u);
    EXPECT_EQ(log.back(), "乙B.SS" + kDone);
    EXPECT_EQ(host.read_file("velmora_config.txt"), kPlanA + kPlanBAfter);
    EXPECT_EQ(host.read_file("velmora_param.tmp"), system_line("A.SS", "-0.05", "899999.05", "20240305") +
                                                       system_line("B.SS", "0.0", "499999.5", "20240305"));
  }
}

// A table that is present must have an integer label for today and both factor columns; otherwise
// the run ends with an error instead of skipping the code, as it does when the host returns
// nothing.
TEST(Exrights, ATableWithoutTodaysRowOrAFactorFailsAfterLoggingIt) {
  struct Case {
    const char* name;
    host::Table table;
  } cases[] = {
      {"no row for today", make_table({"exer_forward_a", "exer_forward_b"}, {Value(20240304)}, {{0.9, -0.05}})},
      {"the date as a text label", make_table({"exer_forward_a", "exer_forward_b"}, {Value("20240305")}, {{0.9, -0.05}})},
      {"no exer_forward_b column", make_table({"exer_forward_a"}, {Value(20240305)}, {{0.9}})},
      {"an empty table", make_table({"exer_forward_a", "exer_forward_b"}, {}, {})},
  };
  for (const auto& c : cases) {
    ScriptedHost host(true);
    start_morning(host);
    plant_two();
    host.exrights[{"A.SS", kToday}] = c.table;
    host.exrights[{"B.SS", kToday}] = todays_factors();
    const Record user = g().paramObj.at("A.SS"), system = g().otherParamObj.at("A.SS");
    EXPECT_THROW(run(host), Error) << c.name;
    // No factor line follows the table. Even with only exer_forward_b absent the 0.9 is not
    // logged, so both factors are read before either is written out.
    EXPECT_EQ(host.log_texts(), (Lines{"除权处理A.SS", host::log_text(std::optional<host::Table>(c.table))})) << c.name;
    EXPECT_EQ(g().paramObj.at("A.SS"), user) << c.name;
    EXPECT_EQ(g().otherParamObj.at("A.SS"), system) << c.name;
    EXPECT_FALSE(host.file_exists("velmora_config.txt")) << c.name;
    // the code after it stays unadjusted
    EXPECT_TRUE(Same(Value(3.0), g().paramObj.at("B.SS").at("basePrice"))) << c.name;
  }
}

// All prices must be numbers before anything is saved, so a text in one of them keeps both the new
// prices and the new date off the disk.
TEST(Exrights, APriceFieldHoldingNoNumberFails) {
  ScriptedHost host(true);
  start_morning(host);
  plant_two();
  g().paramObj.at("A.SS").set("downPrice", "低");
  host.exrights[{"A.SS", kToday}] = todays_factors();
  EXPECT_THROW(run(host), Error);
  EXPECT_FALSE(host.file_exists("velmora_config.txt"));
}

}  // namespace
}  // namespace velmora
