// Bars from the host into a table that the caller keeps: whatever the table
// held before, it holds exactly the table that get_history gives, and the
// answer is false exactly where get_history gives nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/text_form.hpp"
#include "sim/sim_host.hpp"
#include "sim_fixture.hpp"

namespace velmora::sim::testing {
namespace {

// One get_history call held as data, so that the same arguments go to both calls under test.
// `what` only labels failures.
struct Request {
  const char* what;
  std::int64_t count;
  std::string frequency;
  std::vector<std::string> fields;
  std::string code;
  host::HistoryOptions options;
};

// Exact comparison, with no tolerance for the numbers. The index size is an ASSERT because the
// loop below reads got.index[r] for each wanted row; a shorter table would be read past its end.
// That ASSERT leaves this helper only, not the test that called it.
void expect_same(const host::Table& got, const host::Table& want, const char* what) {
  EXPECT_EQ(got.columns, want.columns) << what;
  EXPECT_EQ(got.values, want.values) << what;
  ASSERT_EQ(got.index.size(), want.index.size()) << what;
  for (std::size_t r = 0; r < want.index.size(); ++r)
    EXPECT_TRUE(got.index[r].identical(want.index[r])) << what << ", row " << r;
  EXPECT_EQ(host::log_text(got), host::log_text(want)) << what;
}

TEST(HostHistory, AKeptTableHoldsWhatGetHistoryGivesWhateverItHeldBefore) {
  Fixture f;
  MarketData md = MarketData::load(f.data.string());
  HostConfig cfg;
  cfg.research_dir = f.research.string();
  SimHost host(md, cfg);
  const host::HistoryOptions adjusted{"dypre", false};
  // The order matters: the kept table goes from two columns to five, then to two and one, and back
  // to two, while the count goes 1, 5, 30, 400, 1. A column or row left over from the request
  // before would show in the comparison. The last two requests can give nothing while the table
  // still holds older bars.
  const std::vector<Request> requests = {
      {"one minute bar", 1, "1m", {"high", "low"}, kEtf, adjusted},
      {"five minute bars, more columns", 5, "1m", {"open", "high", "low", "close", "volume"}, kStock, adjusted},
      {"daily bars", 30, "1d", {"open", "close"}, kEtf, adjusted},
      {"daily bars with today, unadjusted", 400, "1d", {"close"}, kStock, host::HistoryOptions{"none", true}},
      {"one minute bar again", 1, "1m", {"high", "low"}, kStock, adjusted},
      {"an unknown code", 1, "1m", {"high", "low"}, "999999.SS", adjusted},
      {"no bars asked for", 0, "1m", {"high", "low"}, kEtf, adjusted},
  };
  // Declared outside the lambda, so what one round leaves in it is the starting content of the
  // next round.
  host::Table kept;
  auto check_all = [&](const char* when) {
    for (const Request& r : requests) {
      // The host does not advance between the two calls, so both answer for the same moment.
      const std::optional<host::Table> want = host.get_history(r.count, r.frequency, r.fields, r.code, r.options);
      const bool got = host.get_history_into(kept, r.count, r.frequency, r.fields, r.code, r.options);
      // A mismatch leaves the lambda only; the later rounds still run. After a false answer the
      // content of the kept table is not checked.
      ASSERT_EQ(got, want.has_value()) << when << ": " << r.what;
      if (want) expect_same(kept, *want, r.what);
    }
  };

  host.begin_day(*parse_date(f.day(0)));
  host.load_day_bars();
  check_all("before the first bar");  // no minute bar yet: nothing
  const std::vector<int>& minutes = host.load_day_bars();
  // Eight bars, so that the request for five minute bars has enough of them within this day.
  for (std::size_t k = 0; k < 8; ++k) host.advance(minutes[k]);
  check_all("during the first day");
  // Starts again at the first minute, so the first eight minutes are passed to advance a second
  // time.
  for (int m : minutes) host.advance(m);
  host.close_day();
  host.begin_day(*parse_date(f.day(1)));
  host.load_day_bars();
  check_all("before the first bar of the next day");  // yesterday's last bar, with its own date
}

}  // namespace
}  // namespace velmora::sim::testing
