#include "adaptation/calibration.hpp"

#include <string>

#include "adaptation/statistics_helpers.hpp"
#include "core/number.hpp"
#include "host/binding.hpp"
#include "params/records.hpp"
#include "state/state.hpp"
#include "state/strategy_log.hpp"

namespace velmora {

namespace {

Value I(std::int64_t i) { return Value(i); }
Value F(double d) { return Value(d); }

void log_info(const std::string& text) { host::log().info(Value(text)); }

// "<name><code><text>": the form of every calibration message about a plan.
std::string named(const Record& user, const std::string& code, const std::string& text) {
  return display_text(user.at("name")) + code + text;
}

// The down step by the price percentile; the last test that holds wins.
Value down_step_ladder(const Value& curPer) {
  // Each test that holds overwrites the one before, so the order from high to low matters. A
  // curPer of 45 passes the tests down to 50 and ends at 0.015; above 100 the starting 0.02 stays.
  Value rate = F(0.02);
  if (curPer <= I(100)) rate = F(0.02);
  if (curPer < I(90)) rate = F(0.019);
  if (curPer < I(80)) rate = F(0.019);
  if (curPer < I(70)) rate = F(0.018);
  if (curPer < I(60)) rate = F(0.018);
  if (curPer < I(50)) rate = F(0.015);
  if (curPer < I(40)) rate = F(0.011);
  if (curPer < I(30)) rate = F(0.01);
  if (curPer < I(20)) rate = F(0.009);
  if (curPer < I(10)) rate = F(0.008);
  return rate;
}

// The first-buy lot count from the lots the share limit holds.
Value first_buy_grids(const Value& curPer, const Value& totalGrids) {
  Value grids = I(1);
  // The share of the lots is cut to a whole number: curPer 28 with 100 lots gives 25. With 10 lots
  // and curPer 48 the cut yields 0, which the floor of 1 below corrects.
  auto part = [&](double factor) { return int_part(totalGrids * F(factor)); };
  if (curPer < I(50)) grids = part(0.05);
  if (curPer < I(45)) grids = part(0.1);
  if (curPer < I(40)) grids = part(0.15);
  if (curPer < I(35)) grids = part(0.2);
  if (curPer < I(30)) grids = part(0.25);
  if (curPer < I(25)) grids = part(0.3);
  if (curPer < I(20)) grids = part(0.35);
  if (curPer < I(10)) grids = part(0.4);
  if (grids < I(1)) grids = I(1);
  return grids;
}

}  // namespace

void calibrate_auto_params(host::Context& context, const CalibrationInput& in) {
  const std::string& code = in.code;
  // These are references into the shared state, so if a later step throws, the changes already
  // made stay.
  Record& user = g().paramObj.at(code);
  Record& system = g().otherParamObj.at(code);

  // 1. Gate and start line.
  if (!is_yes(user.at("isAutoParam"))) return;
  log_info(named(user, code, " 全自动参数修改开始..."));

  const Value codeIndex = I(in.codeIndex);
  const Value allCodeCnt = I(in.allCodeCnt);
  const Value curPrice = F(in.curPrice);
  // allCodeCnt is a divisor here and in the average lengths below, so it must not be zero.
  const Value relativeRank = codeIndex / allCodeCnt;

  // 2. Upper-bound raise when the last close has left the bound.
  if (user.at("curPer") < I(70) && curPrice > user.at("upPrice")) {
    // A rank of 0.5 gives a factor of 1.25: a close of 12 moves the bound to 15, and the logged
    // room is 25 percent above the close, not above the old bound.
    const Value incFactor = F(1.1) + relativeRank * F(0.3);
    user.set("upPrice", round_to(curPrice * incFactor, 3));
    const Value room = round_to((incFactor - I(1)) * I(10000), 0) / I(100);
    write_log_file(code, " 网格上限提高到：" + number_text(user.at("upPrice")) + " 向上空间为：" + number_text(room) + "%");
  }

  // 3. Grid steps: the ladder value, scaled by the relative rank, capped.
  const Value tmpUpGridRate = F(0.02);
  Value tmpDownGridRate = down_step_ladder(user.at("curPer"));
  log_info(code + " 性格综合排序：" + number_text(codeIndex) + "/" + number_text(allCodeCnt) + "，排序越靠前、越温和。");
  // Rounds to three decimals before the cap. A ladder value of 0.01 at rank 0.5 becomes 0.015,
  // while 0.018 would become 0.027 and is cut to 0.02.
  tmpDownGridRate = round_to(tmpDownGridRate * (I(1) + relativeRank) * I(1000), 0) / I(1000);
  if (tmpDownGridRate > F(0.02)) tmpDownGridRate = F(0.02);
  user.set("upGridRate", tmpUpGridRate);
  user.set("downGridRate", tmpDownGridRate);
  log_info(named(user, code,
                 " 自动设置网格粒度，涨幅为：" + rounded_number_text(tmpUpGridRate * I(100), 2) + "%，跌幅为：" +
                     rounded_number_text(user.at("downGridRate") * I(100), 2) + "%"));

  // 4. Sideways-test lengths: the moving-average ladder.
  {
    std::int64_t startMaDays = 5;
    const Value bandWidth = I(30);
    // Stretches the base by up to 30 days as codeIndex nears allCodeCnt. With curPer 45, index 3
    // of 10 gives 40 + 3 * 3 = 49 days, stored as MA49.
    auto spread = [&](std::int64_t base) { return int_part(I(base) + (bandWidth / allCodeCnt) * codeIndex).as_int(); };
    const Value curPer = user.at("curPer");
    std::int64_t endMaDays = 120;
    if (curPer <= I(100)) endMaDays = 120;
    if (curPer < I(90)) endMaDays = spread(90);
    if (curPer < I(80)) endMaDays = spread(80);
    if (curPer < I(70)) endMaDays = spread(60);
    if (curPer < I(60)) endMaDays = spread(50);
    if (curPer < I(50)) endMaDays = spread(40);
    if (curPer < I(40)) endMaDays = spread(30);
    if (curPer < I(30)) endMaDays = 20;
    if (curPer < I(25)) endMaDays = 18;
    if (curPer < I(20)) endMaDays = 15;
    if (curPer < I(15)) endMaDays = 12;
    if (curPer < I(10)) endMaDays = 10;
    if (curPer < I(5)) {
      endMaDays = 10;
      startMaDays = 3;
    }
    user.set("lowLevelHorStartValue", rounded_mean_of_last(in.closes, startMaDays));
    user.set("lowLevelHorEndValue", rounded_mean_of_last(in.closes, endMaDays));
    system.set("lowLevelHorStart", "MA" + std::to_string(startMaDays));
    system.set("lowLevelHorEnd", "MA" + std::to_string(endMaDays));
    log_info("自动调整低位横盘判断（lowLevelHorStart > lowLevelHorEnd）：" + system.at("lowLevelHorStart").text() + " > " +
             system.at("lowLevelHorEnd").text());
  }

  // 5. Automatic first-buy arming; the tests run in this order and stop at
  // the first that fails.
  const Value& firstBuyFlag = user.at("firstBuyFlag");
  // The flag's kind is tested before its text is read. Arming changes the flag, so a later
  // calibration fails this test unless the flag is set back.
  if (firstBuyFlag.is_text() && firstBuyFlag.text() == "手工填写" && user.at("planPositionAmount") <= I(0) &&
      user.at("curPer") < I(50) && user.at("lowLevelHorStartValue") > user.at("lowLevelHorEndValue")) {
    // The 100 lots only serve to derive a missing lot size: 100000 shares give 1000 a lot. The
    // real count is computed again below from the lot size in force.
    Value totalGrids = I(100);
    if (user.at("planTotalShares") <= I(0)) user.set("planTotalShares", I(100000));
    if (user.at("oneGridAmount") <= I(0))
      user.set("oneGridAmount", round_to(user.at("planTotalShares") / totalGrids / I(100), 0) * I(100));
    // Also keeps the divisor of the next line above zero when the rounding to hundreds gave 0.
    if (user.at("oneGridAmount") < I(10)) user.set("oneGridAmount", I(10));
    totalGrids = round_to(user.at("planTotalShares") / user.at("oneGridAmount"), 0);
    // Replaces any upper bound raised in step 2. A close of 2.5 gives bounds of 2.75 and 2.44.
    const Value newUpPrice = round_to(curPrice * F(1.1), 3);
    const Value newDownPrice = round_to(curPrice * F(0.976), 3);
    const Value grids = first_buy_grids(user.at("curPer"), totalGrids);
    user.set("upPrice", newUpPrice);
    user.set("downPrice", newDownPrice);
    user.set("basePrice", curPrice);
    user.set("firstBuyGrids", grids);
    user.set("firstBuyFlag", "自动买入");
    log_info(named(user, code, " 达到首次买入条件，设置自动买入"));
  }

  // 6. Low-zone selling switch.
  const Value tmpCashPer = F(context.portfolio.cash) / (F(context.portfolio.portfolio_value) + I(1));
  if (user.at("curPer") < I(30) && tmpCashPer > F(0.2)) {
    user.set("sellOnlyOneAtLoss", "是");
    log_info(named(user, code, " 低位少卖sellOnlyOneAtLoss设置为：是"));
  } else {
    user.set("sellOnlyOneAtLoss", "否");
    log_info(named(user, code, " 低位少卖sellOnlyOneAtLoss设置为：否"));
  }

  // 7. Share of the position kept when selling out.
  if (user.at("curPer") > I(70) && relativeRank < F(0.2) && allCodeCnt > I(5)) {
    user.set("minHoldPercent", I(30));
  } else {
    user.set("minHoldPercent", I(0));
  }
  log_info(named(user, code, " 最少持仓比例设置为：" + number_text(user.at("minHoldPercent")) + "%"));

  // 8. Bottom-fishing switch.
  system.set("bottomUpFlag", "是");
  log_info(named(user, code, " 打开抄底开关，但一天只允许一只抄底"));
}

}  // namespace velmora
