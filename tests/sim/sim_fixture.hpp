// Shared pieces of the host-engine tests: a temporary directory, generated
// market data, a scripted run of the test strategy module, file reading.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sim/gen_data.hpp"
#include "sim/market_data.hpp"
#include "sim/module_loader.hpp"
#include "sim/run.hpp"

namespace velmora::sim::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

inline std::vector<std::string> split_csv(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  for (std::string f; std::getline(ss, f, ',');) out.push_back(f);
  return out;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("velmora-sim-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Two securities (an ETF and a stock), 260 trading days of daily bars, the
// last 4 with minute bars; the ETF goes ex-rights (a 0.8, b -0.02) on the
// third minute day.
inline constexpr const char* kEtf = "510300.SS";
inline constexpr const char* kStock = "000001.SZ";

struct Fixture {
  TempDir tmp;
  fs::path data = tmp.path / "data";
  fs::path research = tmp.path / "research";
  std::vector<std::string> minute_days;  // the 4 days with minute bars

  Fixture() {
    GenConfig g;
    g.out = data.string();
    g.codes = {kEtf, kStock};
    g.start = *parse_date("2024-01-01");
    g.days = 260;
    g.minute_days = 4;
    g.seed = 3;
    generate(g);
    fs::create_directories(research);
    MarketData md = MarketData::load(data.string());
    const auto& cal = md.calendar_text();
    minute_days.assign(cal.end() - 4, cal.end());
  }

  const std::string& day(int k) const { return minute_days.at(static_cast<std::size_t>(k)); }

  RunSummary run(bool live, const std::string& script, RunConfig cfg = {}) {
    write_file(research / "script.txt", script);
    MarketData md = MarketData::load(data.string());
    cfg.host.live = live;
    cfg.host.research_dir = research.string();
    StrategyModule module(VELMORA_TEST_MODULE);
    return sim::run(md, module, cfg);
  }

  std::vector<std::string> observed(const std::string& containing = "") const {
    std::vector<std::string> out;
    for (auto& l : lines_of(read_file(research / "observed.txt")))
      if (l.find(containing) != std::string::npos) out.push_back(l);
    return out;
  }
  std::string host_log() const { return read_file(research / "host.log"); }

  // Rows of a CSV file without its header.
  std::vector<std::vector<std::string>> csv(const fs::path& p) const {
    std::vector<std::vector<std::string>> rows;
    auto ls = lines_of(read_file(p));
    for (std::size_t i = 1; i < ls.size(); ++i) rows.push_back(split_csv(ls[i]));
    return rows;
  }

  // The minute bars of a code on a day, as rows of strings (datetime first).
  std::vector<std::vector<std::string>> minute_rows(const std::string& code, const std::string& date) const {
    std::vector<std::vector<std::string>> out;
    for (auto& r : csv(data / "minute" / (code + ".csv")))
      if (r[0].compare(0, 10, date) == 0) out.push_back(r);
    return out;
  }
  std::map<std::string, double> daily_close(const std::string& code) const {
    std::map<std::string, double> out;
    for (auto& r : csv(data / "daily" / (code + ".csv"))) out[r[0]] = std::stod(r[4]);
    return out;
  }
};

}  // namespace velmora::sim::testing
