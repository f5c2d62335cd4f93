// Benchmark of whole backtests: generated data for 1, 10 and 100 securities,
// the research directory on disk and on tmpfs, the host log written to a
// file or discarded. Each run is a child process, so that its peak memory
// (getrusage) is its own.
//
// The strategy is the scripted test module doing per security and bar what
// the grid strategy asks of the host (order book, last minute bar, current
// price, a host-log status line) and, every 20 security-bars, a save: an
// atomic replace of a 4 KB record file plus one strategy-log line. It times
// its own saves and log writes.
//
// What it writes on tmpfs (the data, the research and replace directories,
// the tmpfs directory itself when it made it) is removed when it ends, also
// after a failure; what was there before stays.
//
//   velmora_bench [--disk DIR] [--tmpfs DIR] [--quick]
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "generated_data.hpp"
#include "params/save.hpp"
#include "scratch_dir.hpp"
#include "sim/market_data.hpp"
#include "sim/module_loader.hpp"
#include "sim/run.hpp"

namespace fs = std::filesystem;
using namespace velmora::sim;

namespace {

struct Result {
  long long security_bars = 0;
  double seconds = 0;
  long long saves = 0;
  double save_seconds = 0;
  long long log_lines = 0;
  double log_seconds = 0;
  long peak_kb = 0;
  double cpu_seconds = 0;  // user and system time of the run itself
};

double cpu_now() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Runs `body` in a child process (so peak memory is that run's own) and
// returns the Result it filled in, with the child's peak memory. A run that
// throws ends its child; the parent reports the failed run.
template <class Body>
Result in_child(Body body) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  std::fflush(stdout);  // the child must not write the parent's buffered output again
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Result r;
    try {
      body(r);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench: %s\n", e.what());
      _exit(1);
    }
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Result r;
  if (read(fds[0], &r, sizeof r) != sizeof r) std::fprintf(stderr, "bench: a run failed\n");
  close(fds[0]);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  r.peak_kb = ru.ru_maxrss;
  return r;
}

// What the scripted module does per security and bar.
enum class Work { Everything, StatusOnly, Nothing };

Result run_child(const fs::path& data, const fs::path& research, bool discard_log, Work work = Work::Everything) {
  return in_child([&](Result& r) {
    fs::remove_all(research);
    fs::create_directories(research);
    MarketData md = MarketData::load(data.string());
    std::string script = work == Work::Everything    ? "status\nsave_every 20\nuniverse"
                         : work == Work::StatusOnly ? "status\nuniverse"
                                                    : "universe";
    for (const auto& s : md.securities()) script += " " + s.code;
    script += "\n";
    std::FILE* f = std::fopen((research / "script.txt").c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    RunConfig cfg;
    cfg.host.research_dir = research.string();
    cfg.host.discard_host_log = discard_log;
    StrategyModule module(VELMORA_BENCH_MODULE);
    const double cpu0 = cpu_now();
    RunSummary s = run(md, module, cfg);
    r.cpu_seconds = cpu_now() - cpu0;
    r.security_bars = s.security_bars;
    r.seconds = s.seconds;
    void* h = dlopen(VELMORA_BENCH_MODULE, RTLD_NOW | RTLD_NOLOAD);
    using StatsFn = void (*)(long long*, double*, long long*, double*);
    if (auto fn = reinterpret_cast<StatsFn>(h ? dlsym(h, "velmora_test_stats") : nullptr))
      fn(&r.saves, &r.save_seconds, &r.log_lines, &r.log_seconds);
    if (h) dlclose(h);
  });
}

// Time of one atomic replace of a 4 KB file (temporary file, rename).
double replace_cost(const fs::path& dir) {
  fs::create_directories(dir);
  std::string text(4096, 'x');
  const int n = 2000;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    std::FILE* f = std::fopen((dir / "r.tmp.new").c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename((dir / "r.tmp.new").c_str(), (dir / "r.tmp").c_str());
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
  fs::remove_all(dir);
  return s;
}

// Time of one save of a 4 KB file through the strategy's own primitive, as a
// backtest saves (not flushed to disk).
double strategy_replace_cost(const fs::path& dir) {
  fs::create_directories(dir);
  std::string text(4096, 'x');
  const std::string path = (dir / "r.txt").string();
  const int n = 2000;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) velmora::replace_file_atomically(path, text, false);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
  fs::remove_all(dir);
  return s;
}

// The runs, their tables and the replace costs. What it writes under the
// tmpfs directory is claimed there first, so that it goes when `scratch` does.
void run_all(const fs::path& disk, ScratchDir& scratch, bool quick) {
  const fs::path tmpfs_replace_dir = scratch.claim("replace"), tmpfs_research = scratch.claim("research");
  struct Setup {
    int codes, minute_days;
  };
  std::vector<Setup> setups = quick ? std::vector<Setup>{{1, 20}, {10, 20}, {10, 60}}
                                    : std::vector<Setup>{{1, 250}, {10, 60}, {10, 250}, {100, 60}};
  const double disk_replace = replace_cost(disk / "replace"), tmpfs_replace = replace_cost(tmpfs_replace_dir);
  std::printf("atomic replace of a 4 KB file: disk %.1f us, tmpfs %.1f us\n", disk_replace * 1e6,
              tmpfs_replace * 1e6);
  std::printf("the same through replace_file_atomically (not durable, as in a backtest): disk %.1f us, tmpfs %.1f us\n\n",
              strategy_replace_cost(disk / "replace") * 1e6, strategy_replace_cost(tmpfs_replace_dir) * 1e6);
  std::printf("%5s %5s %-6s %-8s %10s %8s %12s %7s %7s %7s %9s %8s\n", "secs", "days", "dir", "host log", "sec-bars",
              "seconds", "sec-bars/s", "saves", "save %", "log %", "floor x", "peak MB");
  for (const auto& s : setups) {
    fs::path data = scratch.claim("data-" + std::to_string(s.codes) + "x" + std::to_string(s.minute_days));
    make_data(data, s.codes, s.minute_days);
    for (int where = 0; where < 2; ++where) {
      for (int discard = 0; discard < 2; ++discard) {
        fs::path research = where == 0 ? disk / "research" : tmpfs_research;
        Result r = run_child(data, research, discard != 0);
        double floor = static_cast<double>(r.saves) * (where == 0 ? disk_replace : tmpfs_replace);
        std::printf("%5d %5d %-6s %-8s %10lld %8.3f %12.0f %7lld %6.1f%% %6.1f%% %9.2f %8.1f\n", s.codes,
                    s.minute_days, where == 0 ? "disk" : "tmpfs", discard ? "discard" : "file", r.security_bars,
                    r.seconds, static_cast<double>(r.security_bars) / r.seconds, r.saves,
                    100.0 * r.save_seconds / r.seconds, 100.0 * r.log_seconds / r.seconds,
                    floor > 0 ? r.seconds / floor : 0.0, static_cast<double>(r.peak_kb) / 1024.0);
        std::fflush(stdout);
        fs::remove_all(research);
      }
    }
  }

  // Where the time of the test module's run goes: the host's loop alone
  // (callbacks that do nothing per security), plus the per-bar host calls and
  // status line, plus the saves.
  {
    const Setup s = quick ? Setup{10, 60} : Setup{10, 250};
    fs::path data = scratch.path() / ("data-" + std::to_string(s.codes) + "x" + std::to_string(s.minute_days));
    std::printf("\nwhere the time goes (%d securities, %d days, tmpfs, host log to a file; cpu s: user and system\n"
                "time of the run, so per core whatever else the machine does):\n", s.codes, s.minute_days);
    std::printf("%-34s %8s %12s %8s %12s %12s\n", "per security and bar", "seconds", "sec-bars/s", "cpu s",
                "per cpu-s", "us/sec-bar");
    const struct {
      Work work;
      const char* name;
    } steps[] = {{Work::Nothing, "nothing (the host's loop)"},
                 {Work::StatusOnly, "order book, bar, status line"},
                 {Work::Everything, "the same and a save every 20"}};
    for (const auto& step : steps) {
      Result r = run_child(data, tmpfs_research, false, step.work);
      // security_bars counts the securities in `data` on each bar, whatever the module does.
      std::printf("%-34s %8.3f %12.0f %8.3f %12.0f %12.2f\n", step.name, r.seconds,
                  static_cast<double>(r.security_bars) / r.seconds, r.cpu_seconds,
                  static_cast<double>(r.security_bars) / r.cpu_seconds,
                  r.cpu_seconds * 1e6 / static_cast<double>(r.security_bars));
      std::fflush(stdout);
      fs::remove_all(tmpfs_research);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path disk = "bench-work", tmpfs = "/dev/shm/velmora-bench";
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--disk") && i + 1 < argc) disk = argv[++i];
    else if (!std::strcmp(argv[i], "--tmpfs") && i + 1 < argc) tmpfs = argv[++i];
    else if (!std::strcmp(argv[i], "--quick")) quick = true;
    else {
      std::fprintf(stderr, "usage: velmora_bench [--disk DIR] [--tmpfs DIR] [--quick]\n");
      return 2;
    }
  }
  {
    // Removes, when the benchmark ends or fails, what it wrote under tmpfs.
    ScratchDir scratch(tmpfs);
    try {
      run_all(disk, scratch, quick);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velmora_bench: %s\n", e.what());
      return 1;
    }
  }
  std::error_code ec;
  fs::remove(disk, ec);  // only when empty: a directory the user named may hold more
  return 0;
}
