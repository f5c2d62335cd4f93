// libFuzzer harness of the plan-notation reader of the user plan file.
// fuzz-sources: src/core/value.cpp src/core/ordered_map.cpp src/core/number.cpp src/params/record_text.cpp src/params/scanner.cpp src/params/plan_notation.cpp src/params/strict_json.cpp src/params/parse_report.cpp src/core/file_guard.cpp src/core/utf8.cpp
//
// The reader must never crash, hang or read out of bounds, and must fail only
// with ParseFailure (any other exception escapes and counts as a crash), at a
// place inside the text (also as mapped back through the preparation). What
// it reads must survive the writer's quoting and number text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  for (bool prepare : {false, true}) {
    std::string text = prepare ? prepare_text(input, true) : input;
    try {
      Record r = parse_plan_notation(text);
      fuzz::check_values(Value(std::move(r)));
    } catch (const ParseFailure& f) {
      fuzz::check_failure(f, text, prepare ? &input : nullptr, true);
    }
  }
  return 0;
}
