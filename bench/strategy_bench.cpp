// Benchmark of the grid strategy module itself at the speed of its saves.
//
// Whole backtests of the real module (user_strategy.so, run by our host) over
// generated data, one plan per security that keeps a share when it sells out
// (minHoldPercent 50, so no plan leaves the run), no automatic parameters,
// an automatic first buy of two lots. Each run is a child process; the host
// log is written to a file in the research directory, as in a real run.
//
// Per run it prints the security-bars decided per second of wall time, the
// user CPU per security-bar, the number of saves ("参数保存成功" in the host
// log), and the floor the saves set: their count times the cost of the two
// atomic replaces of one save (a temporary file written, closed and renamed
// over the old one, for each of two files of the sizes the run's record files
// have), measured alone in the run's own research directory after the run.
// "wall / floor" is how far the run is from doing nothing but its saves.
//
//   velmora_strategy_bench [--module PATH] [--disk DIR] [--tmpfs DIR] [--quick] [--runs LIST]
//
// --disk is a directory on a disk file system (default ./bench-work), --tmpfs
// one on tmpfs (default /dev/shm/velmora-strategy-bench); the generated data
// always lives on tmpfs. What the benchmark writes on tmpfs (the data, the
// research directory, the tmpfs directory itself when it made it) is removed
// when it ends, also after a failure; what was there before stays. --module
// runs another build of the module. --runs picks runs of the table by codes
// and days, as in "10x250,300x5".
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/number.hpp"
#include "generated_data.hpp"
#include "scratch_dir.hpp"
#include "sim/market_data.hpp"
#include "sim/module_loader.hpp"
#include "sim/run.hpp"

namespace fs = std::filesystem;
using namespace velmora::sim;

namespace {

// Cash at the start for each planned security: enough for its first buy and
// a few grid lots, so that every plan trades whatever the number of plans.
constexpr double kCashPerCode = 200000.0;

struct Result {
  long long security_bars = 0;
  long long saves = 0;
  long long trades = 0;
  long long failures = 0;
  double seconds = 0;
  double user_seconds = 0;
  double system_seconds = 0;
  double pair_seconds = 0;  // one save's two atomic replaces, measured alone
  long long user_bytes = 0, system_bytes = 0;
  bool ok = false;
};

void cpu_now(double& user, double& system) {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  user = static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) * 1e-6;
  system = static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) * 1e-6;
}

// The name of the generated data directory of a run, inside the tmpfs one.
std::string data_name(int codes, int minute_days) {
  return "data-" + std::to_string(codes) + "x" + std::to_string(minute_days);
}

std::size_t count_lines(const fs::path& p, const char* containing) {
  std::FILE* f = std::fopen(p.c_str(), "r");
  if (f == nullptr) return 0;
  std::size_t n = 0;
  char* line = nullptr;
  std::size_t cap = 0;
  while (getline(&line, &cap, f) > 0)
    if (std::strstr(line, containing)) ++n;
  std::free(line);
  std::fclose(f);
  return n;
}

// A plan per security: flat, an automatic first buy of two lots, bounds
// around the last close before the run, half the position kept when a sell
// would empty it.
std::string plan_for(const MarketData& md) {
  std::string out;
  Day first = *md.first_minute_day();
  for (std::size_t i = 0; i < md.securities().size(); ++i) {
    const auto& d = md.daily(static_cast<int>(i));
    std::size_t k = static_cast<std::size_t>(std::lower_bound(d.day.begin(), d.day.end(), first) - d.day.begin());
    double c = d.close[k == 0 ? 0 : k - 1];
    auto num = [](double x) { return velmora::double_text(velmora::round_double(x, 3)); };
    out += "\"" + md.securities()[i].code + "\":{\"name\":\"ETF" + std::to_string(i) +
           "\",\"planTotalShares\":0,\"minHoldPercent\":50,\"isAutoParam\":\"否\",\"basePrice\":" + num(c) +
           ",\"upPrice\":" + num(c * 1.5) + ",\"downPrice\":" + num(c * 0.6) +
           ",\"upGridRate\":0.01,\"downGridRate\":0.008,\"oneGridAmount\":1000,\"firstBuyFlag\":\"自动买入\","
           "\"firstBuyGrids\":2,\"planPositionAmount\":0,\"sellOnlyOneAtLoss\":\"否\"},\n";
  }
  return out;
}

void write_file(const fs::path& p, const std::string& text) {
  std::FILE* f = std::fopen(p.c_str(), "w");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "strategy_bench: cannot write %s\n", p.c_str());
    _exit(1);
  }
}

// One atomic replace as the operating system prices it: a temporary file
// created, written and closed, then renamed over the file.
void plain_replace(const std::string& tmp, const std::string& path, const std::string& text) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::close(fd) != 0 ||
      ::rename(tmp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "strategy_bench: replace in %s failed: %s\n", path.c_str(), std::strerror(errno));
    _exit(1);
  }
}

// Seconds of one save's two replaces (files of `a` and `b` bytes) in `dir`,
// the mean over at least half a second and 200 saves.
double pair_cost(const fs::path& dir, std::size_t a, std::size_t b) {
  const std::string ta(a, 'x'), tb(b, 'y');
  const std::string pa = (dir / "floor-a.txt").string(), pb = (dir / "floor-b.txt").string();
  const std::string tmpa = (dir / ".floor-a.tmp").string(), tmpb = (dir / ".floor-b.tmp").string();
  plain_replace(tmpa, pa, ta);
  plain_replace(tmpb, pb, tb);
  int n = 0;
  auto t0 = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (n < 200 || elapsed < 0.5) {
    plain_replace(tmpa, pa, ta);
    plain_replace(tmpb, pb, tb);
    ++n;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  fs::remove(pa);
  fs::remove(pb);
  return elapsed / n;
}

// A run that throws ends its child, and is a failed run.
Result run_in_child(const std::string& module_path, const fs::path& data, const fs::path& research) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    try {
      close(fds[0]);
      Result r;
      fs::remove_all(research);
      fs::create_directories(research);
      MarketData md = MarketData::load(data.string());
      write_file(research / "test_velmora_config.txt", plan_for(md));
      RunConfig cfg;
      cfg.host.research_dir = research.string();
      cfg.host.cash = kCashPerCode * static_cast<double>(md.securities().size());
      StrategyModule module(module_path);
      if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(1);
      double u0 = 0, s0 = 0, u1 = 0, s1 = 0;
      cpu_now(u0, s0);
      RunSummary s = run(md, module, cfg);
      cpu_now(u1, s1);
      r.security_bars = s.security_bars;
      r.seconds = s.seconds;
      r.user_seconds = u1 - u0;
      r.system_seconds = s1 - s0;
      r.trades = s.trades;
      for (const auto& [name, fl] : s.failures) r.failures += fl.count;
      r.saves = static_cast<long long>(count_lines(research / "host.log", "参数保存成功"));
      std::error_code ec;
      r.user_bytes = static_cast<long long>(fs::file_size(research / "test_velmora_config.txt", ec));
      r.system_bytes = static_cast<long long>(fs::file_size(research / "test_velmora_param.tmp", ec));
      // The host log is gone before the floor is measured, so that the floor
      // sees the directory as the saves of the run saw it.
      fs::remove(research / "host.log", ec);
      r.pair_seconds = pair_cost(research, static_cast<std::size_t>(r.user_bytes),
                                 static_cast<std::size_t>(r.system_bytes));
      r.ok = true;
      if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
      _exit(0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "strategy_bench: %s\n", e.what());
      _exit(1);
    }
  }
  close(fds[1]);
  Result r;
  if (read(fds[0], &r, sizeof r) != sizeof r) r.ok = false;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.ok = false;
  fs::remove_all(research);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string module_path = VELMORA_STRATEGY_MODULE;
  fs::path disk = "bench-work", tmpfs = "/dev/shm/velmora-strategy-bench";
  bool quick = false;
  std::string runs;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--module") && i + 1 < argc) module_path = argv[++i];
    else if (!std::strcmp(argv[i], "--disk") && i + 1 < argc) disk = argv[++i];
    else if (!std::strcmp(argv[i], "--tmpfs") && i + 1 < argc) tmpfs = argv[++i];
    else if (!std::strcmp(argv[i], "--quick")) quick = true;
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = "," + std::string(argv[++i]) + ",";
    else {
      std::fprintf(stderr,
                   "usage: velmora_strategy_bench [--module PATH] [--disk DIR] [--tmpfs DIR] [--quick] [--runs LIST]\n");
      return 2;
    }
  }
  struct Setup {
    int codes, minute_days;
    bool on_disk;
  };
  const std::vector<Setup> setups =
      quick ? std::vector<Setup>{{10, 20, false}, {10, 20, true}, {100, 5, false}, {100, 5, true}}
            : std::vector<Setup>{{10, 250, false}, {10, 250, true},  {100, 60, false},
                                 {100, 60, true},  {300, 5, false},  {1000, 5, false}};

  {
    // Removes, when the benchmark ends or fails, what it wrote under tmpfs.
    ScratchDir scratch(tmpfs);
    const fs::path tmpfs_research = scratch.claim("research");
    try {
      std::printf("module %s\n", module_path.c_str());
      std::printf("%5s %5s %-5s %10s %7s %7s %8s %11s %9s %8s %9s %9s %8s %6s\n", "codes", "days", "dir", "sec-bars",
                  "saves", "trades", "wall s", "sec-bars/s", "user us", "sys s", "save us", "floor s", "w/floor",
                  "fails");
      for (const Setup& s : setups) {
        const std::string name = std::to_string(s.codes) + "x" + std::to_string(s.minute_days);
        if (!runs.empty() && runs.find("," + name + ",") == std::string::npos) continue;
        const fs::path data = scratch.claim(data_name(s.codes, s.minute_days));
        make_data(data, s.codes, s.minute_days);
        const fs::path research = s.on_disk ? disk / "research" : tmpfs_research;
        const Result r = run_in_child(module_path, data, research);
        if (!r.ok) {
          std::printf("%5d %5d %-5s run failed\n", s.codes, s.minute_days, s.on_disk ? "ext4" : "tmpfs");
          continue;
        }
        const double floor = static_cast<double>(r.saves) * r.pair_seconds;
        const double bars = static_cast<double>(r.security_bars);
        std::printf("%5d %5d %-5s %10lld %7lld %7lld %8.3f %11.0f %9.2f %8.3f %9.1f %9.3f %8.2f %6lld\n", s.codes,
                    s.minute_days, s.on_disk ? "disk" : "tmpfs", r.security_bars, r.saves, r.trades, r.seconds,
                    bars / r.seconds, r.user_seconds * 1e6 / bars, r.system_seconds, r.pair_seconds * 1e6, floor,
                    floor > 0 ? r.seconds / floor : 0.0, r.failures);
        std::fflush(stdout);
      }
      std::printf("\nuser us: user CPU per security-bar; save us: one save's two atomic replaces alone, in the run's\n"
                  "directory, with files of the sizes of its record files; floor s: saves x save us.\n");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velmora_strategy_bench: %s\n", e.what());
      return 1;
    }
  }
  std::error_code ec;
  fs::remove(disk, ec);  // only when empty: a directory the user named may hold more
  return 0;
}
