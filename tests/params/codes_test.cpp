// Security code normalisation: suffixes, markets by first digit, code errors.
#include <gtest/gtest.h>

#include "lifecycle/callbacks.hpp"
#include "params/codes.hpp"
#include "support/scripted_host.hpp"

namespace velmora {
namespace {

// Runs correct_code over a table of raw keys and compares both the returned code and the host log.
// The expected values show the steps: letters are upper-cased, SH becomes SS anywhere in the key,
// and a key without a market suffix gets .SS after a leading 5 or 6 and .SZ after 0, 1 or 3. Other
// keys give nullopt and one error line quoting the converted text.
TEST(CorrectCode, NormalisesKeysOrReportsACodeError) {
  struct Case {
    std::string key;
    std::optional<std::string> result;
    std::vector<std::string> log;
  } cases[] = {
      {"512880", "512880.SS", {}},
      {"159915", "159915.SZ", {}},
      {"000001", "000001.SZ", {}},
      {"300750", "300750.SZ", {}},
      {"600519", "600519.SS", {}},
      {"600519.sh", "600519.SS", {}},
      {"600519.SH", "600519.SS", {}},
      {"159915.sz", "159915.SZ", {}},
      {"600519.SZ", "600519.SZ", {}},
      {"000001.SS", "000001.SS", {}},
      {"1", "1.SZ", {}},
      {"512880 ", "512880 .SS", {}},
      {".SS", ".SS", {}},
      {"512880.ss", "512880.SS", {}},
      {"5sh1", "5SS1.SS", {}},
      {" 512880", std::nullopt, {"发现代码错误，请检查： 512880"}},
      {"SH600519", std::nullopt, {"发现代码错误，请检查：SS600519"}},
      {"900901", std::nullopt, {"发现代码错误，请检查：900901"}},
      {"abc", std::nullopt, {"发现代码错误，请检查：ABC"}},
      {"", std::nullopt, {"发现代码错误，请检查："}},
      {"证券", std::nullopt, {"发现代码错误，请检查：证券"}},
  };
  for (const auto& c : cases) {
    testing::ScriptedHost host(true);
    host.bind();
    initialize(host.context);
    host.clear_log();
    std::optional<std::string> got = correct_code(c.key);
    // The "false" fallback is only message text for nullopt; the comparison itself is between the
    // two optionals.
    EXPECT_EQ(got, c.result) << "key '" << c.key << "' expected " << c.result.value_or("false") << " got "
                             << got.value_or("false");
    EXPECT_EQ(host.log_texts(), c.log) << "key '" << c.key << "'";
  }
}

}  // namespace
}  // namespace velmora
