#include "sim/gen_data.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/error.hpp"
#include "core/file_guard.hpp"
#include "core/number.hpp"
#include "core/shown_text.hpp"
#include "sim/market_data.hpp"

namespace velmora::sim {

namespace {

// splitmix64: the same numbers on every platform and library.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // The top 53 bits fill a double's precision, and the added half keeps the result above 0, so the
  // logarithm in normal() stays finite.
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }
  // Box-Muller transform: each value uses up exactly two draws, and the matching sine value is not
  // kept.
  double normal() {
    double u = uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
};

// One output file; every failure names the file and the reason. It is
// written under a temporary name beside it (".<name>.tmp-<pid>-<n>", created
// through the file guard as a new file; the loader never reads it, since it
// does not end in ".csv") and renamed over the name once it is whole: a file
// whose content another name shares (a hard-link snapshot of the directory)
// keeps that content, and a run that fails leaves the old file as it was.
// Something at the name that is no regular file (a symbolic link, a FIFO, a
// device, a directory) is refused before anything is written, and the
// rename never writes through anything.
struct Writer {
  std::FILE* f = nullptr;
  std::string path;
  std::string tmp;  // "" once renamed
  explicit Writer(const std::string& p) : path(p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) refuse(not_regular_reason(st.st_mode));
    const std::filesystem::path name(p);
    const std::string prefix =
        (name.parent_path() / ("." + name.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-")).string();
    for (int n = 0; f == nullptr; ++n) {
      try {
        const std::string candidate = prefix + std::to_string(n);
        f = GuardedFile(candidate, FileUse::Create).into_stream(candidate, "w");
        tmp = candidate;
      } catch (const FileRefused& e) {
        if (e.error() != EEXIST || n == 999) refuse(e.reason());
      }
    }
  }
  ~Writer() {
    if (f) std::fclose(f);
    if (!tmp.empty()) ::unlink(tmp.c_str());
  }
  void put(const std::string& s) {
    errno = 0;
    if (std::fputs(s.c_str(), f) < 0) fail();
  }
  void close() {
    errno = 0;
    std::FILE* done = f;
    f = nullptr;
    if (std::fclose(done) != 0) fail();
    if (std::rename(tmp.c_str(), path.c_str()) != 0) fail();
    tmp.clear();
  }
  [[noreturn]] void fail() const { refuse(std::strerror(errno ? errno : EIO)); }
  [[noreturn]] void refuse(const std::string& why) const { throw Error("gen-data: cannot write " + path + ": " + why); }
};

// Reads the first character unchecked; generate() has validated the codes by then.
bool is_fund(const std::string& code) { return code[0] == '5' || code[0] == '1'; }

}  // namespace

void generate(const GenConfig& cfg) {
  namespace fs = std::filesystem;
  if (cfg.codes.empty()) throw Error("gen-data: no codes");
  for (std::size_t k = 0; k < cfg.codes.size(); ++k) {
    const std::string& c = cfg.codes[k];
    if (!is_security_code(c)) throw Error("gen-data: bad code '" + shown_text(c) + "' (six digits and .SS or .SZ)");
    // The loader refuses a code listed twice in securities.csv.
    for (std::size_t j = 0; j < k; ++j)
      if (cfg.codes[j] == c) throw Error("gen-data: code " + c + " is listed twice in --codes");
  }
  if (cfg.days < 1 || cfg.minute_days < 0 || cfg.minute_days > cfg.days)
    throw Error("gen-data: need days >= 1 and 0 <= minute days <= days");
  fs::create_directories(fs::path(cfg.out) / "daily");
  fs::create_directories(fs::path(cfg.out) / "minute");

  std::vector<Day> cal;
  for (Day d = cfg.start; static_cast<int>(cal.size()) < cfg.days; ++d)
    if (!is_weekend(d)) cal.push_back(d);
  const std::size_t first_minute_day = cal.size() - static_cast<std::size_t>(cfg.minute_days);
  const std::size_t event_index = first_minute_day + static_cast<std::size_t>(cfg.minute_days) / 2;
  const bool event = cfg.exrights && cfg.minute_days > 0;
  const double ev_a = 0.8, ev_b = -0.02;
  const auto& minutes = regular_session_minutes();

  Writer sec((fs::path(cfg.out) / "securities.csv").string());
  sec.put("code,name,type,listed_date\n");
  for (std::size_t k = 0; k < cfg.codes.size(); ++k) {
    const std::string& code = cfg.codes[k];
    const bool fund = is_fund(code);
    const int dec = fund ? 3 : 2;
    sec.put(code + ",Synthetic " + code.substr(0, 6) + "," + (fund ? "ETF" : "STOCK") + "," + date_text(cal.front()) +
            "\n");
    Rng rng{cfg.seed * 1000003ULL + k * 7919ULL + 17};
    // Continuous (forward-adjusted) prices; raw = (adjusted - b) / a before the event.
    double price = fund ? 1.0 + 0.25 * static_cast<double>(k % 4) : 8.0 + 2.0 * static_cast<double>(k % 5);
    const double daily_sigma = 0.012 + 0.002 * static_cast<double>(k % 3);
    auto raw = [&](double adj, std::size_t day_index) {
      double p = (event && k == 0 && day_index < event_index) ? (adj - ev_b) / ev_a : adj;
      return std::max(round_double(p, dec), fund ? 0.001 : 0.01);
    };
    auto num = [&](double p) { return double_text(round_double(p, dec)); };
    Writer daily((fs::path(cfg.out) / "daily" / (code + ".csv")).string());
    Writer minute((fs::path(cfg.out) / "minute" / (code + ".csv")).string());
    daily.put("date,open,high,low,close,volume\n");
    minute.put("datetime,open,high,low,close,volume\n");
    std::string line;
    for (std::size_t di = 0; di < cal.size(); ++di) {
      // A slow mean reversion keeps the walk in a range over long histories.
      double open_adj = price * std::exp(0.002 * rng.normal());
      std::string dtext = date_text(cal[di]);
      if (di < first_minute_day) {
        double close_adj = open_adj * std::exp(daily_sigma * rng.normal() - 0.02 * std::log(open_adj / (fund ? 1.2 : 10.0)));
        double o = raw(open_adj, di), c = raw(close_adj, di);
        double h = raw(std::max(open_adj, close_adj) * (1 + 0.004 * std::fabs(rng.normal())), di);
        double l = raw(std::min(open_adj, close_adj) * (1 - 0.004 * std::fabs(rng.normal())), di);
        h = std::max({h, o, c});
        l = std::min({l, o, c});
        auto vol = static_cast<long long>(200000 + rng.uniform() * 800000) * 100;
        daily.put(dtext + "," + num(o) + "," + num(h) + "," + num(l) + "," + num(c) + "," + std::to_string(vol) + "\n");
        price = close_adj;
        continue;
      }
      double p = open_adj;
      double dopen = 0, dhigh = 0, dlow = 0, dclose = 0;
      long long dvol = 0;
      const double pull = -0.02 * std::log(open_adj / (fund ? 1.2 : 10.0)) / static_cast<double>(minutes.size());
      for (std::size_t mi = 0; mi < minutes.size(); ++mi) {
        // U-shaped intraday activity: x in [0, 1] over the session.
        double x = static_cast<double>(mi) / static_cast<double>(minutes.size() - 1);
        double u = 1.0 + 1.5 * (std::pow(2 * x - 1, 2));
        double sigma = daily_sigma / std::sqrt(static_cast<double>(minutes.size())) * u / 1.5;
        double o_adj = p;
        double c_adj = p * std::exp(sigma * rng.normal() + pull);
        double h_adj = std::max(o_adj, c_adj) * (1 + sigma * 0.5 * std::fabs(rng.normal()));
        double l_adj = std::min(o_adj, c_adj) * (1 - sigma * 0.5 * std::fabs(rng.normal()));
        double o = raw(o_adj, di), c = raw(c_adj, di);
        double h = std::max({raw(h_adj, di), o, c}), l = std::min({raw(l_adj, di), o, c});
        auto vol = static_cast<long long>((500 + rng.uniform() * 3000) * u) * 100;
        int m = minutes[mi];
        char hm[16];
        std::snprintf(hm, sizeof hm, "%02d:%02d", m / 60, m % 60);
        line = dtext + " " + hm + "," + num(o) + "," + num(h) + "," + num(l) + "," + num(c) + "," +
               std::to_string(vol) + "\n";
        minute.put(line);
        if (mi == 0) {
          dopen = o;
          dhigh = h;
          dlow = l;
        }
        dhigh = std::max(dhigh, h);
        dlow = std::min(dlow, l);
        dclose = c;
        dvol += vol;
        p = c_adj;
      }
      daily.put(dtext + "," + num(dopen) + "," + num(dhigh) + "," + num(dlow) + "," + num(dclose) + "," +
                std::to_string(dvol) + "\n");
      price = p;
    }
    daily.close();
    minute.close();
  }
  sec.close();
  Writer ex((fs::path(cfg.out) / "exrights.csv").string());
  ex.put("code,date,exer_forward_a,exer_forward_b\n");
  if (event)
    ex.put(cfg.codes.front() + "," + date_text(cal[event_index]) + "," + double_text(ev_a) + "," + double_text(ev_b) +
           "\n");
  ex.close();
}

}  // namespace velmora::sim
