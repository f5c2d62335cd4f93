// Fuzz harness: the whole plan loader with both record files as input.
//
// The input is split at its first NUL byte: the bytes before it are the user
// plan file (none when they are empty: the first start), the bytes after it
// the system parameter file (no NUL: no system parameter file). An odd input length runs the load in backtest, an even one
// in live trading. Each run writes the files into a fresh research directory,
// loads them through a minimal host, explains every loaded plan, and loads
// once more from whatever the first load left (a save, the sample plan, a
// backup copy). The loader may report failures of its own handling steps
// (they pass to the host); it must never crash, leak or run into undefined
// behaviour, a load that ends valid must leave both records for every code,
// and a line that tells where a file broke its notation must name a place
// inside that file as it was read.
//
// fuzz-sources: src/core/value.cpp src/core/ordered_map.cpp src/core/number.cpp src/core/clock.cpp src/core/text_file.cpp src/core/file_guard.cpp
// fuzz-sources: src/host/binding.cpp src/host/objects.cpp src/host/text_form.cpp
// fuzz-sources: src/state/state.cpp src/state/strategy_log.cpp
// fuzz-sources: src/params/records.cpp src/params/record_text.cpp src/params/scanner.cpp src/params/plan_notation.cpp src/core/utf8.cpp
// fuzz-sources: src/params/strict_json.cpp src/params/parse_report.cpp src/params/entry_line.cpp src/params/record_paths.cpp
// fuzz-sources: src/state/entry_cache.cpp src/params/save.cpp src/params/codes.cpp src/params/sample_plan.cpp
// fuzz-sources: src/params/explain.cpp src/params/loader.cpp src/params/bad_copy.cpp
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "fuzz_common.hpp"
#include "host/binding.hpp"
#include "host/host.hpp"
#include "params/explain.hpp"
#include "params/loader.hpp"
#include "state/state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

// Only what the loader asks for; everything else is a failure it never needs.
class FuzzHost : public host::Host {
 public:
  explicit FuzzHost(std::string research) : research_(std::move(research)) {}
  bool live = true;

  host::G& g() override { return g_; }
  host::Log& log() override { return log_; }
  bool is_trade() override { return live; }
  std::string get_research_path() override { return research_; }
  void set_universe(const std::vector<std::string>&) override { unused(); }
  std::optional<host::Table> get_history(std::int64_t, const std::string&, const std::vector<std::string>&,
                                         const std::string&, const host::HistoryOptions&) override {
    unused();
  }
  host::TradeDays get_trade_days(const std::string&, const std::string&) override { unused(); }
  Value get_stock_info(const std::string&, const std::vector<std::string>&) override { unused(); }
  std::optional<host::Table> get_stock_exrights(const std::string&, const std::string&) override { unused(); }
  host::Position get_position(const std::string&) override { unused(); }
  Value order(const std::string&, const Value&, const Value&) override { unused(); }
  host::ModeProvider& live_provider() override { return provider_; }
  host::ModeProvider& backtest_provider() override { return provider_; }

 private:
  [[noreturn]] static void unused() { throw Error("not offered by the fuzz host"); }
  struct TextLog : host::Log {
    std::vector<std::string> texts;
    void info(const Value& x) override {
      if (x.is_text()) texts.push_back(x.text());
    }
    void info(const host::Table&) override {}
    void info(const std::optional<host::Table>&) override {}
    void error(const std::string&) override {}
  };
  struct NullProvider : host::ModeProvider {
    host::GearQuote get_gear_price(const std::string&) override { unused(); }
    void set_commission(const host::CommissionArgs&) override { unused(); }
  };
  std::string research_;
  host::G g_;
  TextLog log_;

 public:
  std::vector<std::string>& log_texts() { return log_.texts; }

 private:
  NullProvider provider_;
};

const std::string& research_dir() {
  static const std::string dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "velmora-loader-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    static std::string remove_at_exit = tmpl;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(remove_at_exit, ec);
    });
    return tmpl + "/";
  }();
  return dir;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file's text as the loader reads it: CRLF and a lone CR are one line feed.
std::string text_as_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      text += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      text += raw[i];
    }
  }
  return text;
}

void load_once(FuzzHost& host) {
  const std::string prefix = host.live ? "" : "test_";
  const std::string user_name = prefix + "velmora_config.txt", sys_name = prefix + "velmora_param.tmp";
  const std::string user = text_as_read(research_dir() + user_name);
  const std::string sys = text_as_read(research_dir() + sys_name);
  host.log_texts().clear();
  bool failed = false;
  try {
    read_param_file();
  } catch (const std::exception&) {
    failed = true;  // a failed handling step passes to the host: allowed
  }
  for (const std::string& line : host.log_texts()) {
    if (line.starts_with(user_name + " line ")) fuzz::check_reason_line(line, user);
    if (line.starts_with(sys_name + " line ")) fuzz::check_reason_line(line, sys);
  }
  if (failed) return;
  State& s = g();
  if (!s.param_is_ok) return;
  for (const auto& code : s.security) {
    const Record* plan = s.paramObj.find(code);
    const Record* other = s.otherParamObj.find(code);
    if (plan == nullptr || other == nullptr) __builtin_trap();
    try {
      (void)explainParamObj(*plan);
      (void)explainOtherParamObj(*other);
    } catch (const Error&) {
      // a text field holding a number cannot be explained: reported, allowed
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dir = research_dir();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);

  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  FuzzHost fuzz_host(dir);
  fuzz_host.live = size % 2 == 0;
  const std::string prefix = fuzz_host.live ? "" : "test_";
  const std::string user = input.substr(0, nul);
  if (!user.empty()) write_file(dir + prefix + "velmora_config.txt", user);
  if (nul != std::string::npos) write_file(dir + prefix + "velmora_param.tmp", input.substr(nul + 1));

  host::bind(fuzz_host);
  fuzz_host.g().set_attributes(std::make_unique<State>());
  load_once(fuzz_host);
  load_once(fuzz_host);
  host::unbind();
  return 0;
}
