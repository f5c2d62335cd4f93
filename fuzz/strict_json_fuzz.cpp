// libFuzzer harness of the strict JSON reader of the system and public
// parameter files.
// fuzz-sources: src/core/value.cpp src/core/ordered_map.cpp src/core/number.cpp src/params/record_text.cpp src/params/plan_notation.cpp src/params/strict_json.cpp
//
// The reader must never crash or hang, must fail only with ParseFailure, must
// reject a leading byte-order mark, and what it reads must survive the
// writer's quoting and number text (also through the plan notation).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  for (int mode = 0; mode < 3; ++mode) {
    std::string text = mode == 0 ? input : prepare_text(input, mode == 1);
    try {
      Record r = parse_strict_json(text);
      fuzz::require(!text.starts_with("\xEF\xBB\xBF"));
      fuzz::check_values(Value(std::move(r)));
    } catch (const ParseFailure&) {
    }
  }
  return 0;
}
