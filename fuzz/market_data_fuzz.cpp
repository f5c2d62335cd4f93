// Fuzz harness: the market-data reader of the host engine.
//
// Each run writes a small valid data directory (two securities, three days of
// daily bars, a few minute bars, one ex-rights event) into a temporary
// directory and replaces one of its files with the input: the first byte
// chooses the file (securities.csv, exrights.csv, a daily or a minute file of
// either code), the remaining bytes are its content, read through the
// bounded line reader. The loader must either refuse the directory with its
// own DataError, whose message holds no control byte and quotes at most a
// few hundred characters of the file, or load it so that every day's minute
// bars read back in session order, every price, volume and ex-rights factor
// lies within the bounds of real data, and the calendar ascends. Any other
// exception, a crash, a leak or undefined behaviour is a finding
// (__builtin_trap for a broken property).
//
// fuzz-sources: src/sim/market_data.cpp src/sim/dates.cpp src/core/file_guard.cpp src/core/line_reader.cpp
// fuzz-sources: src/core/shown_text.cpp src/core/utf8.cpp
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_data_error.hpp"
#include "sim/market_data.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora::sim;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

struct File {
  const char* name;
  const char* text;
};

const File kFiles[] = {
    {"securities.csv", "code,name,type,listed_date\n510300.SS,Fund,ETF,2020-01-02\n000001.SZ,Bank,STOCK,2019-05-06\n"},
    {"exrights.csv", "code,date,exer_forward_a,exer_forward_b\n000001.SZ,2024-01-03,0.9,-0.1\n"},
    {"daily/510300.SS.csv",
     "date,open,high,low,close,volume\n2024-01-02,3.5,3.6,3.4,3.55,1000\n2024-01-03,3.55,3.7,3.5,3.6,1200\n"
     "2024-01-04,3.6,3.62,3.52,3.58,900\n"},
    {"daily/000001.SZ.csv",
     "date,open,high,low,close,volume\n2024-01-02,10.1,10.5,10,10.2,5000\n2024-01-04,9.2,9.4,9.1,9.3,4000\n"},
    {"minute/510300.SS.csv",
     "datetime,open,high,low,close,volume\n2024-01-02 09:30,3.5,3.5,3.5,3.5,10\n"
     "2024-01-02 09:31,3.5,3.52,3.49,3.51,20\n2024-01-03 11:30,3.6,3.61,3.59,3.6,5\n"
     "2024-01-03 13:01,3.6,3.6,3.58,3.59,7\n2024-01-04 15:00,3.58,3.58,3.57,3.58,3\n"},
    {"minute/000001.SZ.csv",
     "datetime,open,high,low,close,volume\n2024-01-02 09:31,10.1,10.2,10.0,10.2,100\n"
     "2024-01-04 14:59,9.2,9.3,9.2,9.3,50\r\n2024-01-04 15:00,9.3,9.3,9.3,9.3,40\n"},
};

const std::string& data_dir() {
  static const std::string dir = [] {
    // Memory-backed when the machine has it: the files are rewritten on every run.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "velmora-market-data-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    static std::string remove_at_exit = tmpl;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(remove_at_exit, ec);
    });
    fs::create_directories(fs::path(tmpl) / "daily");
    fs::create_directories(fs::path(tmpl) / "minute");
    return tmpl;
  }();
  return dir;
}

void write_file(const fs::path& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

void check_loaded(const MarketData& md) {
  const auto& cal = md.calendar();
  require(cal.size() == md.calendar_text().size());
  for (std::size_t k = 1; k < cal.size(); ++k) require(cal[k - 1] < cal[k]);
  if (!cal.empty()) require(md.trade_days(cal.front(), cal.back()).size() == cal.size());
  std::vector<MinuteBar> bars;
  for (std::size_t i = 0; i < md.securities().size(); ++i) {
    require(md.find(md.securities()[i].code) == static_cast<int>(i));
    const DailySeries& d = md.daily(static_cast<int>(i));
    for (std::size_t k = 0; k < d.size(); ++k) {
      require(d.low[k] > 0 && d.low[k] <= d.high[k] && d.high[k] <= kMaxPrice);
      require(d.volume[k] >= 0 && d.volume[k] < kVolumeLimit);
    }
    for (const ExrightsEvent& e : md.events(static_cast<int>(i)))
      require(e.a > 0 && e.a <= kMaxFactorA && e.b >= -kMaxFactorB && e.b <= kMaxFactorB);
    for (Day day : cal) {
      md.read_minute_day(static_cast<int>(i), day, bars);
      int last = -1;
      for (const MinuteBar& b : bars) {
        require(is_session_minute(b.minute) && b.minute > last);
        require(b.low > 0 && b.low <= b.high && b.high <= kMaxPrice && b.volume >= 0 && b.volume < kVolumeLimit);
        last = b.minute;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fs::path dir = data_dir();
  const std::size_t chosen = data[0] % std::size(kFiles);
  for (std::size_t k = 0; k < std::size(kFiles); ++k) {
    if (k == chosen)
      write_file(dir / kFiles[k].name, reinterpret_cast<const char*>(data + 1), size - 1);
    else
      write_file(dir / kFiles[k].name, kFiles[k].text, std::char_traits<char>::length(kFiles[k].text));
  }
  try {
    MarketData md = MarketData::load(dir.string());
    check_loaded(md);
  } catch (const DataError& e) {
    // The loader's own refusal of a malformed file: allowed.
    require(is_short_and_escaped(e.what(), dir.string()));
  } catch (...) {
    __builtin_trap();
  }
  return 0;
}
