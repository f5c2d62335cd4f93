// Crashes: a backtest over generated data is killed (SIGKILL) at random
// moments, again and again, each run starting from the record files the last
// kill left. After every kill both record files must hold a whole state (whole
// entry lines that the strategy's own loader takes without resetting
// anything), and a last run from them must go to its end without error.
//
// The period is mostly days without minute bars, where every day loads and
// saves both record files, so kills land in and around saves; its last days
// have minute bars, where the grid decision saves on new highs, lows and
// trades once it is built.
//
//   VELMORA_CRASH_KILLS  kills to make (default 240, at least 200 by default)
//   VELMORA_CRASH_SEED   seed of the kill moments (default 20240611)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "e2e/e2e_support.hpp"

namespace velmora::e2e {
namespace {

using Clock = std::chrono::steady_clock;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

struct Figures {
  std::atomic<int> kills{0}, survived{0}, mid_save{0}, finished_first{0}, runs{0};
};

// Checks the record files a killed run left; returns "" when they hold a
// whole state, else what is wrong.
std::string check_after_kill(const fs::path& research, const std::vector<std::string>& codes, std::mutex& loader,
                             bool& mid_save) {
  const fs::path plan = research / plan_file(false), system = research / system_file(false);
  if (!fs::exists(plan)) return "the user plan file is gone";
  mid_save = false;
  for (auto& e : fs::directory_iterator(research)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".test_velmora_", 0) == 0 && name.find(".tmp-") != std::string::npos) mid_save = true;
    if (name.find(".bad-") != std::string::npos) return "the loader kept a broken system file: " + name;
  }
  std::string why;
  for (const fs::path& p : {plan, system}) {
    if (!fs::exists(p)) continue;
    auto got = entry_codes(read_file(p), why);
    if (!got) return p.filename().string() + ": " + why;
    if (*got != codes) return p.filename().string() + ": codes differ from the plan's";
  }
  std::lock_guard<std::mutex> lock(loader);  // the loader works on the one strategy state
  Loaded l = load_records(research, false);
  if (!l.param_is_ok) return "the loader refuses the plan file";
  if (fs::exists(system) && l.system_reset) return "the loader could not use the system file";
  if (l.security != codes) return "the loader found other codes";
  return "";
}

TEST(Crash, KilledBacktestsAlwaysLeaveWholeRecordFilesAndRunOnFromThem) {
  const int kills_wanted = env_int("VELMORA_CRASH_KILLS", 240);
  const unsigned seed = static_cast<unsigned>(env_int("VELMORA_CRASH_SEED", 20240611));
  constexpr int kChains = 4;

  TempDir tmp;
  DataSet data = generate_data(tmp.path / "data", {kEtf, kStock}, 320, 3, 5);
  const std::string start = data.calendar.at(60);
  const std::string plan = flat_plan(data, data.calendar.at(59));
  auto args = [&](const fs::path& research) {
    return std::vector<std::string>{"backtest", "--data", data.dir.string(), "--research", research.string(),
                                    "--start", start, "--no-progress"};
  };

  // One whole run first: it must pass, and its duration sets the kill window.
  fs::path calib = tmp.path / "calibration";
  fs::create_directories(calib);
  write_file(calib / plan_file(false), plan);
  auto t0 = Clock::now();
  Outcome whole = run_velmora(args(calib));
  const double run_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  ASSERT_TRUE(whole.exited && whole.status == 0) << describe(whole);

  Figures fig;
  std::mutex loader, report;
  std::vector<std::string> faults;
  auto chain = [&](int k) {
    const fs::path research = tmp.path / ("chain-" + std::to_string(k));
    fs::create_directories(research);
    write_file(research / plan_file(false), plan);
    std::mt19937 rng(seed + static_cast<unsigned>(k));
    // Uniform over the whole run, a little past its usual end.
    std::uniform_real_distribution<double> when(0.0, run_ms * 1.1);
    const int mine = kills_wanted / kChains + (k < kills_wanted % kChains ? 1 : 0);
    int made = 0;
    for (int attempt = 0; made < mine && attempt < mine * 3; ++attempt) {
      const fs::path out = research / "output.txt";
      pid_t pid = spawn_velmora(args(research), out);
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(when(rng)));
      ::kill(pid, SIGKILL);
      Outcome o = wait_child(pid, out);
      ++fig.runs;
      if (o.exited) {
        // It ended before the kill: it must have ended well.
        ++fig.finished_first;
        if (o.status != 0) {
          std::lock_guard<std::mutex> lock(report);
          faults.push_back("chain " + std::to_string(k) + ": a run ended on its own with " + describe(o));
        }
        continue;
      }
      ++made;
      ++fig.kills;
      bool mid = false;
      std::string fault = check_after_kill(research, data.codes, loader, mid);
      fig.mid_save += mid;
      if (fault.empty()) {
        ++fig.survived;
      } else {
        std::lock_guard<std::mutex> lock(report);
        faults.push_back("chain " + std::to_string(k) + ", kill " + std::to_string(made) + ": " + fault);
      }
    }
    // Running on from what the last kill left: to the end, without error.
    Outcome o = run_velmora(args(research));
    std::lock_guard<std::mutex> lock(report);
    if (!o.exited || o.status != 0) faults.push_back("chain " + std::to_string(k) + ": the last run " + describe(o));
    const std::string log = read_file(research / "host.log");
    for (const auto& l : unexpected_failures(log)) faults.push_back("chain " + std::to_string(k) + ": " + l);
    for (const char* bad : {"系统参数文件已备份", "用户参数错误", "用户参数文件无法读取"})
      if (contains(log, bad)) faults.push_back("chain " + std::to_string(k) + ": the last run logged " + bad);
    for (auto& e : fs::directory_iterator(research))
      if (e.path().filename().string().find(".tmp-") != std::string::npos)
        faults.push_back("chain " + std::to_string(k) + ": a temporary file is left: " + e.path().string());
  };

  auto c0 = Clock::now();
  std::vector<std::thread> threads;
  for (int k = 0; k < kChains; ++k) threads.emplace_back(chain, k);
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(Clock::now() - c0).count();

  std::cout << "[ figures  ] one whole run " << static_cast<int>(run_ms) << " ms; " << fig.runs << " runs started, "
            << fig.kills << " killed, " << fig.survived << " left whole record files, " << fig.mid_save
            << " killed in the middle of a save (a temporary file left), " << fig.finished_first
            << " ended before the kill; seed " << seed << ", " << secs << " s\n";
  for (const auto& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(fig.survived.load(), fig.kills.load());
  EXPECT_EQ(fig.kills.load(), kills_wanted) << "too many runs ended before their kill";
}

}  // namespace
}  // namespace velmora::e2e
