// Whole runs of the test strategy module: the host's bookkeeping in backtest
// and paper mode, the shapes of the reports, T+1 and lot rules, ex-rights,
// the calendar, the universe and callback failures.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/number.hpp"
#include "sim_fixture.hpp"

namespace velmora::sim::testing {
namespace {

// Each test builds a fixture with its own generated market data, runs the scripted strategy module
// over some of its days, then checks what the run left on disk: trades.csv, equity.csv, the
// module's observed lines and the host log. The helpers redo fees, cash and paper fill times from
// the raw rows, so expected figures come from the data and not from the engine. Fixture::run loads
// the market data again, so files edited after the fixture is built but before the run take
// effect. A second run on the same fixture replaces the observed lines.
double fee_of(std::int64_t shares, double price) {
  return round_double(std::max(static_cast<double>(shares) * price * 0.0003, 5.0), 2);
}

// Cash after the fills of trades.csv, recomputed from its rows.
double cash_after(const std::vector<std::vector<std::string>>& trades, double start) {
  // Rows are read by position: 0 time, 1 code, 2 side, 3 shares, 4 price, 5 fee, 6 order id.
  double cash = start;
  for (const auto& t : trades) {
    double value = std::stod(t[3]) * std::stod(t[4]);
    double fee = std::stod(t[5]);
    // The fee lowers cash on both sides: with a fee of 5, buying 1000 shares at 4.0 takes 4005,
    // and selling 400 at 4.1 brings 1635.
    cash += t[2] == "buy" ? -value - fee : value - fee;
  }
  return cash;
}

// Position of the first line that starts with the prefix, or lines.size() when there is none, so a
// missing line sorts after every line that was found.
std::size_t index_of(const std::vector<std::string>& lines, const std::string& prefix) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return lines.size();
}

// Six orders go in and five fills come out, because the sell of 500 on the first day hits shares
// bought that same morning. The fills are then followed through fees, cash, market value, the
// lines the module observed and the trade reports, which must all tell the same story.
TEST(Backtest, CashPositionsAndFeesReconcileWithTheTradeList) {
  Fixture f;
  const std::string d0 = f.day(0), d1 = f.day(1);
  RunConfig cfg;
  cfg.start = parse_date(d0);
  // The run stops at the second minute day. The ETF goes ex-rights on the third, which would
  // change the share count and the cash beyond what the trade list explains.
  cfg.end = parse_date(d1);
  RunSummary s = f.run(false,
                       "universe 510300.SS 000001.SZ\nwatch 510300.SS\nwatch 000001.SZ\n"
                       "order " + d0 + " 09:35:00 510300.SS 1000 ask2\n"
                       "order " + d0 + " 09:36:00 000001.SZ 200 ask1\n"
                       "order " + d0 + " 10:00:00 510300.SS -500 bid2\n"
                       "order " + d1 + " 09:40:00 510300.SS -400 bid2\n"
                       "order " + d1 + " 09:41:00 000001.SZ 300.0 ask1\n"
                       "order " + d1 + " 14:00:00 000001.SZ -200 bid1\n",
                       cfg);
  auto trades = f.csv(f.research / "trades.csv");
  ASSERT_EQ(trades.size(), 5u) << f.host_log();
  const char* sides[] = {"buy", "buy", "sell", "buy", "sell"};
  // The order written as 300.0 reaches the host as a fractional number and must still book as 300
  // whole shares.
  const char* shares[] = {"1000", "200", "400", "300", "200"};
  for (std::size_t i = 0; i < trades.size(); ++i) {
    EXPECT_EQ(trades[i][2], sides[i]) << "fill " << i;
    EXPECT_EQ(trades[i][3], shares[i]) << "fill " << i;
    EXPECT_EQ(std::stod(trades[i][5]), fee_of(std::stoll(trades[i][3]), std::stod(trades[i][4]))) << "fee of fill " << i;
  }
  EXPECT_EQ(s.trades, 5);
  EXPECT_NEAR(s.fees, [&] { double x = 0; for (auto& t : trades) x += std::stod(t[5]); return x; }(), 1e-6);

  auto equity = f.csv(f.research / "equity.csv");
  // One row per trading day, with the date, cash, market value and total in columns 0 to 3.
  ASSERT_EQ(equity.size(), 2u);
  // The file holds amounts rounded to cents, while the recomputed sum is an unrounded double, so a
  // difference of about one cent is allowed.
  EXPECT_NEAR(std::stod(equity[1][1]), cash_after(trades, 1000000.0), 0.011);
  auto etf = f.daily_close(kEtf), stock = f.daily_close(kStock);
  // What is left at the second close: 1000 - 400 = 600 ETF shares and 200 + 300 - 200 = 300 shares
  // of the stock.
  double mv = 600 * etf[d1] + 300 * stock[d1];
  EXPECT_NEAR(std::stod(equity[1][2]), mv, 0.011);
  EXPECT_NEAR(std::stod(equity[1][3]), std::stod(equity[1][1]) + mv, 0.011);
  EXPECT_NEAR(s.final_value, std::stod(equity[1][3]), 0.011);

  // Filled inside order(): the shares are there at once, not sellable today.
  auto orders = f.observed(" order ");
  // Refused orders are observed too, hence six lines. They use up no order id: the sixth order
  // gets O000005 because the third was refused. Its position reads 300 held and 0 sellable, since
  // the 200 older shares are gone and the 300 were bought that day.
  ASSERT_EQ(orders.size(), 6u);
  EXPECT_NE(orders[0].find("-> 'O000001' pos 1000 0"), std::string::npos) << orders[0];
  EXPECT_NE(orders[2].find("-> None pos 1000 0"), std::string::npos) << orders[2];
  EXPECT_NE(orders[5].find("-> 'O000005' pos 300 0"), std::string::npos) << orders[5];
  // Entry 1 is the pre-open of the second day. The 1000 shares bought the day before are now all
  // sellable, and cash reflects only the first two fills.
  const std::string pos1 = f.observed("pos 510300.SS").at(1);
  EXPECT_EQ(pos1.substr(0, pos1.find(" value ")),
            d1 + " 09:00:00 pos 510300.SS 1000 1000 cash " +
                double_text(round_double(cash_after({trades[0], trades[1]}, 1e6), 2)));

  // One mapping per fill, delivered after the callback that placed the order.
  auto all = f.observed();
  auto reports = f.observed(" trade ");
  ASSERT_EQ(reports.size(), 5u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    // In a backtest the report is a single mapping, while paper mode wraps it in a list. The
    // comparison stops before the price value, so the number and the fields after it are not
    // checked here.
    std::string prefix = trades[i][0] + " trade {'status': '8', 'stock_code': '" + trades[i][1] + "', 'order_id': '" +
                         trades[i][6] + "', 'side': '" + trades[i][2] + "', 'shares': " + trades[i][3] + ", 'price': ";
    EXPECT_EQ(reports[i].rfind(prefix, 0), 0u) << reports[i] << "\nexpected to start with " << prefix;
  }
  EXPECT_LT(index_of(all, d0 + " 09:35:00 order"), index_of(all, d0 + " 09:35:00 trade"));
  EXPECT_NE(f.host_log().find(d0 + " 10:00:00 HOST order refused: 510300.SS -500 at "), std::string::npos);
}

// A rate set for the ETF type must not leak to the stock, which keeps the default from the run
// configuration. That default is set to values unlike the usual 0.0003 and 5, so a host that
// ignored the configuration would fail.
TEST(Commission, SetCommissionAppliesPerTypeAndTheDefaultOtherwise) {
  Fixture f;
  const std::string d0 = f.day(0);
  RunConfig cfg;
  cfg.start = parse_date(d0);
  cfg.end = parse_date(d0);
  cfg.host.default_commission = Commission{0.0005, 7.0};
  f.run(false,
        "commission ETF 0.0001 0.1\nuniverse 510300.SS 000001.SZ\n"
        "order " + d0 + " 09:35:00 510300.SS 100 ask1\n"
        "order " + d0 + " 09:36:00 510300.SS 100000 ask1\n"
        "order " + d0 + " 09:37:00 000001.SZ 100 ask1\n",
        cfg);
  auto trades = f.csv(f.research / "trades.csv");
  ASSERT_EQ(trades.size(), 3u) << f.host_log();
  struct Expect {
    double ratio, minimum;
  };
  // The two ETF orders differ in size to reach both branches of the fee. At a price of 4.0, for
  // example, 100 shares are worth 400 and 0.04 is raised to the minimum of 0.1, while 100000
  // shares are worth 400000 and pay 40.
  const Expect expect[] = {{0.0001, 0.1}, {0.0001, 0.1}, {0.0005, 7.0}};
  for (std::size_t i = 0; i < 3; ++i) {
    double value = std::stod(trades[i][3]) * std::stod(trades[i][4]);
    EXPECT_EQ(trades[i][5], double_text(round_double(std::max(value * expect[i].ratio, expect[i].minimum), 2)))
        << "fill " << i << " of " << trades[i][1] << " worth " << value;
  }
}

// Every case becomes one scripted order, and the observed result and the host log entry at that
// bar are matched back to the case by index and time.
TEST(Backtest, OrderRulesRefuseAndSayWhy) {
  struct Case {
    int day;
    const char* time;
    const char* code;
    const char* amount;
    const char* price;
    const char* result;  // the start of the observed result
    const char* why;     // in the host log, "" when placed
  };
  // The cases run in sequence in one account, so order matters: the 4000 shares bought at 09:37
  // are what the 09:40 sell may not touch that day and what both sells of the next day are
  // measured against. Each case needs its own time, because its log entry is looked up by time
  // stamp. The amount -9223372036854775808 is the lowest 64-bit integer, whose positive
  // counterpart does not fit in the type.
  const Case cases[] = {
      {0, "09:35:00", kEtf, "150", "ask1", "-> None", "buys must be whole lots of 100 shares"},
      {0, "09:36:00", kEtf, "4000.5", "ask1", "-> None", "the amount is not a whole number of shares"},
      {0, "09:37:00", kEtf, "4000.0", "ask1", "-> 'O000001' pos 4000 0", ""},
      {0, "09:38:00", kEtf, "100000000", "ask1", "-> None", "not enough cash"},
      {0, "09:39:00", kStock, "-100", "bid1", "-> None", "no sellable shares"},
      {0, "09:40:00", kEtf, "-100", "bid1", "-> None", "shares bought today are sellable from the next trading day"},
      {0, "09:41:00", kEtf, "100", "0", "-> None", "the price must be above 0"},
      {0, "09:42:00", "999999.SS", "100", "1.0", "-> None", "unknown code"},
      {0, "09:43:00", kEtf, "0", "1.0", "-> None", "the amount is 0"},
      {0, "09:44:00", kEtf, "-9223372036854775808", "1.0", "-> None", "the amount is too large"},
      {1, "09:40:00", kEtf, "-10000", "bid1", "-> None pos 4000 4000",
       "a sell of 10000 shares exceeds the 4000 sellable shares"},
      {1, "09:41:00", kEtf, "-4000", "bid1", "-> 'O000002' pos 0 0", ""},
  };
  Fixture f;
  std::string script = "universe 510300.SS 000001.SZ\n";
  for (const auto& c : cases)
    script += std::string("order ") + f.day(c.day) + " " + c.time + " " + c.code + " " + c.amount + " " + c.price + "\n";
  RunConfig cfg;
  cfg.start = parse_date(f.day(0));
  cfg.end = parse_date(f.day(1));
  f.run(false, script, cfg);
  auto orders = f.observed(" order ");
  // A refused order still produces an observed line, so the lines and the cases correspond one to
  // one. The loop below relies on this.
  ASSERT_EQ(orders.size(), std::size(cases));
  const std::string log = f.host_log();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::string what = std::string(c.code) + " " + c.amount + " at " + c.price;
    EXPECT_NE(orders[i].find(c.result), std::string::npos) << what << ": observed " << orders[i];
    // Placed orders carry an empty reason and are not looked up in the log.
    if (*c.why) {
      std::string stamped = f.day(c.day) + " " + c.time + " HOST ";
      auto at = log.find(stamped);
      ASSERT_NE(at, std::string::npos) << what << ": no host-log entry at its bar";
      // Only the text up to the end of that log line is searched, so a reason logged for another
      // order cannot satisfy this case.
      EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.why), std::string::npos)
          << what << ": expected '" << c.why << "' in " << log.substr(at, log.find('\n', at) - at);
    }
  }
  auto trades = f.csv(f.research / "trades.csv");
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0][3], "4000");
  EXPECT_EQ(trades[1][3], "4000");
}

// An order is filled whole or refused: a sell of more than the sellable shares
// places nothing in either mode, and the same sell within them is accepted.
TEST(Orders, ASellOfMoreThanTheSellableSharesIsRefusedInBothModes) {
  for (bool live : {false, true}) {
    const char* mode = live ? "paper" : "backtest";
    Fixture f;
    RunConfig cfg;
    cfg.start = parse_date(f.day(0));
    cfg.end = parse_date(f.day(1));
    // Initial holdings can be sold on the first day, so the first sell is refused for its size
    // alone and not by the T+1 rule.
    cfg.host.holdings = {{kEtf, 3000}};
    RunSummary s = f.run(live,
                         "universe 510300.SS\n"
                         "order " + f.day(0) + " 09:35:00 510300.SS -3100 bid1\n"
                         "order " + f.day(0) + " 09:36:00 510300.SS -3000 1.0\n"
                         "order " + f.day(0) + " 09:37:00 510300.SS -100 1.0\n",
                         cfg);
    auto orders = f.observed(" order ");
    ASSERT_EQ(orders.size(), 3u) << mode;
    EXPECT_NE(orders[0].find("-> None pos 3000 3000"), std::string::npos) << mode << ": " << orders[0];
    EXPECT_NE(orders[1].find("-> 'O000001'"), std::string::npos) << mode << ": " << orders[1];
    // Paper: the accepted sell holds the shares back, so nothing more is sellable.
    EXPECT_NE(orders[2].find(live ? "-> None" : "-> None pos 0 0"), std::string::npos) << mode << ": " << orders[2];
    const std::string log = f.host_log();
    EXPECT_NE(log.find(f.day(0) + " 09:35:00 HOST order refused: 510300.SS -3100 at "), std::string::npos) << mode;
    EXPECT_NE(log.find(": a sell of 3100 shares exceeds the 3000 sellable shares"), std::string::npos) << mode;
    EXPECT_EQ(log.find("clipped"), std::string::npos) << mode;
    // This checks the size of whatever fills exist. It would also pass with no fills, so it does
    // not show that the sell was executed.
    for (const auto& t : f.csv(f.research / "trades.csv")) EXPECT_EQ(t[3], "3000") << mode << ": fills are whole";
    EXPECT_TRUE(s.failures.empty()) << mode;
  }
}

// A sell is whole lots of 100 shares, or whole lots with the position's odd
// shares in one order, in both modes; any other sell is refused with the
// reason, as an odd-lot buy is.
TEST(Orders, ASellIsWholeLotsOrTakesThePositionsOddSharesWithIt) {
  struct Case {
    const char* time;
    const char* amount;
    bool placed;
    const char* why;  // in the host log when refused
  };
  const Case cases[] = {
      {"09:35:00", "-530", false, "sells must be whole lots of 100 shares, or whole lots with the position's 50 odd shares"},
      {"09:36:00", "-50", true, ""},     // the odd shares alone: 2050 -> 2000
      {"09:40:00", "-550", false, "sells must be whole lots of 100 shares"},
      {"09:41:00", "-500", true, ""},    // whole lots: 2000 -> 1500
      {"09:45:00", "-1500", true, ""},   // all of it
  };
  for (bool live : {false, true}) {
    const char* mode = live ? "paper" : "backtest";
    Fixture f;
    RunConfig cfg;
    cfg.start = parse_date(f.day(0));
    cfg.end = parse_date(f.day(0));
    cfg.host.holdings = {{kEtf, 2050}};
    std::string script = "universe 510300.SS\n";
    for (const auto& c : cases) script += "order " + f.day(0) + " " + c.time + " 510300.SS " + c.amount + " 1.0\n";
    f.run(live, script, cfg);
    auto orders = f.observed(" order ");
    ASSERT_EQ(orders.size(), std::size(cases)) << mode;
    const std::string log = f.host_log();
    std::vector<std::string> filled;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      EXPECT_NE(orders[i].find(c.placed ? "-> 'O" : "-> None"), std::string::npos)
          << mode << " " << c.amount << ": " << orders[i];
      if (c.placed) {
        filled.push_back(std::string(c.amount).substr(1));
        continue;
      }
      const std::string entry = f.day(0) + " " + c.time + " HOST order refused: 510300.SS " + c.amount + " at 1.0: ";
      const auto at = log.find(entry);
      ASSERT_NE(at, std::string::npos) << mode << " " << c.amount << ": no refusal at its bar in\n" << log;
      EXPECT_EQ(log.substr(at + entry.size(), log.find('\n', at) - at - entry.size()), c.why) << mode << " " << c.amount;
    }
    std::vector<std::string> shares;
    for (const auto& t : f.csv(f.research / "trades.csv")) shares.push_back(t[3]);
    EXPECT_EQ(shares, filled) << mode;
  }
}

// The first bar after `after` (HH:MM) whose range reaches the price.
std::string expected_fill(const std::vector<std::vector<std::string>>& rows, const std::string& after, bool buy,
                          double price) {
  // Rows hold the date and time, open, high, low and close, in that order, and are scanned in file
  // order.
  for (const auto& r : rows) {
    // The part from position 11 is HH:MM, which compares correctly as text. The bar on which the
    // order was placed is skipped too, since an order can fill only on a later one.
    if (r[0].substr(11) <= after) continue;
    // A buy is reached when the low is at or below its price, a sell when the high is at or above
    // it. The seconds are added to match the times in the observed lines.
    if (buy ? std::stod(r[3]) <= price : std::stod(r[2]) >= price) return r[0] + ":00";
  }
  return "";
}

// Four orders cover the paper cases: a buy that fills later, a buy at 1.0 that the market does not
// reach and that expires, a sell refused because its shares were bought that day, and a sell on
// the next day. The refused one takes no id, so the last sell is O000003.
TEST(Paper, OrdersFillOnALaterBarThatReachesTheirPriceAndExpireAtTheClose) {
  Fixture f;
  const std::string d0 = f.day(0), d1 = f.day(1);
  RunConfig cfg;
  cfg.start = parse_date(d0);
  cfg.end = parse_date(d1);
  f.run(true,
        "universe 510300.SS 000001.SZ\nwatch 510300.SS\n"
        "order " + d0 + " 09:35:00 510300.SS 1000 ask1\n"
        "order " + d0 + " 09:36:00 000001.SZ 100 1.0\n"
        "order " + d0 + " 14:50:00 510300.SS -100 bid1\n"
        "order " + d1 + " 10:00:00 510300.SS -1000 bid1\n",
        cfg);
  auto orders = f.observed(" order ");
  ASSERT_EQ(orders.size(), 4u) << f.host_log();
  // Nothing fills inside order(): no shares yet, the cash is held back.
  EXPECT_NE(orders[0].find("-> 'O000001' pos 0 0 cash "), std::string::npos) << orders[0];
  EXPECT_NE(orders[2].find("-> None"), std::string::npos) << orders[2];

  auto rows0 = f.minute_rows(kEtf, d0), rows1 = f.minute_rows(kEtf, d1);
  double buy_price = 0, sell_price = 0;
  // The expected price comes from the close of the bar that placed the order: ask1 is 0.001 above
  // it for the ETF, and bid1 is the close itself.
  for (auto& r : rows0)
    if (r[0] == d0 + " 09:35") buy_price = round_double(std::stod(r[4]) + 0.001, 3);
  for (auto& r : rows1)
    if (r[0] == d1 + " 10:00") sell_price = std::stod(r[4]);
  std::string buy_at = expected_fill(rows0, "09:35", true, buy_price);
  std::string sell_at = expected_fill(rows1, "10:00", false, sell_price);
  // An empty time means the generated data has no bar that reaches the price, and the report
  // checks below would then have nothing to compare with.
  ASSERT_FALSE(buy_at.empty());
  ASSERT_FALSE(sell_at.empty());

  auto acks = f.observed(" ack ");
  ASSERT_GE(acks.size(), 3u);
  // The acknowledgement carries status 2 and the time of the order's own bar. The fill report
  // further down carries status 8 and the time of the later bar, but the same limit price, even if
  // that bar traded at a better one.
  EXPECT_EQ(acks[0], d0 + " 09:35:00 ack [{'order_id': 'O000001', 'stock_code': '510300.SS', 'side': 'buy', 'shares': "
                          "1000, 'price': " + double_text(buy_price) + ", 'status': '2', 'time': '" + d0 + " 09:35:00'}]");
  auto reports = f.observed(" trade ");
  ASSERT_EQ(reports.size(), 2u) << f.host_log();
  EXPECT_EQ(reports[0].rfind(buy_at + " trade [{'status': '8', 'stock_code': '510300.SS', 'order_id': 'O000001', "
                                      "'side': 'buy', 'shares': 1000, 'price': " + double_text(buy_price) + ",", 0),
            0u)
      << reports[0];
  EXPECT_EQ(reports[1].rfind(sell_at + " trade [{'status': '8', 'stock_code': '510300.SS', 'order_id': 'O000003', "
                                       "'side': 'sell', 'shares': 1000, 'price': " + double_text(sell_price) + ",", 0),
            0u)
      << reports[1];
  EXPECT_NE(f.host_log().find("order O000002 expired unfilled at the close"), std::string::npos);

  // T+1 in paper mode, and the released cash of the expired order.
  auto trades = f.csv(f.research / "trades.csv");
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(f.observed("pos 510300.SS").at(1).rfind(d1 + " 09:00:00 pos 510300.SS 1000 1000 cash ", 0), 0u);
  auto closes = f.observed(" close cash ");
  // The first close shows cash reduced by the filled buy alone, so the amount held back for the
  // expired order must be released before the end-of-day callback runs.
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0].substr(0, closes[0].find(" value ")),
            d0 + " 15:30:00 close cash " + double_text(round_double(cash_after({trades[0]}, 1e6), 2)));
  auto equity = f.csv(f.research / "equity.csv");
  EXPECT_NEAR(std::stod(equity[1][1]), cash_after(trades, 1e6), 0.011);
}

// Runs the day before the event and the day of the event, and checks the three things the event
// changes: the ex-rights record, the earlier closes in the history, and the shares and cash of the
// account.
TEST(ExRights, HistoryIsForwardAdjustedAndTheAccountFollowsTheEvent) {
  Fixture f;
  const std::string d1 = f.day(1), d2 = f.day(2);  // the event is on d2
  TempDir holdings;
  // With a factor of 0.8, 1001 shares become 1251.25, so the odd count forces a fraction that has
  // to be settled in cash.
  write_file(holdings.path / "h.csv", "code,shares\n510300.SS,1001\n");
  MarketData md = MarketData::load(f.data.string());
  RunConfig cfg;
  cfg.start = parse_date(d1);
  cfg.end = parse_date(d2);
  cfg.host.holdings = read_holdings((holdings.path / "h.csv").string(), md);
  f.run(false, "universe 510300.SS\nwatch 510300.SS\nhistory " + d1 + " 510300.SS 3\nhistory " + d2 + " 510300.SS 3\n",
        cfg);

  auto ex = f.observed("exrights 510300.SS");
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0], d1 + " 09:00:00 exrights 510300.SS none");
  // The module prints the event date as a number, so 2024-12-25 would read 20241225.
  std::string ymd = d2.substr(0, 4) + d2.substr(5, 2) + d2.substr(8, 2);
  EXPECT_EQ(ex[1], d2 + " 09:00:00 exrights 510300.SS 0.8 -0.02 " + ymd);

  auto close = f.daily_close(kEtf);
  std::vector<std::string> before;
  // The map is ordered by ISO date text, which is also time order. This collects all dates of the
  // file, and the ones before today are picked by index below.
  for (auto& [d, c] : close) before.push_back(d);
  auto hist = f.observed("history 510300.SS");
  ASSERT_EQ(hist.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const std::string& today = k == 0 ? d1 : d2;
    auto at = std::find(before.begin(), before.end(), today) - before.begin();
    std::string expected = today + " 09:00:00 history 510300.SS";
    // The history ends on the day before today: three closes, at - 3 to at - 1. On the day before
    // the event they are raw, and from the event day each becomes raw * 0.8 - 0.02.
    for (auto i = at - 3; i < at; ++i) {
      double raw = close[before[static_cast<std::size_t>(i)]];
      expected += " " + before[static_cast<std::size_t>(i)] + "=" + double_text(k == 0 ? raw : raw * 0.8 + -0.02);
    }
    EXPECT_EQ(hist[static_cast<std::size_t>(k)], expected) << "history on " << today;
  }

  auto pos = f.observed("pos 510300.SS");
  ASSERT_EQ(pos.size(), 2u);
  EXPECT_EQ(pos[0].substr(0, pos[0].find(" cash ")), d1 + " 09:00:00 pos 510300.SS 1001 1001");
  EXPECT_EQ(pos[1].substr(0, pos[1].find(" cash ")), d2 + " 09:00:00 pos 510300.SS 1251 1251");
  // 1001 / 0.8 is 1251.25: 1251 shares stay in the account, and the 0.25 share is paid out at the
  // previous close after adjustment. The dividend of 0.02 is paid on the 1251 new shares, which is
  // 25.02. Each payment is rounded to cents before it is added.
  double exact = 1001 / 0.8;
  double adjusted = close[d1] * 0.8 + -0.02;
  double cash = round_double(1e6 + round_double((exact - 1251) * adjusted, 2) + round_double(0.02 * 1251, 2), 2);
  EXPECT_EQ(pos[1].substr(pos[1].find(" cash ") + 6, pos[1].find(" value ") - pos[1].find(" cash ") - 6),
            double_text(cash));

  // An event on the first day of the run is applied once.
  cfg.start = parse_date(d2);
  // The holdings file still says 1001 shares and the run now starts on the event day, so the count
  // must go to 1251 exactly once. This run rewrites the observed lines, which is why a single
  // position line is expected.
  f.run(false, "universe 510300.SS\nwatch 510300.SS\n", cfg);
  pos = f.observed("pos 510300.SS");
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_EQ(pos[0].substr(0, pos[0].find(" cash ")), d2 + " 09:00:00 pos 510300.SS 1251 1251");
}

TEST(Calendar, TradeDaysAreTheCalendarDatesBetweenTwoDatesAsAViewIntoIt) {
  Fixture f;
  MarketData md = MarketData::load(f.data.string());
  const auto& cal = md.calendar_text();
  // Every date of every daily file, and nothing else.
  auto etf = f.daily_close(kEtf);
  ASSERT_EQ(cal.size(), etf.size());
  struct Case {
    const char* name;
    std::string start, end;
    std::size_t count;
    std::size_t first;
  };
  // Both bounds are inclusive and need not be trading days. The data starts on Monday 2024-01-01,
  // so indices 0 to 4 are the first week, and the range from Saturday the 6th to Sunday the 14th
  // gives the five days from index 5.
  const Case cases[] = {
      {"the whole calendar", cal.front(), cal.back(), cal.size(), 0},
      {"one day", cal[10], cal[10], 1, 10},
      {"a weekend", "2024-01-06", "2024-01-07", 0, 0},
      {"start after end", cal[20], cal[10], 0, 0},
      {"from before the data", "2000-01-01", cal[4], 5, 0},
      {"to after the data", f.day(0), "2099-12-31", 4, cal.size() - 4},
      {"weekend bounds", "2024-01-06", "2024-01-14", 5, 5},
  };
  for (const auto& c : cases) {
    auto span = md.trade_days(*parse_date(c.start), *parse_date(c.end));
    EXPECT_EQ(span.size(), c.count) << c.name << " " << c.start << ".." << c.end;
    // The address is compared only for a non-empty result of the right size, as an empty one has
    // no first date to point at.
    if (c.count > 0 && span.size() == c.count) {
      EXPECT_EQ(span.data(), cal.data() + c.first) << c.name << ": not a view into the calendar";
    }
  }
  // The strategy's question: trading days from the listing date to today.
  f.run(false, "universe 510300.SS\nwatch 510300.SS\n");
  auto td = f.observed("tradedays 510300.SS");
  ASSERT_EQ(td.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    // Day 0 is the fourth date from the end, so counting from the first date with both ends
    // included gives size - 3. With 260 dates the four days expect 257, 258, 259 and 260.
    std::size_t n = cal.size() - 3 + static_cast<std::size_t>(k);
    EXPECT_EQ(td[static_cast<std::size_t>(k)], f.day(k) + " 09:00:00 tradedays 510300.SS " + cal.front() + " " +
                                                   std::to_string(n) + " " + cal.front() + " " + f.day(k));
  }
}

// set_universe is called in each pre-open callback, so a bad code fails once on each of the four
// days, while the scripted handle_data failure happens once. The run must still reach its last
// day.
TEST(Universe, AnUnknownCodeIsAClearErrorAndCallbackFailuresAreLoggedAndTheRunGoesOn) {
  struct Case {
    const char* code;
    const char* why;
  };
  // The two codes fail for different reasons: the first has no entry in securities.csv, the second
  // is listed there but has no file of daily bars.
  const Case cases[] = {{"123456.SS", "set_universe: no market data for 123456.SS (not listed in securities.csv)"},
                        {"159999.SZ", "set_universe: no market data for 159999.SZ (no daily bars)"}};
  for (const auto& c : cases) {
    Fixture f;
    std::string sec = read_file(f.data / "securities.csv");
    // The entry is added after the fixture is built and takes effect because the run reads the
    // data directory again.
    write_file(f.data / "securities.csv", sec + "159999.SZ,No data,ETF,2024-01-01\n");
    const std::string d0 = f.day(0);
    RunSummary s = f.run(false, std::string("universe 510300.SS ") + c.code + "\n" + "fail handle_data " + d0 +
                                    " 09:40:00\norder " + d0 + " 09:45:00 510300.SS 100 ask1\n");
    // Checked first because the map's [] operator would create an empty entry for a missing
    // callback.
    ASSERT_EQ(s.failures.count("before_trading_start"), 1u) << c.code;
    EXPECT_EQ(s.failures["before_trading_start"].count, 4) << c.code;
    EXPECT_EQ(s.failures["before_trading_start"].first_message, c.why);
    EXPECT_EQ(s.failures["handle_data"].count, 1) << c.code;
    const std::string log = f.host_log();
    EXPECT_NE(log.find(d0 + " 09:00:00 ERROR before_trading_start failed: " + c.why), std::string::npos) << c.code;
    EXPECT_NE(log.find(d0 + " 09:40:00 ERROR handle_data failed: scripted failure of handle_data"), std::string::npos);
    // The bars after the failure are still run.
    EXPECT_EQ(f.observed(" order ").size(), 1u) << c.code;
    EXPECT_EQ(s.days, 4);
  }
}

// The summary's figures: a count of one in the singular, any other count
// (0 too) in the plural; a figure that rounds to zero prints as 0.0, never
// -0.0, while a real loss keeps its sign.
TEST(Summary, CountsOfOneAreSingularAndNoFigurePrintsAsNegativeZero) {
  struct Case {
    const char* name;
    std::int64_t days, bars, buys, sells;
    double fees, initial, final_value, return_pct, drawdown_pct;
    std::string period, trades, money, percents;  // the lines as printed
  };
  const Case cases[] = {
      {"counts of one", 1, 1, 1, 0, 5, 1000, 995, -0.5, 0.5,  //
       "(1 trading day, 1 bar)", "1 (1 buy, 0 sells)", "5.0/1000.0/995.0", "-0.5/0.5"},
      {"one sell", 2, 480, 0, 1, 5, 1000, 1000, 0, 0,  //
       "(2 trading days, 480 bars)", "1 (0 buys, 1 sell)", "5.0/1000.0/1000.0", "0.0/0.0"},
      {"counts of none", 0, 0, 0, 0, 0, 1000, 1000, 0, 0,  //
       "(0 trading days, 0 bars)", "0 (0 buys, 0 sells)", "0.0/1000.0/1000.0", "0.0/0.0"},
      {"a return a hair below zero", 3, 720, 2, 2, 20, 1000000, 999999.999, (999999.999 / 1000000 - 1) * 100, 0,
       "(3 trading days, 720 bars)", "4 (2 buys, 2 sells)", "20.0/1000000.0/1000000.0", "0.0/0.0"},
      {"negative zeros and values that round to them", 1, 240, 0, 0, -0.0, 0.001, -0.004, -0.0049, -0.0,
       "(1 trading day, 240 bars)", "0 (0 buys, 0 sells)", "0.0/0.0/0.0", "0.0/0.0"},
      {"a loss that rounds to a cent keeps its sign", 1, 240, 0, 0, 0, 1000, 999.99, -0.006, 0.006,
       "(1 trading day, 240 bars)", "0 (0 buys, 0 sells)", "0.0/1000.0/999.99", "-0.01/0.01"},
  };
  auto split = [](const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream ss(text);
    for (std::string p; std::getline(ss, p, '/');) parts.push_back(p);
    return parts;
  };
  for (const auto& c : cases) {
    RunSummary s;
    s.research_dir = "/r/";
    s.first_day = "2024-01-02";
    s.last_day = "2024-01-04";
    s.days = c.days;
    s.bars = c.bars;
    s.buys = c.buys;
    s.sells = c.sells;
    s.trades = c.buys + c.sells;
    s.fees = c.fees;
    s.initial_value = c.initial;
    s.final_value = c.final_value;
    s.return_pct = c.return_pct;
    s.max_drawdown_pct = c.drawdown_pct;
    std::ostringstream out;
    print_summary(out, s);
    const auto money = split(c.money), percents = split(c.percents);
    ASSERT_EQ(money.size(), 3u);
    ASSERT_EQ(percents.size(), 2u);
    EXPECT_EQ(out.str(), "backtest run in /r/\n"
                         "  period:        2024-01-02 to 2024-01-04 " + c.period + "\n"
                         "  trades:        " + c.trades + "\n"
                         "  fees:          " + money[0] + "\n"
                         "  initial value: " + money[1] + "\n"
                         "  final value:   " + money[2] + "\n"
                         "  return:        " + percents[0] + "%\n"
                         "  max drawdown:  " + percents[1] + "%\n"
                         "  callback failures: none\n"
                         "  strategy errors: none\n"
                         "  orders refused: none\n")
        << c.name;
  }
}

// The strategy's errors and the refused orders: "none", or the count with the
// bar time and text of the first; the detail of an error (where a plan file
// broke its notation) on an indented line under it.
TEST(Summary, StrategyErrorsAndRefusedOrdersShowTheirCountAndTheFirst) {
  struct Case {
    const char* name;
    Occurrences errors, refused;
    std::string lines;  // the summary's last two lines
  };
  const Case cases[] = {
      {"none of either", {}, {}, "  strategy errors: none\n  orders refused: none\n"},
      {"one error", {1, "2024-01-02 09:00:00", "512880.SS参数错误：downGridRate不存在，请检查velmora_config.txt文件", ""}, {},
       "  strategy errors: 1, first at 2024-01-02 09:00:00: "
       "512880.SS参数错误：downGridRate不存在，请检查velmora_config.txt文件\n"
       "  orders refused: none\n"},
      {"an error with its detail and refused orders",
       {241, "2024-01-02 09:00:00", " 错误：用户参数错误，请检查文件 /r/test_velmora_config.txt",
        "test_velmora_config.txt line 1, column 9: expected ':' after a key, found 'x'"},
       {3, "2024-01-02 09:31:00", "510300.SS 150 at 3.5: buys must be whole lots of 100 shares", ""},
       "  strategy errors: 241, first at 2024-01-02 09:00:00:  错误：用户参数错误，请检查文件 /r/test_velmora_config.txt\n"
       "    test_velmora_config.txt line 1, column 9: expected ':' after a key, found 'x'\n"
       "  orders refused: 3, first at 2024-01-02 09:31:00: 510300.SS 150 at 3.5: buys must be whole lots of 100 shares\n"},
  };
  for (const auto& c : cases) {
    RunSummary s;
    s.strategy_errors = c.errors;
    s.refused_orders = c.refused;
    std::ostringstream out;
    print_summary(out, s);
    EXPECT_TRUE(out.str().ends_with("  callback failures: none\n" + c.lines)) << c.name << ":\n" << out.str();
  }
}

// Texts of the run may come from a plan file: in the summary their control
// characters are escaped and a long one is cut; the callback failures name
// the host log, or none when the run had none.
TEST(Summary, TextsOfTheRunAreShownEscapedAndCutAndTheHostLogIsNamedWhenThereIsOne) {
  const std::string hostile = "512880.SS参数错误：firstBuyFlag为'\x1b]0;t\x07\x1b[2J'";
  const std::string hostile_shown = "512880.SS参数错误：firstBuyFlag为'\\x1b]0;t\\x07\\x1b[2J'";
  RunSummary s;
  s.research_dir = "/r/";
  s.host_log = "/r/host.log";
  s.failures["handle_data"] = {2, "2024-01-02 10:00:00", std::string("bad\0text\n", 9), ""};
  s.strategy_errors = {1, "2024-01-02 09:00:00", hostile, std::string(1000, 'x')};
  s.refused_orders = {1, "2024-01-02 09:31:00", std::string(kShownCharacters + 5, 'y'), ""};
  s.stop = RunStop{"2024-01-02 10:01:00", "handle_data", "cannot save /r/\x1b[2J: No space left on device", {}};
  std::ostringstream out;
  print_summary(out, s);
  const std::string text = out.str();
  const std::string expected[] = {
      "  stopped:       at 2024-01-02 10:01:00 in handle_data: the strategy could not write its own files: cannot "
      "save /r/\\x1b[2J: No space left on device\n",
      "  callback failures (details in /r/host.log):\n    handle_data: 2, first at 2024-01-02 10:00:00: "
      "bad\\x00text\\n\n",
      "  strategy errors: 1, first at 2024-01-02 09:00:00: " + hostile_shown + "\n    " +
          std::string(kShownCharacters, 'x') + " ... (700 more characters)\n",
      "  orders refused: 1, first at 2024-01-02 09:31:00: " + std::string(kShownCharacters, 'y') +
          " ... (5 more characters)\n",
  };
  for (const auto& e : expected) EXPECT_NE(text.find(e), std::string::npos) << "expected '" << e << "' in:\n" << text;
  for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "a control character shown";

  s.host_log = "";
  std::ostringstream without;
  print_summary(without, s);
  EXPECT_NE(without.str().find("  callback failures:\n    handle_data: 2"), std::string::npos) << without.str();
}

// A backtest books each fill and saves at once, inside the order's decision,
// so when a callback stops the run on a file it could not write, only its
// last fill can be missing from the record files: that one is named.
TEST(Stop, ABacktestStoppedByAWriteFailureNamesOnlyTheLastFillOfTheCallback) {
  Fixture f;
  const std::string d0 = f.day(0);
  // The write failure is raised after both orders of the 09:45 bar have been placed, so the
  // callback has two fills behind it when it stops. Only the second, O000002 for 200 shares, may
  // be named.
  RunSummary s = f.run(false, "universe 510300.SS\norder " + d0 + " 09:45:00 510300.SS 100 ask1\norder " + d0 +
                                  " 09:45:00 510300.SS 200 ask1\niofail handle_data " + d0 + " 09:45:00\norder " +
                                  d0 + " 09:50:00 510300.SS 100 ask1\n");
  ASSERT_TRUE(s.stop.has_value());
  EXPECT_EQ(s.stop->callback, "handle_data");
  EXPECT_EQ(s.stop->time, d0 + " 09:45:00");
  ASSERT_EQ(s.stop->fills.size(), 1u);
  EXPECT_EQ(s.stop->fills[0].text.rfind("O000002 buy 200 510300.SS at ", 0), 0u) << s.stop->fills[0].text;
  // Nothing is called after the stop: the two orders of the bar, no third.
  EXPECT_EQ(f.observed(" order ").size(), 2u);
  // Trade reports are delivered after the callback returns, so a stop inside it leaves both fills
  // unreported to the module.
  EXPECT_EQ(f.observed(" trade ").size(), 0u);
}

// Removes the stock's bars from 10:00 to 10:30, places an order in the gap, and expects both the
// fill and the logged price to be the close of 09:59.
TEST(MinuteData, ASuspendedCodeKeepsItsLastPriceAndBar) {
  Fixture f;
  const std::string d0 = f.day(0);
  fs::path file = f.data / "minute" / (std::string(kStock) + ".csv");
  std::string kept;
  std::string last_close;
  for (auto& l : lines_of(read_file(file))) {
    // Position 14 is where the minutes start in a row that begins with YYYY-MM-DD HH:MM. Two-digit
    // text compares like a number, so 00 to 30 are dropped and 31 onwards stays.
    if (l.rfind(d0 + " 10:", 0) == 0 && l.substr(14, 2) <= "30") continue;  // suspended 10:00 to 10:30
    if (l.rfind(d0 + " 09:59", 0) == 0) last_close = split_csv(l)[4];
    kept += l + "\n";
  }
  write_file(file, kept);
  RunConfig cfg;
  cfg.start = parse_date(d0);
  cfg.end = parse_date(d0);
  f.run(false, "universe 000001.SZ 510300.SS\nstatus\norder " + d0 + " 10:15:00 000001.SZ 100 bid1\n", cfg);
  auto trades = f.csv(f.research / "trades.csv");
  ASSERT_EQ(trades.size(), 1u) << f.host_log();
  EXPECT_EQ(trades[0][0], d0 + " 10:15:00");
  // bid1 equals the close of the last bar, so the fill price shows which bar the quote was built
  // from.
  EXPECT_EQ(trades[0][4], double_text(std::stod(last_close)));
  // The last bar (09:59) is what get_history gives during the suspension.
  const std::string log = f.host_log();
  // The status line is written on every bar for each code in the universe, including codes without
  // a bar of their own, so it can be found inside the gap.
  auto at = log.find(d0 + " 10:15:00 INFO 000001.SZ 当前价：" + double_text(std::stod(last_close)));
  EXPECT_NE(at, std::string::npos);
}

}  // namespace
}  // namespace velmora::sim::testing

namespace velmora::sim::testing {
namespace {

// The ETF holding is sold in the first bars of the first day, which leaves only the 500 shares of
// the stock. The stock is not in the universe, so the market value on both days shows that
// holdings are valued without being in it.
TEST(Holdings, AreSellableFromTheFirstDayAndValuedAtTheCloseOutsideTheUniverse) {
  Fixture f;
  TempDir h;
  write_file(h.path / "h.csv", "code,shares\n000001.SZ,500\n510300.SS,300\n");
  MarketData md = MarketData::load(f.data.string());
  RunConfig cfg;
  cfg.start = parse_date(f.day(0));
  cfg.end = parse_date(f.day(1));
  cfg.host.holdings = read_holdings((h.path / "h.csv").string(), md);
  f.run(false, "universe 510300.SS\norder " + f.day(0) + " 09:31:00 510300.SS -300 bid1\n", cfg);
  auto trades = f.csv(f.research / "trades.csv");
  ASSERT_EQ(trades.size(), 1u) << f.host_log();
  EXPECT_EQ(trades[0][3], "300");
  auto equity = f.csv(f.research / "equity.csv");
  auto stock = f.daily_close(kStock);
  for (int k = 0; k < 2; ++k)
    EXPECT_EQ(equity[static_cast<std::size_t>(k)][2], double_text(round_double(500 * stock[f.day(k)], 2))) << f.day(k);
  // Bad holdings files name the file and line.
  write_file(h.path / "bad.csv", "code,shares\n000001.SZ,12.5\n");
  try {
    read_holdings((h.path / "bad.csv").string(), md);
    ADD_FAILURE() << "no error";
  } catch (const DataError& e) {
    EXPECT_NE(std::string(e.what()).find("bad.csv line 2: shares must be a whole number"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace velmora::sim::testing

namespace velmora::sim::testing {
namespace {

TEST(MinuteData, ADayWithoutMinuteBarsRunsNoBars) {
  Fixture f;
  MarketData md = MarketData::load(f.data.string());
  const auto& cal = md.calendar_text();
  // With four minute days at the end of the calendar, the fifth date from the end has daily bars
  // but no minute bars.
  const std::string before = cal[cal.size() - 5];  // the day before the minute history
  RunConfig cfg;
  cfg.start = parse_date(before);
  cfg.end = parse_date(f.day(0));
  RunSummary s = f.run(false, "universe 510300.SS 000001.SZ\n", cfg);
  EXPECT_EQ(s.days, 2);
  // All 240 bars come from the second day. They are counted per minute and not per code, as the
  // universe holds two codes.
  EXPECT_EQ(s.bars, 240);
  EXPECT_NE(f.host_log().find(before + " 09:00:00 HOST no minute bars on " + before), std::string::npos);
  // The day without bars still gets its row in the equity file.
  EXPECT_EQ(f.csv(f.research / "equity.csv").size(), 2u);
}

}  // namespace
}  // namespace velmora::sim::testing

namespace velmora::sim::testing {
namespace {

// The data files without the rows of `code` on `date`.
void drop_rows(const fs::path& file, const std::string& date) {
  std::string kept;
  for (const auto& l : lines_of(read_file(file)))
    if (l.compare(0, date.size(), date) != 0) kept += l + "\n";
  write_file(file, kept);
}

// A daily file with the close of `date` set to that day's open, so that the
// daily close differs from the last minute bar's; returns the new close.
double close_at_open(const fs::path& file, const std::string& date) {
  std::string text;
  double close = 0;
  for (const auto& l : lines_of(read_file(file))) {
    auto f = split_csv(l);
    if (l.compare(0, date.size(), date) == 0) {
      EXPECT_NE(f[1], f[4]) << date << ": the open equals the close, the day shows nothing";
      f[4] = f[1];
      close = std::stod(f[1]);
      text += f[0] + "," + f[1] + "," + f[2] + "," + f[3] + "," + f[4] + "," + f[5] + "\n";
    } else {
      text += l + "\n";
    }
  }
  write_file(file, text);
  return close;
}

// Each closed day is valued at its own prices: a code with minute bars that
// day at its last minute bar (not at a daily close that differs from it), a
// code with a daily bar but no minute bar at that daily close (on that day's
// scale, also on its ex-rights day), a code with neither at its last price
// (not at the next day's close).
TEST(Valuation, EachDayIsValuedAtTheCloseOfItsOwnBarsOrElseTheLastPrice) {
  Fixture f;
  MarketData before_md = MarketData::load(f.data.string());
  const auto& cal = before_md.calendar_text();
  const std::string before = cal[cal.size() - 5];  // no minute bars for any code
  const fs::path stock_minute = f.data / "minute" / (std::string(kStock) + ".csv");
  const fs::path stock_daily = f.data / "daily" / (std::string(kStock) + ".csv");
  const fs::path etf_minute = f.data / "minute" / (std::string(kEtf) + ".csv");
  const fs::path etf_daily = f.data / "daily" / (std::string(kEtf) + ".csv");
  // The stock has no minute bars on day 0, and no bar at all on day 1, in the
  // middle of the period; the ETF has no minute bars on its ex-rights day,
  // day 2. On day 0 (the ETF) and day 2 (the stock) the daily close differs
  // from the last minute bar.
  drop_rows(stock_minute, f.day(0));
  drop_rows(stock_minute, f.day(1));
  drop_rows(stock_daily, f.day(1));
  drop_rows(etf_minute, f.day(2));
  close_at_open(etf_daily, f.day(0));
  close_at_open(stock_daily, f.day(2));
  // at() throws for a day the file lacks: the case table names only days it has.
  const std::map<std::string, double> stock_close = f.daily_close(kStock), etf_close = f.daily_close(kEtf);
  auto stock = [&](const std::string& d) { return stock_close.at(d); };
  auto etf = [&](const std::string& d) { return etf_close.at(d); };
  auto last_minute_close = [&](const char* code, const std::string& day) {
    auto rows = f.minute_rows(code, day);
    EXPECT_FALSE(rows.empty()) << code << " " << day;
    return rows.empty() ? 0.0 : std::stod(rows.back()[4]);
  };

  TempDir h;
  write_file(h.path / "h.csv", "code,shares\n000001.SZ,500\n510300.SS,300\n");
  MarketData md = MarketData::load(f.data.string());
  RunConfig cfg;
  cfg.start = parse_date(before);
  cfg.end = parse_date(f.day(3));
  cfg.host.holdings = read_holdings((h.path / "h.csv").string(), md);
  f.run(false, "universe 510300.SS 000001.SZ\n", cfg);

  struct Case {
    std::string day;
    double stock_price;
    std::int64_t etf_shares;  // 300 / 0.8 from the ex-rights day on
    double etf_price;
    const char* what;
  } cases[] = {
      {before, stock(before), 300, etf(before), "no minute bars for any code: both at their daily close"},
      {f.day(0), stock(f.day(0)), 300, last_minute_close(kEtf, f.day(0)),
       "the stock at its daily close, the ETF at its last minute bar, not at its other daily close"},
      {f.day(1), stock(f.day(0)), 300, last_minute_close(kEtf, f.day(1)),
       "the stock without any bar keeps its last price, not the next day's close"},
      {f.day(2), last_minute_close(kStock, f.day(2)), 375, etf(f.day(2)),
       "the ETF on its ex-rights day at that day's daily close, the stock at its last minute bar"},
      {f.day(3), last_minute_close(kStock, f.day(3)), 375, last_minute_close(kEtf, f.day(3)),
       "both at their last minute bar"},
  };
  EXPECT_NE(etf(f.day(0)), last_minute_close(kEtf, f.day(0)));
  EXPECT_NE(stock(f.day(2)), last_minute_close(kStock, f.day(2)));
  EXPECT_NE(stock(f.day(2)), stock(f.day(0)));
  const auto equity = f.csv(f.research / "equity.csv");
  ASSERT_EQ(equity.size(), std::size(cases)) << f.host_log();
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    EXPECT_EQ(equity[k][0], c.day) << c.what;
    const double mv = 500 * c.stock_price + static_cast<double>(c.etf_shares) * c.etf_price;
    EXPECT_NEAR(std::stod(equity[k][2]), mv, 0.006) << c.day << ": " << c.what;
  }
}

// The initial value counts every held share: a held code whose daily bars
// start on the first day is valued at that day's open, not at nothing; the
// return follows.
TEST(Valuation, AHeldCodeWithoutAnEarlierDailyBarStartsAtTheFirstDaysOpen) {
  Fixture f;
  const std::string first = f.day(0);
  const fs::path stock_daily = f.data / "daily" / (std::string(kStock) + ".csv");
  std::string kept;
  double open = 0;
  for (const auto& l : lines_of(read_file(stock_daily))) {
    if (l.rfind("date,", 0) != 0 && l.substr(0, 10) < first) continue;
    if (l.rfind(first, 0) == 0) open = std::stod(split_csv(l)[1]);
    kept += l + "\n";
  }
  write_file(stock_daily, kept);
  MarketData md = MarketData::load(f.data.string());
  const auto& cal = md.calendar_text();
  const double etf_before = f.daily_close(kEtf).at(cal[cal.size() - 5]);

  TempDir h;
  write_file(h.path / "h.csv", "code,shares\n000001.SZ,2000\n510300.SS,300\n");
  RunConfig cfg;
  cfg.start = parse_date(first);
  cfg.end = parse_date(f.day(1));
  cfg.host.cash = 100000;
  cfg.host.holdings = read_holdings((h.path / "h.csv").string(), md);
  RunSummary s = f.run(false, "universe 510300.SS 000001.SZ\n", cfg);
  ASSERT_GT(open, 0);
  EXPECT_NEAR(s.initial_value, 100000 + 2000 * open + 300 * etf_before, 1e-6);
  const auto equity = f.csv(f.research / "equity.csv");
  ASSERT_EQ(equity.size(), 2u);
  EXPECT_NEAR(s.return_pct, (std::stod(equity[1][3]) / s.initial_value - 1.0) * 100.0, 1e-9);
}

}  // namespace
}  // namespace velmora::sim::testing
