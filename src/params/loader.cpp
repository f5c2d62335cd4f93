#include "params/loader.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/number.hpp"
#include "core/value.hpp"
#include "host/binding.hpp"
#include "params/bad_copy.hpp"
#include "params/codes.hpp"
#include "params/record_format.hpp"
#include "params/records.hpp"
#include "params/sample_plan.hpp"
#include "params/save.hpp"
#include "state/state.hpp"
#include "state/strategy_log.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Missing, for every field the loader tests: absent or the empty value.
bool missing(const Record& r, const std::string& field) {
  const Value* v = r.find(field);
  return v == nullptr || v->is_empty();
}

// A number field holds a number; a truth value counts as 1 or 0.
bool holds_no_number(const Record& r, const std::string& field) { return !r.at(field).is_numeric(); }

std::size_t code_points(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Text after the last "}" of a user plan text may only be the notation's
// white space, commas (also full-width ones, which the preparation turns into
// commas) and comments. Anything else is the remains of an entry that lost its
// closing brace: the cut would drop it silently, and the next save would
// delete it from the file. A text without any "}" is checked whole. Returns
// the offset of the first character that is none of these, or npos.
std::size_t stray_text_after_last_brace(const std::string& text) {
  std::size_t last = text.rfind('}');
  std::size_t i = last == std::string::npos ? 0 : last + 1;
  static const std::string kFullWidthComma = "，";
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
      ++i;
    } else if (text.compare(i, kFullWidthComma.size(), kFullWidthComma) == 0) {
      i += kFullWidthComma.size();
    } else if (c == '#') {
      std::size_t lf = text.find('\n', i);
      if (lf == std::string::npos) return std::string::npos;
      i = lf + 1;
    } else {
      return i;
    }
  }
  return std::string::npos;
}

// Parses a record file's text as read; a text that breaks its notation gives
// a ParseFailure whose reason line `where` tells, in the terms of the file as
// the user sees it, where and why.
Record parse_record_text(const std::string& path, const std::string& as_read, bool plan, std::string& where) {
  const std::string name = fs::path(path).filename().string();
  try {
    if (plan) {
      std::size_t stray = stray_text_after_last_brace(as_read);
      if (stray != std::string::npos) {
        const char* why = "expected only commas and comments after the last '}' (an entry lacks its closing '}')";
        where = failure_line_at(name, as_read, stray, 1, why);
        throw ParseFailure(std::string("text after the last closing brace: ") + why);
      }
      return parse_plan_notation(prepare_text(as_read, true));
    }
    // Without any "}" the cut leaves no entry. An empty or blank system file
    // is one (the last completed plan leaves it so); any other such text is
    // what is left of a broken file, which must be kept and reported, not
    // taken as holding nothing.
    if (as_read.find('}') == std::string::npos) {
      std::size_t first = as_read.find_first_not_of(" \t\n\r");
      if (first != std::string::npos) {
        const char* why = "expected entries that end in '}', and the text has no '}'";
        where = failure_line_at(name, as_read, first, 1, why);
        throw ParseFailure(std::string("text without any closing brace: ") + why);
      }
    }
    return parse_strict_json(prepare_text(as_read, true));
  } catch (const ParseFailure& f) {
    if (where.empty()) where = parse_failure_line(name, as_read, true, f);
    throw;
  }
}

const std::vector<std::string> kUserNumberFields = {
    "planTotalShares", "minHoldPercent", "basePrice",     "upPrice",       "downPrice",
    "upGridRate",      "downGridRate",   "oneGridAmount", "firstBuyGrids", "planPositionAmount",
};

bool is_user_number_field(const std::string& field) {
  for (const auto& f : kUserNumberFields) {
    if (f == field) return true;
  }
  return false;
}

const char* const kSystemFieldError = "系统参数错误：请联系客服，检查velmora_param.tmp文件";

const std::vector<std::string> kSystemRequiredNumberFields = {"fallbackRate", "reboundRate", "max_price",
                                                              "min_price"};

bool is_system_required_number_field(const std::string& field) {
  for (const auto& f : kSystemRequiredNumberFields) {
    if (f == field) return true;
  }
  return false;
}

// A user plan field missing / holding no number, under the plan's code.
// Every message with which the load refuses the plans is an error entry of
// the host log: the day is not traded.
void report_missing_field(const std::string& code, const std::string& field) {
  write_log_error(code, "参数错误：" + field + "不存在，请检查velmora_config.txt文件");
  g().param_is_ok = false;
}
void report_not_a_number(const std::string& code, const std::string& field) {
  write_log_error(code, "参数错误：" + field + "不是数字，请检查velmora_config.txt文件");
  g().param_is_ok = false;
}

// The fields whose value is one of a few texts. Another value loads as it
// is and the plan runs as such a value makes it run, which is rarely what its
// writer meant (a typing slip, a translation): the load says so, as an error
// entry, once per plan and field, with what the plan does instead. Trading
// does not change.
struct AllowedTexts {
  const char* field;
  std::vector<std::string> allowed;
  const char* effect;            // what the plan does with another value
  const char* automatic_effect;  // the same for a plan with automatic parameters
};

const std::vector<AllowedTexts> kAllowedTexts = {
    {"firstBuyFlag", {"自动买入", "指定价格", "手工填写"}, "本计划不做首次买入（同'手工填写'）",
     "本计划不做首次买入，全自动参数也不会为它安排首次买入"},
    {"isAutoParam", {"是", "否"}, "本计划不用全自动参数（同'否'），但在回测中卖完后计划不会完成", nullptr},
    {"sellOnlyOneAtLoss", {"是", "否"}, "低位时不少卖（同'否'）", "全自动参数在盘前会重新设定它"},
};

bool is_text_of(const Value& v, const std::vector<std::string>& texts) {
  if (!v.is_text()) return false;
  for (const auto& t : texts) {
    if (v.text() == t) return true;
  }
  return false;
}

// "'是'或'否'", "'自动买入'、'指定价格'或'手工填写'".
std::string texts_listed(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += i + 1 == texts.size() ? "或" : "、";
    out += "'" + texts[i] + "'";
  }
  return out;
}

void report_unknown_texts(const std::string& code, const Record& plan) {
  const bool automatic = is_yes(plan.at("isAutoParam"));
  for (const AllowedTexts& f : kAllowedTexts) {
    const Value& v = plan.at(f.field);
    if (is_text_of(v, f.allowed)) continue;
    const char* effect = automatic && f.automatic_effect != nullptr ? f.automatic_effect : f.effect;
    write_log_error(code, std::string("参数错误：") + f.field + "为" + repr_text(v) + "，不是" + texts_listed(f.allowed) +
                              "，" + effect + "，请检查velmora_config.txt文件");
  }
}

// How the checks of one user plan entry end.
enum class PlanCheck { Ok, EndLoad };

// The checks of one plan entry: required fields, number fields, the default
// and clamps of minHoldPercent, the price bound, then the default of
// sellOnlyOneAtLoss and the starting curPer, and last the texts of the fields
// that take one of a few. The record is completed in place.
PlanCheck check_plan(const std::string& code, Record& plan) {
  for (const std::string& field : kRequiredUserFields) {
    if (missing(plan, field)) {
      report_missing_field(code, field);
      return PlanCheck::EndLoad;
    }
    if (is_user_number_field(field) && holds_no_number(plan, field)) {
      report_not_a_number(code, field);
      return PlanCheck::EndLoad;
    }
  }

  const Value zero(std::int64_t{0});
  const Value hundred(std::int64_t{100});
  if (missing(plan, "minHoldPercent")) plan.set("minHoldPercent", zero);
  if (holds_no_number(plan, "minHoldPercent")) {
    report_not_a_number(code, "minHoldPercent");
    return PlanCheck::EndLoad;
  }
  if (plan.at("minHoldPercent") < zero) plan.set("minHoldPercent", zero);
  if (plan.at("minHoldPercent") > hundred) plan.set("minHoldPercent", hundred);

  if (plan.at("upPrice") <= plan.at("downPrice")) {
    write_log_error(code, "参数错误：上限价格不能小于下限价格，请检查velmora_config.txt文件");
    g().param_is_ok = false;
  }

  if (missing(plan, "sellOnlyOneAtLoss")) plan.set("sellOnlyOneAtLoss", Value("否"));
  plan.set("curPer", Value(std::int64_t{50}));
  report_unknown_texts(code, plan);
  return PlanCheck::Ok;
}

// The completion of one stored system entry: the optional fields get
// their defaults and clamps, then the required fields are tested. A number
// field that holds no number counts as a missing required field. Returns
// false when the load is to end.
bool complete_system_record(const std::string& code, Record& rec, bool& findNewParamFlg) {
  const Value zero(std::int64_t{0});
  const Value one(std::int64_t{1});
  auto fail = [&] {
    write_log_error(code, kSystemFieldError);
    g().param_is_ok = false;
    return false;
  };

  if (missing(rec, "last_exrights_date")) rec.set("last_exrights_date", Value("20000101"));

  if (missing(rec, "gridGrowthPercent")) rec.set("gridGrowthPercent", zero);
  if (holds_no_number(rec, "gridGrowthPercent")) return fail();
  if (rec.at("gridGrowthPercent") < zero) rec.set("gridGrowthPercent", zero);

  if (missing(rec, "goldenValue")) rec.set("goldenValue", Value(0.382));
  if (holds_no_number(rec, "goldenValue")) return fail();
  if (rec.at("goldenValue") > one) rec.set("goldenValue", one);
  if (rec.at("goldenValue") < zero) rec.set("goldenValue", zero);

  if (missing(rec, "contiuneBuyCnt")) rec.set("contiuneBuyCnt", zero);
  if (holds_no_number(rec, "contiuneBuyCnt")) return fail();
  if (missing(rec, "contiuneSellCnt")) rec.set("contiuneSellCnt", zero);
  if (holds_no_number(rec, "contiuneSellCnt")) return fail();

  if (missing(rec, "lowLevelHorStart")) {
    rec.set("lowLevelHorStart", Value("MA5"));
    findNewParamFlg = true;
  }
  if (missing(rec, "lowLevelHorEnd")) rec.set("lowLevelHorEnd", Value("MA10"));
  if (missing(rec, "bottomUpFlag")) {
    rec.set("bottomUpFlag", Value("否"));
    findNewParamFlg = true;
  }
  if (missing(rec, "bottomUpStart")) rec.set("bottomUpStart", Value("MA1"));
  if (missing(rec, "bottomUpEnd")) rec.set("bottomUpEnd", Value("MA5"));

  for (const std::string& field : kRequiredSystemFields) {
    if (missing(rec, field)) return fail();
    if (is_system_required_number_field(field) && holds_no_number(rec, field)) return fail();
  }
  return true;
}

// The cause of a read failure without the path the message names already.
std::string read_failure_reason(const std::exception& e, const std::string& path) {
  std::string what = e.what();
  const std::string prefix = "cannot read " + path + ": ";
  return what.starts_with(prefix) ? what.substr(prefix.size()) : what;
}

std::string count_line(const std::vector<std::string>& codes) {
  std::string list = "[";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) list += ", ";
    list += "'" + codes[i] + "'";
  }
  list += "]";
  return "当前股票、基金数量：" + std::to_string(codes.size()) + list;
}

// Whether the record files are as the completion of the last plan leaves
// them: the sweep's save writes both files empty. A short plan file is then
// the planned end of the plans, not a fault; any other short plan file (one
// emptied by hand beside a system file that still holds entries, an empty
// plan file in a new directory) stays a parameter error.
bool plans_all_completed(const std::string& plan_text) {
  if (!plan_text.empty()) return false;
  try {
    return read_record_text(system_param_path()).empty();
  } catch (const std::exception&) {
    return false;  // no system file, or one that cannot be read: not the emptied state
  }
}

// A plan file that holds no plan ends the load with the short-file message:
// a report when the record files are as the completion of the last plan
// leaves them, else an error entry (the day is not traded).
void report_no_plans(const std::string& plan_text) {
  const std::string short_file = "计划全部完成或者参数错误，请检查：velmora_config.txt";
  if (plans_all_completed(plan_text))
    host::log().info(Value(short_file));
  else
    host::log().error(short_file);
  g().param_is_ok = false;
}

// The maps of the previous load, set aside while the new ones replace them.
struct PreviousMaps {
  bool plans_replaced = false;
  OrderedMap<Record> paramObj;
  std::vector<std::string> security;
  bool working_state_replaced = false;
  OrderedMap<Record> otherParamObj;
};

void load_both_files(PreviousMaps& previous) {
  g().param_is_ok = true;

  // --- the user plan file -------------------------------------------------------
  // The sample plan only goes into a file that does not exist: appended to an
  // existing file it would corrupt it, and its entries would later override
  // the user's own plans.
  const std::string paramFile = user_plan_path();
  std::string str_obj;
  if (!path_present(paramFile)) {
    writeDefaultConfigFile();
    g().param_is_ok = false;
    return;
  }
  try {
    str_obj = read_record_text(paramFile);
  } catch (const std::exception& e) {
    write_log_error(" ", "错误：用户参数文件无法读取，请检查文件 " + paramFile + "：" + read_failure_reason(e, paramFile));
    g().param_is_ok = false;
    return;
  }

  if (code_points(str_obj) < 10) {
    report_no_plans(str_obj);
    return;
  }

  std::vector<std::string> codes;
  std::string parse_reason;  // where and why the text broke its notation
  try {
    Record obj = parse_record_text(paramFile, str_obj, true, parse_reason);
    // A text without any entry (only comments or blank lines) plans nothing,
    // like a text too short to hold one: the load ends, and nothing rewrites
    // the user's text. Taken as zero plans, it would be saved empty, and the
    // directory would look as if its plans had completed.
    if (obj.empty()) {
      report_no_plans(str_obj);
      return;
    }
    OrderedMap<Record> newObj;
    for (auto& [key, value] : obj) {
      std::optional<std::string> code = correct_code(key);
      if (!code) {
        g().param_is_ok = false;
        return;
      }
      Record& plan = newObj.set(*code, value.map());
      bool listed = false;
      for (const auto& c : codes) listed = listed || c == *code;
      if (!listed) codes.push_back(*code);
      if (check_plan(*code, plan) == PlanCheck::EndLoad) return;
    }
    previous.paramObj = std::exchange(g().paramObj, std::move(newObj));
    previous.security = std::exchange(g().security, codes);
    previous.plans_replaced = true;
  } catch (const IoError&) {
    throw;  // a log line that could not be written is no fault of the file
  } catch (const std::exception&) {
    // Where the text broke its notation follows in the same host-log entry,
    // so that whoever reports the error shows the place with it.
    write_log_error(" ", "错误：用户参数错误，请检查文件 " + paramFile, parse_reason);
    g().param_is_ok = false;
    return;
  }

  // --- the system parameter file ------------------------------------------------
  std::string paramFileOther;
  bool findNewParamFlg = false;
  bool reset = false;
  std::string system_parse_reason;
  try {
    paramFileOther = system_param_path();
    Record entries = parse_record_text(paramFileOther, read_record_text(paramFileOther), false, system_parse_reason);
    for (const std::string& code : codes) {
      Value* stored = entries.find(code);
      if (stored == nullptr || stored->is_empty()) {
        entries.set(code, Value(default_system_record(code)));
        continue;
      }
      if (!complete_system_record(code, stored->map(), findNewParamFlg)) return;
    }
    OrderedMap<Record> newOther;
    for (auto& [key, value] : entries) {
      // Entries of codes without a plan are never looked up; one that holds
      // no record has nothing to keep.
      if (value.is_map()) newOther.set(key, std::move(value.map()));
    }
    previous.otherParamObj = std::exchange(g().otherParamObj, std::move(newOther));
    previous.working_state_replaced = true;
  } catch (const IoError&) {
    throw;  // a log line that could not be written is no fault of the file
  } catch (const std::exception&) {
    reset = true;
  }

  if (reset) {
    // Keep what the user had before it is overwritten with the defaults.
    if (!paramFileOther.empty() && path_present(paramFileOther)) {
      std::string copy = keep_bad_copy(paramFileOther, host::is_trade());
      host::log().info(Value("系统参数文件已备份到：" + copy));
    }
    if (!system_parse_reason.empty()) host::log().info(Value(system_parse_reason));
    host::log().info(Value("系统参数文件读取不到或错误，给初始值"));
    OrderedMap<Record> defaults;
    for (const std::string& code : codes) defaults.set(code, default_system_record(code));
    previous.otherParamObj = std::exchange(g().otherParamObj, std::move(defaults));
    previous.working_state_replaced = true;
    write_param_file();
  } else if (findNewParamFlg) {
    // A save that fails here is a failed save, not a bad file: it passes to
    // the caller and resets nothing.
    write_param_file();
  }

  host::log().info(Value(count_line(g().security)));
}

}  // namespace

void read_param_file() {
  // A file of the strategy that cannot be written or copied (the sample plan,
  // a log line, the copy of a bad system file, a save) ends the load with the
  // error. The maps of the previous load are then put back and the parameters
  // left invalid, so that no later callback finds plans and working state out
  // of step.
  PreviousMaps previous;
  try {
    load_both_files(previous);
  } catch (const IoError&) {
    State& state = g();
    if (previous.plans_replaced) {
      state.paramObj = std::move(previous.paramObj);
      state.security = std::move(previous.security);
    }
    if (previous.working_state_replaced) state.otherParamObj = std::move(previous.otherParamObj);
    state.param_is_ok = false;
    throw;
  }
}

}  // namespace velmora
