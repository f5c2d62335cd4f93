// libFuzzer harness of the strict JSON reader of the system and public
// parameter files.
// fuzz-sources: src/core/value.cpp src/core/ordered_map.cpp src/core/number.cpp src/params/record_text.cpp src/params/scanner.cpp src/params/plan_notation.cpp src/params/strict_json.cpp src/params/parse_report.cpp src/core/file_guard.cpp src/core/utf8.cpp
//
// The reader must never crash or hang, must fail only with ParseFailure at a
// place inside the text (also as mapped back through the preparation), must
// reject a leading byte-order mark, and what it reads must survive the
// writer's quoting and number text (also through the plan notation).
//
// An independent JSON reader (nlohmann's) checks the grammar: a text this
// reader takes is JSON, and JSON it refuses is refused for one of the limits
// the record files set (a byte-order mark, a top level other than an object,
// numbers out of range, nesting). It ends a text at a NUL byte, so a text
// with one is only checked to be refused here.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_common.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  for (int mode = 0; mode < 3; ++mode) {
    std::string text = mode == 0 ? input : prepare_text(input, mode == 1);
    // nlohmann's reader ends a text at a NUL byte, which JSON does not allow.
    const bool has_nul = text.find('\0') != std::string::npos;
    const bool json = !has_nul && nlohmann::json::accept(text);
    try {
      Record r = parse_strict_json(text);
      fuzz::require(!text.starts_with("\xEF\xBB\xBF"));
      fuzz::require(json);
      fuzz::check_values(Value(std::move(r)));
    } catch (const ParseFailure& f) {
      fuzz::check_failure(f, text, mode == 0 ? nullptr : &input, mode == 1);
      const std::string& why = f.reason();
      fuzz::require(!json || why == "a byte-order mark is not allowed" || why == "expected '{'" ||
                    why == "an integer out of the 64-bit range" || why == "a number out of the range of a double" ||
                    why.starts_with("more than "));
    }
  }
  return 0;
}
