// libFuzzer harness of the entry-line writer: any name and code, written into
// a record file line, reads back unchanged through both readers and can never
// add, drop or change another field.
// fuzz-sources: src/core/value.cpp src/core/ordered_map.cpp src/core/number.cpp src/params/record_text.cpp src/params/scanner.cpp src/params/plan_notation.cpp src/params/strict_json.cpp src/params/parse_report.cpp src/params/entry_line.cpp src/params/records.cpp src/core/file_guard.cpp src/core/utf8.cpp
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "fuzz_common.hpp"
#include "params/records.hpp"
#include "params/text_detail.hpp"

using namespace velmora;

namespace {

Record plan(const std::string& name) {
  Record r;
  r.set("name", name);
  r.set("planTotalShares", 0);
  r.set("minHoldPercent", 12.345);
  r.set("isAutoParam", "否");
  r.set("basePrice", 1.23456);
  r.set("upPrice", 1.5);
  r.set("downPrice", 0.84);
  r.set("upGridRate", 0.01);
  r.set("downGridRate", -0.008);
  r.set("oneGridAmount", 1000);
  r.set("firstBuyFlag", "手工填写");
  r.set("firstBuyGrids", 2);
  r.set("planPositionAmount", 1500.6);
  r.set("sellOnlyOneAtLoss", "否");
  return r;
}

// The full-width comma and colon become ASCII signs when a record file is
// read, inside texts as well; the curly quotes are written escaped.
std::string as_read(std::string s) {
  for (auto [from, to] : {std::pair<std::string, std::string>{"\uFF0C", ","}, {"\uFF1A", ":"}}) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
      s.replace(at, from.size(), to);
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  // Texts in records are UTF-8: the readers accept nothing else.
  if (!detail::valid_utf8(input)) return 0;
  std::size_t cut = input.find('\x1E');
  std::string name = input.substr(0, cut);
  std::string code = cut == std::string::npos ? "512880.SS" : input.substr(cut + 1);

  Record user = plan(name);
  Record sys = default_system_record(code);
  sys.set("lastTradeType", name);
  std::string user_line = compose_entry_line_user(code, user);
  std::string sys_line = compose_entry_line_system(code, sys);
  fuzz::require(user_line.find('\n') == user_line.size() - 1);
  fuzz::require(sys_line.find('\n') == sys_line.size() - 1);

  for (bool json : {false, true}) {
    for (int which = 0; which < 2; ++which) {
      const std::string& line = which == 0 ? user_line : sys_line;
      std::string prepared = prepare_text(line, true);
      Record all = json ? parse_strict_json(prepared) : parse_plan_notation(prepared);
      fuzz::require(all.size() == 1 && all.begin()->first == as_read(code));
      const Record& back = all.begin()->second.map();
      fuzz::require(back.keys() == (which == 0 ? kUserPlanFields : kSystemParamFields));
      if (which == 0) {
        fuzz::require(back.at("name").text() == as_read(name));
        fuzz::require(back.at("basePrice").identical(Value(1.2346)));
        fuzz::require(back.at("planPositionAmount").identical(Value(1501.0)));
      } else {
        fuzz::require(back.at("code").text() == as_read(code));
        fuzz::require(back.at("lastTradeType").text() == as_read(name));
        fuzz::require(back.at("min_price").identical(Value(999999)));
      }
    }
  }
  return 0;
}
