// Loading market data at the start of a run: every file read line by line
// and checked, every minute file indexed by day. 10 codes with 250 days of
// minute bars each (600,000 minute rows) and 1 code with 1,000 days, written
// once on tmpfs, so that the files come from memory and the figure is the
// reader's and the checks', not the disk's. Removed when the bench ends.
//
//   market_data_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <string>

#include "generated_data.hpp"
#include "scratch_dir.hpp"
#include "sim/market_data.hpp"

namespace {

namespace fs = std::filesystem;

ScratchDir& scratch() {
  static ScratchDir dir(fs::path("/dev/shm") / ("velmora-market-data-bench-" + std::to_string(::getpid())));
  return dir;
}

void BM_LoadMarketData(benchmark::State& state) {
  const int codes = static_cast<int>(state.range(0));
  const int minute_days = static_cast<int>(state.range(1));
  const fs::path dir = scratch().claim(std::to_string(codes) + "x" + std::to_string(minute_days));
  std::uintmax_t bytes = 0;
  // A failure ends this benchmark, not the program, so that the scratch
  // directory is removed all the same.
  try {
    make_data(dir, codes, minute_days);
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) bytes += e.file_size();
    for (auto _ : state) {
      velmora::sim::MarketData md = velmora::sim::MarketData::load(dir.string());
      benchmark::DoNotOptimize(md);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const auto rows = static_cast<std::int64_t>(codes) * minute_days * 240;
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["minute rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LoadMarketData)->Args({10, 250})->Args({1, 1000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
