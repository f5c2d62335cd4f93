// Fuzz harness: the holdings reader of the host engine (`velmora --holdings`).
//
// A small valid data directory (two securities) is written and loaded once;
// each input becomes the holdings file, read through the bounded line reader.
// The reader must either refuse it with its own DataError, whose message
// holds no control byte and quotes at most a few hundred characters of the
// file, or return holdings whose codes are listed in the data set and whose
// share counts are 0 or above. Any other exception, a crash, a leak
// or undefined behaviour is a finding (__builtin_trap for a broken property).
//
// fuzz-sources: src/sim/run.cpp src/sim/run_files.cpp src/sim/research_files.cpp src/sim/sim_host.cpp src/sim/market_data.cpp
// fuzz-sources: src/sim/dates.cpp src/sim/terminal.cpp src/core/shown_text.cpp src/core/utf8.cpp
// fuzz-sources: src/sim/module_loader.cpp src/host/binding.cpp src/host/objects.cpp src/host/text_form.cpp
// fuzz-sources: src/core/value.cpp src/core/ordered_map.cpp src/core/number.cpp src/core/clock.cpp src/core/text_file.cpp src/core/file_guard.cpp
// fuzz-sources: src/core/line_reader.cpp
// fuzz-sources: -ldl
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_data_error.hpp"
#include "sim/market_data.hpp"
#include "sim/run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora::sim;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

struct World {
  std::string dir;
  std::string holdings;
  MarketData md;
};

const World& world() {
  static const World w = [] {
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "velmora-holdings-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    static std::string remove_at_exit = tmpl;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(remove_at_exit, ec);
    });
    const fs::path d(tmpl);
    fs::create_directories(d / "daily");
    write_text(d / "securities.csv",
               "code,name,type,listed_date\n510300.SS,Fund,ETF,2020-01-02\n000001.SZ,Bank,STOCK,2019-05-06\n");
    write_text(d / "daily" / "510300.SS.csv", "date,open,high,low,close,volume\n2024-01-02,3.5,3.6,3.4,3.55,1000\n");
    write_text(d / "daily" / "000001.SZ.csv", "date,open,high,low,close,volume\n2024-01-02,10.1,10.5,10,10.2,5000\n");
    return World{tmpl, (d / "holdings.csv").string(), MarketData::load(tmpl)};
  }();
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const World& w = world();
  {
    std::ofstream out(w.holdings, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    for (const Holding& h : read_holdings(w.holdings, w.md)) {
      require(w.md.find(h.code) >= 0);
      require(h.shares >= 0);
    }
  } catch (const DataError& e) {
    // The reader's own refusal of a malformed file: allowed.
    require(is_short_and_escaped(e.what(), w.dir));
  } catch (...) {
    __builtin_trap();
  }
  return 0;
}
