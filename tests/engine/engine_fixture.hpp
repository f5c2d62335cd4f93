// One planned security on one bar, for the tests of the grid decision: a
// started strategy on the scripted host with the plan and the system record
// planted as the morning load leaves them, the day's statistics present, a
// scripted last minute bar and order book, and the quote levels at their
// defaults.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/value.hpp"
#include "support/scripted_host.hpp"

namespace velmora::testing {

inline const std::string kCode = "512880.SS";
inline const std::string kName = "证券ETF";
inline const std::string kSaved = "参数保存成功";

struct EngineDay {
  ScriptedHost host;

  // A strategy started in the given mode with the plan of `code`: base price
  // 1.0, upper bound 1.2, floor 0.84, steps 0.01 / 0.008, lots of 1000,
  // "手工填写" with 2 lots, 2000 shares held, curPer 50, ma5 1.0, and the
  // default system record. The bar: price 1.0, high and low 1.0. The book:
  // bids 0.99, 0.98, ..., asks 1.01, 1.02, ... (level k at 0.01 k from 1.0).
  explicit EngineDay(bool live, const std::string& code = kCode, const std::string& name = kName);

  // Adds one more planned security (same plan, its own records).
  void add_plan(const std::string& code, const std::string& name);

  Record& plan(const std::string& code = kCode);
  Record& sys(const std::string& code = kCode);

  // The current price and the last minute bar (one row of high and low).
  void bar(double price, double high, double low, const std::string& code = kCode);
  // The order book of both providers for `code`.
  void book(const std::array<double, 5>& bids, const std::array<double, 5>& asks, const std::string& code = kCode);

  // doOne for `code` with its stored records, as the trading pass calls it.
  void decide(const std::string& code = kCode);

  [[nodiscard]] std::vector<std::string> log() const { return host.log_texts(); }
  // The strategy log file without its time stamps and the backtest start line.
  [[nodiscard]] std::vector<std::string> strategy_log() const;
  // The user plan file and the system parameter file of the mode ("" when absent).
  [[nodiscard]] std::string plan_file() const;
  [[nodiscard]] std::string system_file() const;
};

// The status line the frame writes for these numbers as they print.
std::string status_line(const std::string& base, const std::string& cur, const std::string& gain,
                        const std::string& code = kCode, const std::string& name = kName);

}  // namespace velmora::testing
