// The day's statistics and the calibration of a morning: 1, 10 and 100
// planned codes with automatic parameters, 720 daily bars each, served by the
// scripted test host. Measures the whole updateUpPriceForAutoP call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "adaptation/day_statistics.hpp"
#include "lifecycle/callbacks.hpp"
#include "params/records.hpp"
#include "state/state.hpp"
#include "support/plan_records.hpp"
#include "support/scripted_host.hpp"

namespace {

using velmora::Record;
using velmora::Value;

// Counts back from 2024-03-05 and returns the dates oldest first, that day included: calendar(3)
// gives 2024-03-03, 2024-03-04, 2024-03-05. Weekends are not skipped.
std::vector<std::string> calendar(int days) {
  using namespace std::chrono;
  const sys_days today = sys_days(year{2024} / March / 5);
  std::vector<std::string> out;
  for (int k = days - 1; k >= 0; --k) {
    const year_month_day ymd(today - std::chrono::days(k));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    out.emplace_back(buf);
  }
  return out;
}

// Plans, records and price history are built before the timed loop, so the loop times only the
// morning call and the clearing of the host's recordings.
void BM_DayStatisticsMorning(benchmark::State& state) {
  const int codes = static_cast<int>(state.range(0));
  velmora::testing::ScriptedHost host(false);
  host.calendar = calendar(1000);
  host.bind();
  velmora::initialize(host.context);
  velmora::State& s = velmora::g();
  for (int c = 0; c < codes; ++c) {
    const std::string code = std::to_string(510000 + c) + ".SS";
    s.security.push_back(code);
    Record plan = velmora::testing::loaded_plan("ETF" + std::to_string(c), 1.0);
    plan.set("isAutoParam", "是");
    s.paramObj.set(code, plan);
    s.otherParamObj.set(code, velmora::default_system_record(code));
    host.listed_dates[code] = host.calendar.front();
    velmora::host::Table t;
    t.columns = {"open", "close"};
    // One vector per column, in the order of `columns`: values[0] holds the opens, values[1] the
    // closes.
    t.values.assign(2, {});
    for (int k = 0; k < 720; ++k) {
      // A slow wave on a rising line, shifted by c so that codes differ; it stays above 0.8, and
      // the open lies within 0.4% of the close.
      const double close = 1.0 + 0.2 * std::sin(0.05 * k + c) + 0.001 * k;
      t.values[0].push_back(close * (1.0 + 0.004 * std::cos(0.3 * k + c)));
      t.values[1].push_back(close);
      // The bars take the last 720 of the 1000 dates: k = 0 is entry 280, k = 719 is entry 999,
      // 2024-03-05.
      t.index.emplace_back(host.calendar[static_cast<std::size_t>(1000 - 720 + k)]);
    }
    host.history[{code, "1d"}] = std::move(t);
  }
  for (auto _ : state) {
    velmora::updateUpPriceForAutoP(host.context, host.data);
    // Emptied on each pass, so that neither recording grows with the iteration count.
    host.clear_log();
    host.history_calls.clear();
  }
  // Counting codes, not calls, makes the items per second comparable between 1, 10 and 100 codes.
  state.SetItemsProcessed(state.iterations() * codes);
  state.counters["codes"] = codes;
}
BENCHMARK(BM_DayStatisticsMorning)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
