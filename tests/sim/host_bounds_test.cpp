// The host's arithmetic on values at the edge of its ranges: every double
// that becomes an integer (shares after an ex-rights event, ticks of a price)
// and every sum of shares is checked, so that hostile data ends in an error
// that names the security, never in undefined behaviour.
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "sim/sim_host.hpp"
#include "sim_fixture.hpp"

namespace velmora::sim::testing {
namespace {

// Replaces the ex-rights events of the fixture's data.
void write_events(const Fixture& f, const std::vector<std::string>& rows) {
  std::string text = "code,date,exer_forward_a,exer_forward_b\n";
  for (const auto& r : rows) text += r + "\n";
  write_file(f.data / "exrights.csv", text);
}

HostConfig config(const Fixture& f, std::vector<Holding> holdings = {}) {
  HostConfig cfg;
  cfg.research_dir = f.research.string();
  cfg.holdings = std::move(holdings);
  return cfg;
}

TEST(HostBounds, SharesThatAnExRightsEventWouldTakeBeyondTheRangeEndTheDayWithAnError) {
  Fixture f;
  write_events(f, {std::string(kStock) + "," + f.day(1) + ",1e-300,0"});
  MarketData md = MarketData::load(f.data.string());
  SimHost host(md, config(f, {{kStock, 1000}}));
  host.begin_day(*parse_date(f.day(0)));
  try {
    host.begin_day(*parse_date(f.day(1)));
    ADD_FAILURE() << "no error; shares now " << host.shares_of(kStock);
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), std::string("ex-rights ") + kStock + " on " + f.day(1) +
                                         ": a 1e-300 turns 1000 shares into 1e+303, more than 1e15");
  }
  EXPECT_EQ(host.shares_of(kStock), 1000);
}

TEST(HostBounds, APriceThatEventsTookBeyondWholeTicksFailsTheOrderBookNotTheProcess) {
  Fixture f;
  // Five events of the largest factors, on days without minute bars: the last
  // price grows to about 1e18, 1e20 ticks of a stock.
  MarketData probe = MarketData::load(f.data.string());
  const auto& cal = probe.calendar_text();
  std::vector<std::string> rows;
  for (std::size_t k = 10; k < 15; ++k) rows.push_back(std::string(kStock) + "," + cal[k] + ",1000,1000000");
  write_events(f, rows);
  MarketData md = MarketData::load(f.data.string());
  SimHost host(md, config(f));
  for (std::size_t k = 9; k < 15; ++k) host.begin_day(*parse_date(cal[k]));
  EXPECT_NO_THROW(host.live_provider().get_gear_price(kEtf));
  try {
    host.live_provider().get_gear_price(kStock);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(std::string("get_gear_price: the price of ") + kStock + ", ", 0), 0u)
        << e.what();
    EXPECT_NE(std::string(e.what()).find(", is out of range"), std::string::npos) << e.what();
  }
}

TEST(HostBounds, HoldingsOfOneCodeAddUpToAtMostTheLargestPosition) {
  Fixture f;
  MarketData md = MarketData::load(f.data.string());
  std::vector<Holding> many(10000, Holding{kStock, 999999999999999});
  try {
    SimHost host(md, config(f, many));
    ADD_FAILURE() << "no error; shares " << host.shares_of(kStock);
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), std::string("holdings: more than 1e15 shares of ") + kStock + " in all");
  }
  SimHost fits(md, config(f, {{kStock, 500000000000000}, {kStock, 500000000000000}}));
  EXPECT_EQ(fits.shares_of(kStock), 1000000000000000);
}

}  // namespace
}  // namespace velmora::sim::testing
