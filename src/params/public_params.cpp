#include "params/public_params.hpp"

#include "core/error.hpp"
#include "core/text_file.hpp"
#include "core/value.hpp"
#include "host/binding.hpp"
#include "params/bad_copy.hpp"
#include "params/record_format.hpp"
#include "state/state.hpp"

namespace velmora {

const char* const kDefaultPublicText = "{\"buyPriceLevel\":\"卖二价\",\"sellPriceLevel\":\"买二价\"}";

namespace {

std::string public_param_path() { return host::get_research_path() + "velmora_public_param.tmp"; }

}  // namespace

void writeDefaultPublicConfigFile() {
  std::string path = public_param_path();
  // The file's own permissions apply: a write-protected file is an error, not replaced.
  write_text_file(path, kDefaultPublicText, FileUse::ReplaceThroughLink);
  host::log().info(Value("公共配置配置文件已生成：" + path));
}

void read_public_param_file() {
  try {
    std::string text = read_record_text(public_param_path());
    // A byte-order mark makes the text unusable, whatever a JSON reader would
    // make of it.
    if (text.starts_with("\xEF\xBB\xBF")) throw ParseFailure("byte-order mark at the start of the text");
    Record obj = parse_strict_json(prepare_text(text, false));
    const Value* buy = obj.find("buyPriceLevel");
    const Value* sell = obj.find("sellPriceLevel");
    if (buy == nullptr || sell == nullptr || !buy->is_text() || !sell->is_text()) {
      throw ParseFailure("buyPriceLevel and sellPriceLevel must both be texts");
    }
    State& s = g();
    s.buyPriceLevel = buy->text();
    s.sellPriceLevel = sell->text();
    host::log().info(Value("公共参数，买入价格：" + buy->text() + "，卖出价格：" + sell->text()));
  } catch (const std::exception&) {
    // Keep what the user had before it is overwritten with the defaults.
    const std::string path = public_param_path();
    if (path_present(path)) {
      const std::string copy = keep_bad_copy(path, host::is_trade());
      host::log().info(Value("公共参数文件已备份到：" + copy));
    }
    writeDefaultPublicConfigFile();
    State& s = g();
    s.buyPriceLevel = "卖二价";
    s.sellPriceLevel = "买二价";
  }
}

}  // namespace velmora
