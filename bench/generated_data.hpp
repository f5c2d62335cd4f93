// Generated market data for the benchmarks: `codes` funds 510000.SS, ... with
// 250 daily bars before `minute_days` days of minute bars (the day's
// statistics need 200), one seed for every run. Written once per directory.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "sim/dates.hpp"
#include "sim/gen_data.hpp"

inline void make_data(const std::filesystem::path& dir, int codes, int minute_days) {
  if (std::filesystem::exists(dir / "securities.csv")) return;
  velmora::sim::GenConfig g;
  g.out = dir.string();
  for (int i = 0; i < codes; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%06d.SS", 510000 + i);
    g.codes.push_back(code);
  }
  g.start = *velmora::sim::parse_date("2022-01-03");
  g.days = 250 + minute_days;
  g.minute_days = minute_days;
  g.seed = 11;
  velmora::sim::generate(g);
}
