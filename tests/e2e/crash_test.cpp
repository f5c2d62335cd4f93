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
//   VELMORA_CRASH_KILLS        backtest kills (default 240)
//   VELMORA_CRASH_PAPER_KILLS  paper-live kills (default 40)
//   VELMORA_CRASH_SEED         seed of the kill moments (default 20240611)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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
// whole state, else what is wrong. `completed` gathers the plans that the
// runs so far reported complete (they leave the files).
std::string check_after_kill(const fs::path& research, bool live, const std::vector<std::string>& codes,
                             std::vector<std::string>& completed, std::mutex& loader, bool& mid_save) {
  mid_save = false;
  for (auto& e : fs::directory_iterator(research)) {
    const std::string name = e.path().filename().string();
    // "." and the record file's name, as a save's temporary file starts.
    auto hidden_of = [&](const std::string& file) {
      return name.size() > file.size() && name[0] == '.' && name.compare(1, file.size(), file) == 0;
    };
    if ((hidden_of(plan_file(live)) || hidden_of(system_file(live))) && name.find(".tmp-") != std::string::npos)
      mid_save = true;
    if (name.find(".bad-") != std::string::npos) return "the loader kept a broken system file: " + name;
  }
  // The strategy log has the completion line on disk before the save that
  // drops the plan; the host log is written after the callback, so a kill
  // between the two leaves it only in the strategy log.
  for (const fs::path& log : {research / "host.log", research / strategy_log_file(live)})
    for (const auto& c : completed_codes(read_file(log), codes))
      if (std::find(completed.begin(), completed.end(), c) == completed.end()) completed.push_back(c);
  std::lock_guard<std::mutex> lock(loader);  // the loader works on the one strategy state
  return record_fault(research, live, codes, completed);
}

// The check made after every kill, over record files as a crash could leave
// them and as it must never leave them.
TEST(Crash, TheCheckAfterAKillTellsWholeFromBrokenRecordFiles) {
  TempDir tmp;
  DataSet data = generate_data(tmp.path / "data", {kEtf, kStock}, 210, 1, 5);
  const fs::path r = tmp.path / "research";
  fs::create_directories(r);
  write_file(r / plan_file(false), flat_plan(data, data.calendar.at(100)));
  Outcome o = run_velmora({"backtest", "--data", data.dir.string(), "--research", r.string(), "--no-progress"});
  ASSERT_TRUE(o.exited && o.status == 0) << describe(o);
  const std::string plan = read_file(r / plan_file(false)), system = read_file(r / system_file(false));
  const std::string plan1 = plan.substr(0, plan.find('\n') + 1), system1 = system.substr(0, system.find('\n') + 1);
  const std::string plan2 = plan.substr(plan1.size()), system2 = system.substr(system1.size());
  struct Case {
    const char* name;
    std::string plan, system;
    std::vector<std::string> completed;
    bool whole;
  };
  const Case cases[] = {
      {"as saved", plan, system, {}, true},
      {"the new plan file and the old system file with a completed code", plan2, system, {kEtf}, true},
      {"both files without a completed code", plan2, system2, {kEtf}, true},
      {"every plan complete: empty files", "", "", {kEtf, kStock}, true},
      {"a code missing that is not complete", plan2, system2, {}, false},
      {"empty files with plans left", "", "", {}, false},
      {"half a plan file", plan.substr(0, plan.size() / 2), system, {}, false},
      {"half a system file", plan, system.substr(0, system.size() - 40), {}, false},
      {"a plan line without its line feed", plan.substr(0, plan.size() - 1), system, {}, false},
      {"a field lost from the last plan", plan1 + plan2.substr(0, 20) + plan2.substr(60), system, {}, false},
  };
  std::mutex loader;
  for (const auto& c : cases) {
    write_file(r / plan_file(false), c.plan);
    write_file(r / system_file(false), c.system);
    std::vector<std::string> completed = c.completed;
    bool mid = false;
    std::string fault = check_after_kill(r, false, data.codes, completed, loader, mid);
    EXPECT_EQ(fault.empty(), c.whole) << c.name << ": " << (fault.empty() ? "taken as whole" : fault);
  }
}

// Kills `kills_wanted` runs of one mode in `chains` parallel chains and
// checks the files after each; prints the figures.
void kill_runs(bool live, int kills_wanted, int chains, unsigned seed) {
  const int kChains = chains;
  const std::string mode = live ? "paper" : "backtest";
  TempDir tmp;
  DataSet data = generate_data(tmp.path / "data", {kEtf, kStock}, 320, 3, 5);
  const std::string start = data.calendar.at(60);
  const std::string plan = flat_plan(data, data.calendar.at(59));
  auto args = [&](const fs::path& research) {
    return std::vector<std::string>{mode, "--data", data.dir.string(), "--research", research.string(),
                                    "--start", start, "--no-progress"};
  };

  // One whole run first: it must pass, and its duration sets the kill window.
  fs::path calib = tmp.path / "calibration";
  fs::create_directories(calib);
  write_file(calib / plan_file(live), plan);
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
    write_file(research / plan_file(live), plan);
    std::mt19937 rng(seed + static_cast<unsigned>(k));
    // Uniform over the whole run, a little past its usual end. A run that
    // ends before its kill narrows the window to what it took: runs get
    // shorter when the machine gets less busy or the plans have completed.
    double window_ms = run_ms * 1.1;
    const int mine = kills_wanted / kChains + (k < kills_wanted % kChains ? 1 : 0);
    int made = 0;
    std::vector<std::string> completed;
    for (int attempt = 0; made < mine && attempt < mine * 5; ++attempt) {
      const fs::path out = research / "output.txt";
      pid_t pid = spawn_velmora(args(research), out);
      const double wait_ms = std::uniform_real_distribution<double>(0.0, window_ms)(rng);
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait_ms));
      ::kill(pid, SIGKILL);
      Outcome o = wait_child(pid, out);
      ++fig.runs;
      if (o.exited) {
        // It ended before the kill: it must have ended well.
        ++fig.finished_first;
        window_ms = std::min(window_ms, wait_ms);
        if (o.status != 0) {
          std::lock_guard<std::mutex> lock(report);
          faults.push_back("chain " + std::to_string(k) + ": a run ended on its own with " + describe(o));
        }
        continue;
      }
      ++made;
      ++fig.kills;
      bool mid = false;
      std::string fault = check_after_kill(research, live, data.codes, completed, loader, mid);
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
    for (const auto& l : callback_failures(log)) faults.push_back("chain " + std::to_string(k) + ": " + l);
    for (const char* bad : {"系统参数文件已备份", "用户参数错误", "用户参数文件无法读取"})
      if (contains(log, bad)) faults.push_back("chain " + std::to_string(k) + ": the last run logged " + bad);
    for (auto& e : fs::directory_iterator(research))
      if (e.path().filename().string().find(".tmp-") != std::string::npos)
        faults.push_back("chain " + std::to_string(k) + ": a temporary file is left: " + e.path().string());
    bool mid = false;
    std::string fault = check_after_kill(research, live, data.codes, completed, loader, mid);
    if (!fault.empty()) faults.push_back("chain " + std::to_string(k) + ", after the last run: " + fault);
  };

  auto c0 = Clock::now();
  std::vector<std::thread> threads;
  for (int k = 0; k < kChains; ++k) threads.emplace_back(chain, k);
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(Clock::now() - c0).count();

  std::cout << "[ figures  ] " << mode << ": one whole run " << static_cast<int>(run_ms) << " ms; " << fig.runs << " runs started, "
            << fig.kills << " killed, " << fig.survived << " left whole record files, " << fig.mid_save
            << " killed in the middle of a save (a temporary file left), " << fig.finished_first
            << " ended before the kill; seed " << seed << ", " << secs << " s\n";
  for (const auto& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(fig.survived.load(), fig.kills.load());
  EXPECT_EQ(fig.kills.load(), kills_wanted) << "too many runs ended before their kill";
}

TEST(Crash, KilledBacktestsAlwaysLeaveWholeRecordFilesAndRunOnFromThem) {
  kill_runs(false, env_int("VELMORA_CRASH_KILLS", 240), 4,
            static_cast<unsigned>(env_int("VELMORA_CRASH_SEED", 20240611)));
}

// Paper-live saves flush to disk before they rename: the same must hold, and
// a run is slower, so fewer kills.
TEST(Crash, KilledPaperRunsAlwaysLeaveWholeRecordFilesAndRunOnFromThem) {
  kill_runs(true, env_int("VELMORA_CRASH_PAPER_KILLS", 40), 2,
            static_cast<unsigned>(env_int("VELMORA_CRASH_SEED", 20240611)));
}

}  // namespace
}  // namespace velmora::e2e
