// Pinned runs: one backtest and one paper run over a fixed generated data set,
// compared file by file with the results checked in under tests/e2e/expected/,
// so that any change in trading behaviour shows up in review.
//
// Per mode (expected/backtest/, expected/paper/):
//   summary.txt       the summary on stdout, the research directory as <research>
//   orders.txt        every host line of host.log: universe, ex-rights, orders
//                     accepted and refused, fills, expiries (bar times)
//   trades.csv, equity.csv, the two record files as the run left them
//   strategy-log.txt  the strategy log without its wall-clock time stamps
//   SHA256SUMS        SHA-256 of each of these, of the normalised host.log
//                     (too large to check in), of the public parameter file
//                     and of the generated data set
// Only deterministic text is pinned: host-log entries carry bar times; the
// strategy log's wall-clock stamps are cut; paths are replaced.
//
// To regenerate after an intended change: scripts/pin-runs.sh --update
// (it runs this test with VELMORA_PIN_UPDATE=1, which writes the expected
// files instead of comparing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "e2e/e2e_support.hpp"
#include "e2e/sha256.hpp"

namespace velmora::e2e {
namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Fingerprint of a data directory: every file's relative path and content.
std::string data_digest(const fs::path& dir) {
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dir));
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& f : files) all += f.string() + "\n" + read_file(dir / f) + "\n";
  return sha256_hex(all);
}

using Files = std::vector<std::pair<std::string, std::string>>;  // name, content

Files pinned_files(bool live, const fs::path& research, const fs::path& data, const std::string& summary) {
  auto normal = [&](std::string text) {
    text = replace_all(std::move(text), research.string() + "/", "<research>/");
    text = replace_all(std::move(text), research.string(), "<research>");
    return replace_all(std::move(text), data.string(), "<data>");
  };
  const std::string host_log = normal(read_file(research / "host.log"));
  std::string orders;
  for (const auto& l : lines_of(host_log))
    if (l.size() > 25 && l.compare(20, 5, "HOST ") == 0) orders += l + "\n";
  std::string slog;
  const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
  for (const auto& l : lines_of(normal(read_file(research / strategy_log_file(live)))))
    slog += std::regex_replace(l, stamp, "", std::regex_constants::format_first_only) + "\n";

  Files files = {
      {"summary.txt", normal(summary)},
      {"orders.txt", orders},
      {"trades.csv", read_file(research / "trades.csv")},
      {"equity.csv", read_file(research / "equity.csv")},
      {plan_file(live), read_file(research / plan_file(live))},
      {system_file(live), read_file(research / system_file(live))},
      {"strategy-log.txt", slog},
  };
  std::string sums;
  for (const auto& [name, text] : files) sums += sha256_hex(text) + "  " + name + "\n";
  sums += sha256_hex(host_log) + "  host.log (normalised)\n";
  sums += sha256_hex(read_file(research / "velmora_public_param.tmp")) + "  velmora_public_param.tmp\n";
  sums += data_digest(data) + "  generated data set\n";
  files.emplace_back("SHA256SUMS", sums);
  return files;
}

// The first line where two texts differ, for the failure message.
std::string first_difference(const std::string& expected, const std::string& actual) {
  auto e = lines_of(expected), a = lines_of(actual);
  for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    std::string el = i < e.size() ? e[i] : "<end>", al = i < a.size() ? a[i] : "<end>";
    if (el != al) return "line " + std::to_string(i + 1) + ":\n  expected: " + el + "\n  actual:   " + al;
  }
  return "the line ends differ";
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(PinnedRuns, BacktestAndPaperGiveTheCheckedInResults) {
  const bool update = std::getenv("VELMORA_PIN_UPDATE") != nullptr;
  TempDir tmp;
  DataSet data = generate_data(tmp.path / "data", {kEtf, kStock}, 300, 10, 42);
  const std::string before = data.calendar.at(data.calendar.size() - data.minute_days.size() - 1);
  for (bool live : {false, true}) {
    const std::string mode = live ? "paper" : "backtest";
    const fs::path research = tmp.path / mode;
    fs::create_directories(research);
    write_file(research / plan_file(live), flat_plan(data, before));
    ChildOptions stdout_only;
    stdout_only.stdout_only = true;
    Outcome o = run_velmora({mode, "--data", data.dir.string(), "--research", research.string(), "--no-progress"},
                            stdout_only);
    ASSERT_TRUE(o.exited && o.status == 0) << mode << ": " << describe(o);

    const fs::path expected = fs::path(VELMORA_EXPECTED_DIR) / mode;
    for (const auto& [name, text] : pinned_files(live, research, data.dir, o.output)) {
      if (update) {
        fs::create_directories(expected);
        write_file(expected / name, text);
        continue;
      }
      ASSERT_TRUE(fs::exists(expected / name)) << (expected / name) << " is missing: run scripts/pin-runs.sh --update";
      const std::string want = read_file(expected / name);
      EXPECT_EQ(text, want) << mode << "/" << name << " differs from the pinned result, "
                            << first_difference(want, text)
                            << "\nIf the change is intended, run scripts/pin-runs.sh --update and review the diff.";
    }
  }
  if (update) std::cout << "[ pinned   ] results written to " << VELMORA_EXPECTED_DIR << "\n";
}

}  // namespace
}  // namespace velmora::e2e
